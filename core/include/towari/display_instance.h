// display_instance.h: one program per display, as the display itself knows it.
//
// The window system, not a file or a socket, says whether the program runs
// on this display already: no environment, no spelling of the display's name
// and no lost file makes a second copy. A later start hands its request (one
// short line of bytes) to the running program through the window system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace towari {

class DisplayInstance {
 public:
  enum class Claim {
    kOurs,       // this process is the display's program from now on
    kRunning,    // the program runs already, as this user: hand over
    kOtherUser,  // another user's program holds this display
    kFailed,     // the display did not answer
  };
  enum class Handed {
    kDone,      // the running program took the request
    kRefused,   // it would not (too long, not from its user)
    kNoAnswer,  // it did not answer in time
  };
  // One request handed over by a later start, as it sent it.
  using RequestHandler = std::function<void(std::string_view request)>;

  // The longest request taken: a path of any real length, hex-coded, fits.
  static constexpr std::size_t kMaxRequestBytes = 64 * 1024;

  virtual ~DisplayInstance() = default;

  virtual Claim ClaimDisplay() = 0;
  // After kRunning: gives `request` to the running program.
  virtual Handed Hand(std::string_view request) = 0;
  // After kOtherUser: whose it is, when the window system can tell.
  virtual std::optional<std::uint32_t> owner_uid() const = 0;

  // After kOurs: a descriptor that turns readable when a later start may
  // have come (-1: none), and the call that takes its requests in.
  virtual int descriptor() const = 0;
  virtual void Serve(const RequestHandler& handler) = 0;
};

}  // namespace towari

// guardian_protocol.h: what the program tells its guardian, and what the
// guardian makes of it; the same on every platform.
//
// Messages are lines: "O handle property value" (the program's own value of
// a title property), "W handle property value" (one of our writes),
// "R handle" (given back), "Q" (a clean exit). Strings go as hex, since
// titles may hold any byte.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "towari/guardian.h"

namespace towari::guardian {

// The messages that bring `told` (what the guardian knows of the window) up
// to `ledger`, and `told` updated: only what changed travels, a program's own
// title once, each line once.
std::string CarryingMessage(WindowHandle window, const TitleLedger& ledger, TitleLedger& told);
std::string ReleasedMessage(WindowHandle window);
inline constexpr std::string_view kCleanExitMessage = "Q\n";

// The guardian's record of the windows that carry a line.
class Watch {
 public:
  // Bytes as they come from the pipe; a line is applied once it is whole,
  // and a line that is not a message is ignored.
  void Take(std::string_view bytes);
  bool clean() const { return clean_; }

  // Unless the exit was clean: each window gets its title back where a
  // property still shows one of our writes; one that the window's program
  // wrote since keeps that newer value. Returns the number of windows it
  // looked at.
  int GiveBack(const Guardian::Connect& connect) const;

 private:
  void Apply(std::string_view message);
  std::map<WindowHandle, TitleLedger> watched_;
  bool clean_ = false;
  std::string pending_;
};

}  // namespace towari::guardian

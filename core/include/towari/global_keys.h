// global_keys.h: keys that reach the reader while another program's window
// has the focus, and what taking them can come to.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace towari {

enum class KeyAction { kNextLine, kPreviousLine, kHideShow, kPauseResume, kNextChapter, kPreviousChapter };
inline constexpr std::array<KeyAction, 6> kKeyActions = {
    KeyAction::kNextLine,    KeyAction::kPreviousLine, KeyAction::kHideShow,
    KeyAction::kPauseResume, KeyAction::kNextChapter,  KeyAction::kPreviousChapter};

// What the user calls the action, in the interface's language.
const char* ActionName(KeyAction action);

enum KeyModifier : unsigned {
  kModShift = 1,
  kModControl = 2,
  kModAlt = 4,
  kModSuper = 8,  // the Windows or logo key
};

// A key with its modifiers. `key` is one of a portable set every backend
// knows: "A".."Z", "0".."9", "F1".."F24", "Up", "Down", "Left", "Right",
// "PgUp", "PgDown", "Home", "End", "Ins", "Del", "Space", "Pause".
struct KeyChord {
  unsigned modifiers = 0;
  std::string key;
  bool empty() const { return key.empty(); }
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// "Ctrl+Alt+PgDown": the order and names of Qt's portable key text, so the
// settings and the key editor read each other; empty for an empty chord.
std::string ToText(const KeyChord& chord);
// nullopt for a key outside the portable set or unknown words; an empty
// text is the empty chord.
std::optional<KeyChord> ChordFromText(std::string_view text);

// Keys desktops rarely take for themselves; none for the chapters, which
// nobody had before and which take nothing until the user binds them.
KeyChord DefaultChord(KeyAction action);

// Whether a chord may be taken from every program: a letter, a digit, the
// space or a moving key needs Ctrl, Alt or the logo key, or nobody could
// type it any more; the function keys and Pause may go alone.
bool UsableAsGlobal(const KeyChord& chord);

struct KeyBinding {
  KeyAction action;
  KeyChord chord;
  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

enum class KeyStatus {
  kHeld,          // ours: it works
  kHeldElsewhere, // another program holds it
  kNoSuchKey,     // the keyboard has no key for it
  kSameAsAnother, // two actions asked for one key: the first keeps it
  kNotAvailable,  // this session has no global keys at all
  kPending,       // the desktop has been asked and has not answered yet
  kRefused,       // the desktop (or its user) said no
};

struct KeyOutcome {
  KeyAction action;
  KeyChord chord;
  KeyStatus status;
  std::string shown_as;  // how the desktop names the key it gave, if it says
};

// Bindings without empty chords and with every chord given to one action
// only; the later ones asking for a chord already given are `clashes`.
std::vector<KeyBinding> UniqueBindings(const std::vector<KeyBinding>& wanted,
                                       std::vector<KeyOutcome>* clashes);

// A backend of global keys: passive grabs on X11, hot keys on Windows, the
// desktop portal's shortcuts under Wayland. Presses and outcomes come as
// calls of the handlers on the user-interface thread.
class GlobalKeys {
 public:
  // `repeat`: the key is being held down and the press is the keyboard's
  // own repetition.
  using PressHandler = std::function<void(KeyAction action, bool repeat)>;
  using OutcomeHandler = std::function<void(const std::vector<KeyOutcome>& outcomes)>;

  virtual ~GlobalKeys() = default;

  void SetHandlers(PressHandler press, OutcomeHandler outcome) {
    press_ = std::move(press);
    outcome_ = std::move(outcome);
  }

  // False when this session cannot have global keys at all; `why` then
  // says so in a sentence for the user.
  virtual bool Available(std::string* why) const = 0;

  // Lets go of the keys held and takes these (unique, non-empty chords).
  // The outcome of each is reported, at once or later.
  virtual void Take(const std::vector<KeyBinding>& bindings) = 0;
  // Lets go of every key held.
  virtual void ReleaseAll() = 0;

  // A descriptor that turns readable when the backend has news, and the
  // call that takes them in; -1 when the news come by other ways.
  virtual int NoticeDescriptor() const { return -1; }
  virtual void ReadNotices() {}

 protected:
  void Pressed(KeyAction action, bool repeat) {
    if (press_) press_(action, repeat);
  }
  void Report(const std::vector<KeyOutcome>& outcomes) {
    if (outcome_) outcome_(outcomes);
  }

 private:
  PressHandler press_;
  OutcomeHandler outcome_;
};

// Where no backend applies: never available, and says so.
class NoGlobalKeys final : public GlobalKeys {
 public:
  bool Available(std::string* why) const override {
    if (why) *why = "この環境ではグローバルキーを使えません。";
    return false;
  }
  void Take(const std::vector<KeyBinding>&) override {}
  void ReleaseAll() override {}
};

}  // namespace towari

// global_keys_test.cpp: passive key grabs on a real X server, pressed with
// xdotool while another program's window has the focus.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "towari/testdesk.h"
#include "towari/x11_global_keys.h"

namespace towari {
namespace {

using namespace std::chrono_literals;
using testdesk::Desktop;

// Keeps the order of kKeyActions, and the outcomes are checked against that order where no server
// is there.
std::vector<KeyBinding> Defaults() {
  std::vector<KeyBinding> b;
  // Those with a key of their own: Take is given no empty chords.
  for (KeyAction a : kKeyActions) {
    if (!DefaultChord(a).empty()) b.push_back({a, DefaultChord(a)});
  }
  return b;
}

// Drives X11GlobalKeys the way a program would. The handlers only record what they are told, and
// key presses arrive only while Pump runs, so a test has to go through Pump or Press to see one.
class GlobalKeysTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    desk_ = Desktop::Start({}, &error);
    error_ = error;
  }
  static void TearDownTestSuite() { desk_.reset(); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    // Another program's window has the focus.
    other_ = desk_->StartTitleClient({"--net-name", "Someone else's window"});
    ASSERT_TRUE(other_) << other_.error;
    // --sync waits until the window is active; without it the first keys could be pressed before
    // the focus has moved.
    Run({"xdotool", "windowactivate", "--sync", std::to_string(other_.windows.at(0))});
    keys_ = std::make_unique<X11GlobalKeys>(desk_->display().c_str());
    ASSERT_TRUE(keys_->connected());
    // Set before any Take, which reports its outcomes through the second handler.
    keys_->SetHandlers([this](KeyAction a, bool repeat) { presses_.push_back({a, repeat}); },
                       [this](const std::vector<KeyOutcome>& o) {
                         outcomes_ = o;
                         // Counted, so that a test can wait for a new report even when its
                         // outcomes equal the last ones.
                         ++reports_;
                       });
  }
  void TearDown() override {
    // Closing the connection frees its grabs on the shared desktop before the next test takes the
    // same keys.
    keys_.reset();
    if (other_.process) other_.process->Stop();
  }

  // Reads the output to its end, then waits for the exit, so the keys have been sent when this
  // returns. A failed ASSERT leaves only this function, not the calling test.
  void Run(const std::vector<std::string>& argv) {
    testdesk::Process* p = desk_->Spawn(argv);
    ASSERT_NE(p, nullptr);
    while (p->ReadLine(10s)) {
    }
    ASSERT_TRUE(desk_->WaitUntil([&] { return !p->running(); }, 10s)) << argv[0];
  }
  // Like Run, but keeps the text. A program that does not start gives an empty string, since
  // ASSERT needs a void function.
  std::string Output(const std::vector<std::string>& argv) {
    testdesk::Process* p = desk_->Spawn(argv);
    std::string out;
    if (!p) return out;
    while (auto line = p->ReadLine(10s)) out += *line + "\n";
    desk_->WaitUntil([&] { return !p->running(); }, 10s);
    return out;
  }
  // Runs the keys' event handling, as the program's event loop does, until
  // `done` holds.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tested before any waiting, so a condition that already holds returns true even with no event
    // to read.
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{keys_->NoticeDescriptor(), POLLIN, 0};
      // Waits in slices of at most 50 ms: with 5000 ms left it waits 50, with 20 left it waits 20.
      // ReadNotices runs even after a timeout, because events already taken off the socket do not
      // wake poll.
      poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
      keys_->ReadNotices();
    }
    return true;
  }
  // Presses a chord (xdotool's spelling) and waits for the action.
  bool Press(const std::string& chord, KeyAction want) {
    // Drops earlier presses, so that the first one recorded belongs to this chord.
    presses_.clear();
    Run({"xdotool", "key", chord});
    return Pump([&] { return !presses_.empty(); }) && presses_.front().first == want;
  }
  // Looks in the latest report only. An action missing from it reads the same as one reported as
  // not available.
  KeyStatus StatusOf(KeyAction a) {
    for (const KeyOutcome& o : outcomes_) {
      if (o.action == a) return o.status;
    }
    return KeyStatus::kNotAvailable;
  }

  static inline std::unique_ptr<Desktop> desk_;
  static inline std::string error_;
  testdesk::TitleClient other_;
  std::unique_ptr<X11GlobalKeys> keys_;
  std::vector<std::pair<KeyAction, bool>> presses_;
  std::vector<KeyOutcome> outcomes_;
  int reports_ = 0;
};

// Another X client, for grabbing keys ourselves and reading the lock state.
class OtherClient {
 public:
  // A separate connection matters: the server refuses a grab only when a different client holds
  // the same key and modifiers.
  explicit OtherClient(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    syms_ = xcb_key_symbols_alloc(c_);
  }
  ~OtherClient() {
    xcb_key_symbols_free(syms_);
    xcb_disconnect(c_);
  }
  // Grabs keysym with modifiers; the error code (0: grabbed).
  int Grab(xcb_keysym_t sym, std::uint16_t mods) {
    // The list of keycodes ends with 0, and only the first is grabbed. A keysym that no key
    // carries leaves the result at -1.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, sym);
    int result = -1;
    if (codes && codes[0]) {
      xcb_generic_error_t* e =
          xcb_request_check(c_, xcb_grab_key_checked(c_, 1, root_, mods, codes[0], XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC));
      result = e ? e->error_code : 0;
      std::free(e);
    }
    std::free(codes);
    return result;
  }
  // The mask also holds pressed modifiers and buttons, so callers compare two readings rather than
  // test a bit. It is 0 if no reply comes.
  std::uint16_t LockState() {
    auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
    const std::uint16_t mask = r ? r->mask : 0;
    std::free(r);
    return mask;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_key_symbols_t* syms_;
};

constexpr xcb_keysym_t kNext = 0xff56;
constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

TEST_F(GlobalKeysTest, EachDefaultKeyReachesItsActionWhileAnotherWindowHasTheFocus) {
  keys_->Take(Defaults());
  // One report covers all the bindings, and it arrives within Take, before any event is pumped.
  ASSERT_EQ(reports_, 1);
  for (const KeyBinding& b : Defaults()) EXPECT_EQ(StatusOf(b.action), KeyStatus::kHeld) << ActionName(b.action);
  EXPECT_TRUE(Press("ctrl+alt+Next", KeyAction::kNextLine));
  EXPECT_TRUE(Press("ctrl+alt+Prior", KeyAction::kPreviousLine));
  EXPECT_TRUE(Press("ctrl+alt+shift+h", KeyAction::kHideShow));
  EXPECT_TRUE(Press("ctrl+alt+shift+p", KeyAction::kPauseResume));
  EXPECT_FALSE(presses_.front().second) << "a single press is no repetition";
  // Without one of the modifiers the key is not ours.
  presses_.clear();
  // Nothing is pumped after these two, so a press wrongly taken as ours would wait in the queue
  // and be counted along with the real one below.
  Run({"xdotool", "key", "ctrl+Next"});
  Run({"xdotool", "key", "ctrl+alt+h"});
  EXPECT_TRUE(Press("ctrl+alt+Next", KeyAction::kNextLine));
  EXPECT_EQ(presses_.size(), 1u);
}

TEST_F(GlobalKeysTest, WorksWhateverLocksAreOn) {
  keys_->Take(Defaults());
  OtherClient probe(desk_->display());
  // The first lock stays on during the second round, so Num Lock is tried alone and then both
  // together. A passive grab matches the exact modifier state, locks included.
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    const std::uint16_t before = probe.LockState();
    Run({"xdotool", "key", lock});
    // If the lock had not switched, the presses below would prove nothing.
    ASSERT_NE(probe.LockState(), before) << lock << " did not change the state";
    EXPECT_TRUE(Press("ctrl+alt+Next", KeyAction::kNextLine)) << lock;
    EXPECT_TRUE(Press("ctrl+alt+shift+h", KeyAction::kHideShow)) << lock;
  }
  // Both locks are toggled back, because the other tests use the same desktop.
  Run({"xdotool", "key", "Num_Lock"});
  Run({"xdotool", "key", "Caps_Lock"});
}

TEST_F(GlobalKeysTest, AKeyAnotherProgramHoldsIsReportedAndTheOthersWork) {
  OtherClient holder(desk_->display());
  // The holder takes the chord with no lock on, one combination only, yet the whole key must count
  // as lost.
  ASSERT_EQ(holder.Grab(kNext, kCtrlAlt), 0);
  keys_->Take(Defaults());
  EXPECT_EQ(StatusOf(KeyAction::kNextLine), KeyStatus::kHeldElsewhere);
  EXPECT_EQ(StatusOf(KeyAction::kPreviousLine), KeyStatus::kHeld);
  EXPECT_TRUE(Press("ctrl+alt+Prior", KeyAction::kPreviousLine));
  // None of its lock combinations is kept: the key is the other program's.
  const std::size_t held = keys_->grab_count();
  // Take replaces the earlier set, leaving the grabs of a single key to compare with.
  keys_->Take({{KeyAction::kPreviousLine, DefaultChord(KeyAction::kPreviousLine)}});
  // Three keys were held before and one is now. At four lock combinations per key that is 12 and
  // 4; leftovers of the refused key would make the first number larger.
  EXPECT_EQ(keys_->grab_count() * 3, held);
}

TEST_F(GlobalKeysTest, LetsGoOfItsKeysWhenAskedAndAtTheEnd) {
  keys_->Take(Defaults());
  OtherClient other(desk_->display());
  EXPECT_EQ(other.Grab(kNext, kCtrlAlt), 10) << "BadAccess while ours";
  keys_->ReleaseAll();
  EXPECT_EQ(keys_->grab_count(), 0u);
  // Succeeds only if the release has already reached the server, as two connections have no common
  // order.
  EXPECT_EQ(other.Grab(kNext, kCtrlAlt), 0);
  OtherClient third(desk_->display());
  // The other client still holds Next, so this time that key is refused and the rest are taken.
  keys_->Take(Defaults());
  EXPECT_EQ(third.Grab(kNext | 0, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1), 0)
      << "an unrelated chord";
  keys_.reset();
  // Tried with Prior, since Next with these modifiers still belongs to the other client.
  EXPECT_EQ(third.Grab(0xff55 /* Prior */, kCtrlAlt), 0);
}

TEST_F(GlobalKeysTest, TakenAgainWhenTheKeyboardMappingChanges) {
  keys_->Take(Defaults());
  // Page Down moves to a keycode that had no symbol.
  const std::string map = Output({"xmodmap", "-pke"});
  // 0 means not found yet; X keycodes start at 8.
  int from = 0, to = 0;
  std::istringstream lines(map);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, eq, first;
    int code = 0;
    // A line such as "keycode 117 = Next NoSymbol" gives code 117 and first "Next". A keycode
    // without symbols ends after the equals sign and leaves first empty.
    words >> word >> code >> eq >> first;
    if (first == "Next" && !from) from = code;
    if (first.empty() && code > 200 && !to) to = code;
  }
  ASSERT_TRUE(from && to) << map;
  // Noted before the change, so that a report caused by it cannot be missed.
  const int reports = reports_;
  Run({"xmodmap", "-e", "keycode " + std::to_string(from) + " =", "-e",
       "keycode " + std::to_string(to) + " = Next"});
  // The program's event loop takes the news in before a hand can press.
  ASSERT_TRUE(Pump([&] { return reports_ > reports; }));
  EXPECT_EQ(StatusOf(KeyAction::kNextLine), KeyStatus::kHeld);
  EXPECT_TRUE(Press("ctrl+alt+Next", KeyAction::kNextLine));
  // And back.
  Run({"xmodmap", "-e", "keycode " + std::to_string(to) + " =", "-e",
       "keycode " + std::to_string(from) + " = Next"});
  const int again = reports_;
  ASSERT_TRUE(Pump([&] { return reports_ > again; }));
  EXPECT_TRUE(Press("ctrl+alt+Next", KeyAction::kNextLine));
}

TEST_F(GlobalKeysTest, AKeyTheKeyboardLacksIsReported) {
  // F24 has no keycode in this server's map.
  keys_->Take({{KeyAction::kNextLine, {kModControl, "F24"}},
               {KeyAction::kPreviousLine, DefaultChord(KeyAction::kPreviousLine)}});
  const std::string map = Output({"xmodmap", "-pke"});
  // The outcome is checked only when the map really lacks the key, as the map belongs to the
  // server.
  if (map.find(" F24") == std::string::npos) {
    EXPECT_EQ(StatusOf(KeyAction::kNextLine), KeyStatus::kNoSuchKey);
  }
  // One missing key must not keep the others from being taken.
  EXPECT_EQ(StatusOf(KeyAction::kPreviousLine), KeyStatus::kHeld);
}

// Needs no desktop, so it stands outside the fixture.
TEST(GlobalKeysNoServerTest, SaysWhyItIsNotAvailable) {
  X11GlobalKeys keys(":59999");
  std::string why;
  EXPECT_FALSE(keys.Available(&why));
  EXPECT_FALSE(why.empty());
  std::vector<KeyOutcome> outcomes;
  keys.SetHandlers({}, [&](const std::vector<KeyOutcome>& o) { outcomes = o; });
  // Take must still report without a connection, one outcome for each binding, so the caller
  // learns that no key works.
  keys.Take(Defaults());
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].status, KeyStatus::kNotAvailable);
  // poll skips a negative descriptor, so an event loop can pass this on unchanged.
  EXPECT_EQ(keys.NoticeDescriptor(), -1);
  // Must return quietly with no connection to read from.
  keys.ReadNotices();
}

}  // namespace
}  // namespace towari

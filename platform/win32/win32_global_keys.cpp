// win32_global_keys.cpp: hot keys of a message-only window.
//
// A key another program has registered fails with
// ERROR_HOTKEY_ALREADY_REGISTERED and is reported; the keys that switch
// something (hide, pause) are registered without the keyboard's repetition,
// so that holding them does not switch to and fro.
#include "towari/win32_global_keys.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace towari {
namespace {

// Turns system-wide key presses into calls of the owner's Pressed. The constructor makes the
// window and ties it to the shared State; Take then registers each binding on that window and
// passes the outcomes to Report. A press comes back as a WM_HOTKEY message whose id leads to the
// binding in the held list. RegisterHotKey works only for a window of the calling thread, so
// construction, Take and release belong on one thread, which must also dispatch messages.
constexpr wchar_t kClassName[] = L"TowariGlobalKeys";
// Older headers lack it; the value is the system's.
#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

bool Switches(KeyAction a) { return a == KeyAction::kHideShow || a == KeyAction::kPauseResume; }

}  // namespace

struct Win32GlobalKeys::State {
  Win32GlobalKeys* owner = nullptr;
  HWND window = nullptr;
  // Holds only the bindings that Windows accepted, so ids run from 1 without gaps.
  std::vector<KeyBinding> held;  // hot key id = index + 1

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_HOTKEY) {
      auto* s = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      const auto id = static_cast<std::size_t>(wparam);
      // The state pointer is null until the constructor has stored it, and an id outside the held
      // list is dropped, as a message still queued from a longer, earlier list could carry one.
      if (s && id >= 1 && id <= s->held.size()) s->owner->Pressed(s->held[id - 1].action, false);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  // Ids are recomputed from positions, so the list may be cleared only after the loop.
  void UnregisterAll() {
    for (std::size_t i = 0; i < held.size(); ++i) UnregisterHotKey(window, static_cast<int>(i + 1));
    held.clear();
  }
};

Win32GlobalKeys::Win32GlobalKeys() : s_(std::make_unique<State>()) {
  s_->owner = this;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &State::Proc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);  // fails harmlessly when a second instance registers it again
  // A message-only window: never shown, never enumerated.
  s_->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (s_->window) SetWindowLongPtrW(s_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s_.get()));
}

Win32GlobalKeys::~Win32GlobalKeys() {
  // Hot keys go first, while the window they are registered on still exists.
  s_->UnregisterAll();
  if (s_->window) DestroyWindow(s_->window);
}

bool Win32GlobalKeys::Available(std::string* why) const {
  if (s_->window) return true;
  if (why) *why = "ホットキーを受けるウィンドウを作れないため、グローバルキーは使えません。";
  return false;
}

unsigned Win32GlobalKeys::VirtualKey(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    // Virtual-key codes of capitals and digits equal their ASCII codes: "A" gives 0x41. A
    // lowercase letter gives 0.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<unsigned>(c);
    return 0;
  }
  if (key[0] == 'F') {
    const int n = std::atoi(key.c_str() + 1);
    // F1 to F24 have consecutive codes, so "F13" gives VK_F1 + 12. "F25" falls through to the
    // names and ends as 0.
    if (n >= 1 && n <= 24) return VK_F1 + static_cast<unsigned>(n - 1);
  }
  const std::pair<const char*, unsigned> named[] = {
      {"Up", VK_UP},     {"Down", VK_DOWN},    {"Left", VK_LEFT},    {"Right", VK_RIGHT},
      {"PgUp", VK_PRIOR}, {"PgDown", VK_NEXT}, {"Home", VK_HOME},    {"End", VK_END},
      {"Ins", VK_INSERT}, {"Del", VK_DELETE},  {"Space", VK_SPACE},  {"Pause", VK_PAUSE},
  };
  for (const auto& [name, vk] : named) {
    if (key == name) return vk;
  }
  return 0;
}

void Win32GlobalKeys::Take(const std::vector<KeyBinding>& bindings) {
  // The old set goes first because ids start again from 1.
  s_->UnregisterAll();
  std::vector<KeyOutcome> outcomes;
  for (const KeyBinding& b : bindings) {
    const unsigned vk = VirtualKey(b.chord.key);
    KeyStatus status = KeyStatus::kHeld;
    if (!s_->window) {
      status = KeyStatus::kNotAvailable;
    } else if (vk == 0) {
      status = KeyStatus::kNoSuchKey;
    } else {
      UINT mods = Switches(b.action) ? MOD_NOREPEAT : 0;
      if (b.chord.modifiers & kModShift) mods |= MOD_SHIFT;
      if (b.chord.modifiers & kModControl) mods |= MOD_CONTROL;
      if (b.chord.modifiers & kModAlt) mods |= MOD_ALT;
      if (b.chord.modifiers & kModSuper) mods |= MOD_WIN;
      // A refused binding uses up no id: if the second of three fails, the third gets id 2 and
      // sits at held[1], where Proc looks for it.
      const int id = static_cast<int>(s_->held.size() + 1);
      if (RegisterHotKey(s_->window, id, mods, vk)) {
        s_->held.push_back(b);
      } else {
        status = GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED ? KeyStatus::kHeldElsewhere
                                                                  : KeyStatus::kRefused;
      }
    }
    // Failures are recorded too, one outcome for each binding in the order given.
    outcomes.push_back({b.action, b.chord, status, {}});
  }
  Report(outcomes);
}

void Win32GlobalKeys::ReleaseAll() { s_->UnregisterAll(); }

}  // namespace towari

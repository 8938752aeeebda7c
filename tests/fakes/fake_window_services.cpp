// fake_window_services.cpp: an in-memory desktop for the core's unit tests.
#include "towari/fake_window_services.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <io.h>  // _read: the notice descriptor is a C runtime descriptor there
#else
#include <unistd.h>
#endif

#include "towari/utf8.h"

namespace towari {

// Keeps a desktop as a list of windows, topmost first, and carries out window calls on it, logging
// several of them for a test to compare. Handles count upwards and are not used again, so a
// removed window's handle finds nothing and changes to it have no effect. A title is carried in
// two steps: WriteCarriedTitle notes the window's title and the new one in the caller's ledger
// before it tries the write, and GiveBackTitle later restores from that same ledger. Writes can be
// made to fail or be held back, to arrive when the test delivers them.
WindowHandle FakeWindowServices::Add(std::optional<std::string> title, bool visible) {
  WindowHandle h = next_++;
  windows_.insert(windows_.begin(), FakeWindow{h, std::move(title), visible, false});
  return h;
}

void FakeWindowServices::Remove(WindowHandle window) {
  std::erase_if(windows_, [&](const FakeWindow& w) { return w.handle == window; });
}

void FakeWindowServices::Raise(WindowHandle window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const FakeWindow& w) { return w.handle == window; });
  // Only the part down to the window turns, so the others keep their order: raising C in A B C
  // gives C A B.
  if (it != windows_.end()) std::rotate(windows_.begin(), it, it + 1);
}

void FakeWindowServices::Retitle(WindowHandle window, std::optional<std::string> title) {
  if (auto* w = FindMutable(window)) {
    w->title = std::move(title);
    // Marks the title as the program's own doing; GiveBackTitle hands this flag to ShouldGiveBack,
    // and it stays set until a carried write or a give-back clears it.
    w->changed = true;
  }
}

void FakeWindowServices::SetVisible(WindowHandle window, bool visible) {
  if (auto* w = FindMutable(window)) w->visible = visible;
}

// The pointer leads into windows_, so it must not be kept across Add, Remove or Raise, which move
// the elements.
FakeWindow* FakeWindowServices::FindMutable(WindowHandle window) {
  if (window == 0) return nullptr;
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const FakeWindow& w) { return w.handle == window; });
  return it == windows_.end() ? nullptr : &*it;
}

const FakeWindow* FakeWindowServices::Find(WindowHandle window) const {
  return const_cast<FakeWindowServices*>(this)->FindMutable(window);
}

std::optional<std::string> FakeWindowServices::TitleOf(WindowHandle window) const {
  const FakeWindow* w = Find(window);
  return w ? w->title : std::nullopt;
}

void FakeWindowServices::EnumWindows(const EnumProc& proc) {
  log.push_back("EnumWindows");
  // A copy of the handles, so that windows may come and go during the walk.
  std::vector<WindowHandle> handles;
  for (const auto& w : windows_) handles.push_back(w.handle);
  for (WindowHandle h : handles) {
    // Runs before proc, so a window it removes is still handed to proc, while one it adds is not
    // visited in this walk.
    if (on_visit) on_visit(h);
    if (!proc(h)) break;
  }
}

int FakeWindowServices::GetWindowTextA(WindowHandle window, char* buffer, int count) {
  if (!buffer || count < 1) return 0;
  buffer[0] = '\0';
  const FakeWindow* w = Find(window);
  if (!w || !w->title) return 0;
  // One byte is kept for the closing NUL, which the result does not count: "window" with a count
  // of 5 gives "wind" and returns 4.
  std::string_view cut = utf8::CutBytes(*w->title, static_cast<std::size_t>(count - 1));
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

void FakeWindowServices::SetWindowTextA(WindowHandle window, std::string_view text) {
  // Logged before the lookup, so a write to a window that is gone still shows in the log.
  log.push_back("SetWindowTextA " + std::to_string(window) + " " + std::string(text));
  if (auto* w = FindMutable(window)) w->title = std::string(text);
}

int FakeWindowServices::IsWindowVisible(WindowHandle window) {
  const FakeWindow* w = Find(window);
  return w && w->visible ? 1 : 0;
}

void FakeWindowServices::SetWindowPos(WindowHandle window, int insertAfter, unsigned flags) {
  log.push_back("SetWindowPos " + std::to_string(window) + " " + std::to_string(insertAfter) +
                " " + std::to_string(flags));
  if (auto* w = FindMutable(window)) {
    if (insertAfter == kHwndTopmost) w->topmost = true;
    if (insertAfter == kHwndNotopmost) w->topmost = false;
  }
}

void FakeWindowServices::SetForegroundWindow(WindowHandle window) {
  log.push_back("SetForegroundWindow " + std::to_string(window));
}

void FakeWindowServices::ReadNotices() {
  ++notice_calls;
  char byte;
#ifdef _WIN32
  if (notice_fd >= 0 && _read(notice_fd, &byte, 1) == 1) ++notices_read;
#else
  if (notice_fd >= 0 && read(notice_fd, &byte, 1) == 1) ++notices_read;
#endif
}

namespace {
TitleProperty AsProperty(const std::optional<std::string>& title) {
  // A window without a title becomes a default TitleProperty, kept apart from one whose title is
  // an empty string.
  return title ? TitleProperty{true, {}, 8, *title} : TitleProperty{};
}
}  // namespace

// One property, the title; the desktop is changed only between calls, so
// the read and the write cannot be split.
WindowServices::WriteResult FakeWindowServices::WriteCarriedTitle(WindowHandle window,
                                                                  std::string_view text,
                                                                  TitleLedger& ledger,
                                                                  const BeforeWrite& before_write) {
  FakeWindow* w = FindMutable(window);
  if (!w) return WriteResult::kGone;
  PropertyLedger& p = Entry(ledger, kTextProperty);
  // The title found is taken down before the new one is recorded, and both before the write is
  // tried. The entry stays when the write fails, because a held write can still reach the window
  // later.
  TakeBeforeWrite(p, AsProperty(w->title));
  RecordWrite(p, AsProperty(std::string(text)));
  if (before_write) before_write(ledger);
  if (writes_fail) return WriteResult::kFailed;
  if (writes_late) {
    // The text is copied, as the caller's view need not last until delivery.
    late_.emplace_back(window, std::string(text));
    return WriteResult::kFailed;
  }
  SetWindowTextA(window, text);
  w->changed = false;
  return WriteResult::kWritten;
}

void FakeWindowServices::DeliverLateWrites() {
  for (const auto& [window, text] : late_) SetWindowTextA(window, text);
  late_.clear();
}

void FakeWindowServices::DeliverLateWrite(std::size_t index) {
  if (index >= late_.size()) return;
  SetWindowTextA(late_[index].first, late_[index].second);
  // Later held writes move down by one, so their indexes change after each single delivery.
  late_.erase(late_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FakeWindowServices::GiveBackTitle(WindowHandle window, const TitleLedger& ledger) {
  FakeWindow* w = FindMutable(window);
  if (!w) return;
  for (const PropertyLedger& p : ledger.properties) {
    if (p.name != kTextProperty || !ShouldGiveBack(p, AsProperty(w->title), w->changed)) continue;
    log.push_back("RestoreTitle " + std::to_string(window) + " " + p.own.bytes);
    // A window that had no title gets none back, rather than an empty one.
    w->title = p.own.exists ? std::optional<std::string>(p.own.bytes) : std::nullopt;
    w->changed = false;
  }
}

}  // namespace towari

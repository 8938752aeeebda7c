// reader.cpp: the reader core: the display step, the window list, the choice
// of the target and the giving back of titles, loading, auto-advance.
#include "towari/reader.h"

#include <algorithm>

#include "towari/numbers.h"
#include "towari/utf8.h"

namespace towari {
namespace {

constexpr int kTitleBuffer = 255;   // what a title read copies, NUL included
constexpr int kLineBuffer = TextStore::kLineBufferSize;
constexpr std::size_t kMatchChars = 7;

std::string ReadTitle(WindowServices& wm, WindowHandle window) {
  char buffer[kTitleBuffer] = {};
  int copied = wm.GetWindowTextA(window, buffer, kTitleBuffer);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(copied, 0, kTitleBuffer - 1)));
}

}  // namespace

std::optional<int> IntervalFromText(std::string_view seconds) {
  auto value = ReadNumber(seconds);
  if (!value) return std::nullopt;
  auto ms = RoundToInt32(*value * 1000.0);
  if (!ms || *ms < 0 || *ms > 65535) return std::nullopt;
  return *ms;
}

Reader::Reader(WindowServices& wm, TextStore& store, ReaderView& view)
    : wm_(wm), store_(store), view_(view) {}

void Reader::SetTickSource(TickSource* ticks) {
  ticks_ = ticks;
  ApplyTimer();
}

// ---- display step ----

void Reader::kakikomi() {
  const int n = store_.GetLineCount();
  state_.main_caption = state_.position_text + "/" + std::to_string(n);
  // Hidden: nothing is written until the line is shown again.
  if (!hidden_) {
    // From here on a step that fails is skipped and the next one runs. The
    // target's title goes out first: what the reader looks at is the line,
    // and our own caption and the rest would each hold it back.
    const std::string line = LineText(n);
    wm_.BeginStep(carrier_ ? carrier_->window : 0);
    SearchTarget();
    WriteLine(line);
    wm_.EndStep();
  }
  view_.ShowMainCaption(state_.main_caption);
  RecordPosition();
}

// The line at the position, cut before its paragraph break; a position with
// no line is a buffer of spaces. A line a wrap ended is not padded out to
// the buffer: window managers draw a title that long cut short with an
// ellipsis, and the whole line would read as cut. A control character (a NUL
// or a tab from the file) becomes a space: a title cannot hold some of them,
// and what we write must read back as written.
std::string Reader::LineText(int line_count) {
  char buffer[kLineBuffer];
  int copied = 0;
  if (auto p = ReadInt32(state_.position_text); p && *p >= 1 && *p <= line_count) {
    copied = std::clamp(store_.GetLine(*p - 1, buffer, kLineBuffer), 0, kLineBuffer);
  }
  if (copied == 0) return std::string(static_cast<std::size_t>(kLineBuffer), ' ');
  std::string line(buffer, static_cast<std::size_t>(copied));
  if (auto crlf = line.find("\r\n"); crlf != std::string::npos) line.erase(crlf);
  return utf8::ControlsToSpaces(std::move(line));
}

// The window carrying the line keeps it while it is there, visible and
// showing our line; otherwise the first visible window whose title begins
// as the chosen entry's does takes it. So two windows whose titles begin
// alike do not pass the line to and fro. The windows above the carrier are
// looked at only when it lets the line go: at the bottom of a thousand
// windows a step reads one title, not a thousand.
bool Reader::EnumTargetProc(WindowHandle window) {
  // A new target was chosen: the old one gets its own title back first.
  if (state_.restore_title != state_.target_title) ReleaseCarrier();

  if (carrier_ && !search_.carrier_visited && !search_.looked_again) {
    if (window != carrier_->window) {
      search_.above.push_back(window);
      return true;
    }
    search_.carrier_visited = true;
    const std::string title = ReadTitle(wm_, window);
    if (wm_.IsWindowVisible(window) == 1 && !title.empty() &&
        title == utf8::CutBytes(carrier_->written, kTitleBuffer - 1)) {
      state_.TargetHwnd = window;
      return false;
    }
    for (WindowHandle w : search_.above) {
      if (Matches(w)) {
        state_.TargetHwnd = w;
        return false;
      }
    }
    search_.above.clear();
  }
  if (!Matches(window)) return true;
  state_.TargetHwnd = window;
  return false;
}

// Visible, with a title that begins as the chosen entry's. Titles shorter
// than seven characters match when they are equal.
bool Reader::Matches(WindowHandle window) {
  const std::string title = ReadTitle(wm_, window);
  if (wm_.IsWindowVisible(window) != 1 || title.empty()) return false;
  return utf8::FirstChars(title, kMatchChars) == utf8::FirstChars(state_.target_title, kMatchChars);
}

void Reader::SearchTarget() {
  search_ = Search{};
  bool stopped = false;
  auto proc = [&](WindowHandle w) {
    stopped = !EnumTargetProc(w);
    return !stopped;
  };
  wm_.EnumWindows(proc);
  // The carrier was not listed: the windows put off are looked at after all,
  // in a second enumeration, since what the first one read ends with it.
  if (!stopped && !search_.above.empty()) {
    search_.above.clear();
    search_.looked_again = true;
    wm_.EnumWindows(proc);
  }
}

void Reader::WriteLine(const std::string& line) {
  const WindowHandle target = state_.TargetHwnd;
  if (target == 0 || ended_) return;
  // The search moved on to another window: the one left behind is restored.
  if (carrier_ && carrier_->window != target) ReleaseCarrier();
  if (!carrier_) carrier_ = CarriedWindow{target, {}, {}};

  // The guardian learns what the window's program last wrote, and what we
  // are about to write, before the write: a crash may come between.
  const auto result = wm_.WriteCarriedTitle(target, line, carrier_->ledger,
                                            [&](const TitleLedger& ledger) {
                                              if (observer_) observer_->Carrying(target, ledger);
                                            });
  switch (result) {
    case WindowServices::WriteResult::kWritten:
      carrier_->written = line;
      view_.ShowLineWritten(true);
      break;
    case WindowServices::WriteResult::kFailed:  // it still shows what it showed
      view_.ShowLineWritten(false);
      break;
    case WindowServices::WriteResult::kGone:  // nothing to write or to restore
      carrier_.reset();
      if (observer_) observer_->Released(target);
      break;
  }
}

void Reader::ReleaseCarrier() {
  if (!carrier_) return;
  CarriedWindow released = std::move(*carrier_);
  carrier_.reset();
  // Each property gets its program's newest value back, unless the program
  // has written it since our last write; a window that has gone needs nothing.
  if (!released.ledger.empty()) wm_.GiveBackTitle(released.window, released.ledger);
  if (observer_) observer_->Released(released.window);
}

void Reader::SetPositionText(std::string text) {
  if (text == state_.position_text) return;  // no change, no change event
  state_.position_text = std::move(text);
  view_.ShowPositionText(state_.position_text);
  kakikomi();
}

void Reader::Text4_Change(std::string_view text) {
  state_.position_text = std::string(text);
  kakikomi();
}

void Reader::VScroll1_Change(int value) { SetPositionText(std::to_string(value)); }

// ---- window list ----

bool Reader::EnumListProc(WindowHandle window) {
  std::string title = ReadTitle(wm_, window);
  if (!title.empty()) list_.push_back(std::move(title));
  return true;
}

void Reader::FillWindowList() {
  wm_.EnumWindows([this](WindowHandle w) { return EnumListProc(w); });
  view_.ShowWindowList(list_);
}

void Reader::list_1() {
  for (std::size_t i = 0; i < list_.size();) {
    bool excluded = std::find(std::begin(ExcludedTitles), std::end(ExcludedTitles), list_[i]) !=
                    std::end(ExcludedTitles);
    if (excluded) {
      list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  view_.ShowWindowList(list_);
}

void Reader::Command6_Click() {
  list_.clear();
  FillWindowList();
  list_1();
}

// ---- target selection ----

void Reader::List1_Click(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list_.size()) return;
  state_.restore_title = state_.target_title;
  state_.target_title = list_[static_cast<std::size_t>(index)];
  kakikomi();
  state_.restore_title = state_.target_title;
}

void Reader::RestoreOnExit() {
  ReleaseCarrier();
  ended_ = true;
}

// ---- loading ----

LoadResult Reader::LoadAndShow(const std::string& path, std::optional<int> line) {
  if (loader_) {
    loader_->Load(path, line);
    return {};
  }
  return ShowLoaded(path, line, store_.LoadFile(path));
}

LoadResult Reader::ShowLoaded(const std::string& path, std::optional<int> line, LoadResult result) {
  std::optional<ReloadAnchor> anchor;
  if (reload_anchor_ && reload_anchor_->path == path) anchor = reload_anchor_;
  reload_anchor_.reset();
  if (result.error == LoadError::Cancelled) return result;  // the user's own stop
  if (!result.ok()) {
    // The text already loaded stays, and so do its path and position.
    view_.ShowLoadFailure(path, result.error);
    return result;
  }
  state_.path_text = path;
  view_.ShowPathText(path);
  book_.Clear();
  if (TextNavigation* nav = store_.Navigation(); nav && !loader_) {
    book_.Set(ChapterMarksOf(*nav, store_.GetLineCount()), *nav);
  }
  view_.ShowChapters();
  find_cursor_.reset();
  width_anchor_.reset();
  if (!line && reading_) line = reading_->StartLine(path, store_.Navigation());
  if (anchor && !line) line = 1;
  if (TextNavigation* nav = store_.Navigation(); anchor && nav)
    line = nav->LineAt(nav->OffsetOfSource(anchor->source_offset)) + 1;
  const int start = line ? std::clamp(*line, 1, store_.GetLineCount()) : 1;
  SetPositionText(std::to_string(start));
  kakikomi();
  return result;
}

LoadResult Reader::Command5_Click() {
  if (!chooser_) return {LoadError::ReadFailed, {}};
  auto chosen = chooser_->ChooseOpenFile(OpenFileSettings{});
  if (!chosen) return {};  // cancelled: nothing changes
  return LoadAndShow(*chosen, std::nullopt);
}

LoadResult Reader::Text3_OLEDragDrop(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  return LoadAndShow(files.front(), std::nullopt);
}

// ---- auto-advance ----

void Reader::ApplyTimer() {
  if (ticks_) ticks_->Arm(timer_enabled_ ? timer_interval_ : 0);
}

void Reader::Check2_Click(int value) {
  if (value == 0) {
    timer_enabled_ = false;
    interval_box_enabled_ = false;
  } else {
    timer_enabled_ = true;
    if (auto ms = IntervalFromText(interval_text_)) timer_interval_ = *ms;
    interval_box_enabled_ = true;
  }
  ApplyTimer();
  view_.EnableIntervalBox(interval_box_enabled_);
}

void Reader::Text5_Change(std::string_view text) {
  interval_text_ = std::string(text);
  if (auto ms = IntervalFromText(interval_text_)) timer_interval_ = *ms;
  ApplyTimer();
}

void Reader::Timer2_Timer() {
  if (hidden_) return;  // the reader sees nothing: the place is kept
  // A position that is not a number is left for the user to mend.
  auto p = ReadNumber(state_.position_text);
  if (!p) return;
  SetPositionText(FormatNumber(*p + 1));
}

// ---- reading from any window ----

LoadResult Reader::OpenFile(const std::string& path, std::optional<int> line) {
  return LoadAndShow(path, line);
}

void Reader::ReloadKeepingPlace() {
  if (state_.path_text.empty()) return;
  TextNavigation* nav = store_.Navigation();
  const std::optional<int> shown = CurrentLine();
  if (nav && shown) {
    reload_anchor_ = ReloadAnchor{state_.path_text, nav->SourceOffset(nav->LineStart(*shown - 1))};
    LoadAndShow(state_.path_text, std::nullopt);
  } else {
    LoadAndShow(state_.path_text, shown);
  }
}

std::optional<int> Reader::CurrentLine() const {
  auto p = ReadInt32(state_.position_text);
  if (!p || *p < 1 || *p > store_.GetLineCount()) return std::nullopt;
  return *p;
}

void Reader::StepLine(int delta) {
  if (hidden_ || ended_) return;
  auto p = ReadInt32(state_.position_text);
  if (!p) return;
  const auto next = std::clamp<std::int64_t>(std::int64_t{*p} + delta, 1, store_.GetLineCount());
  SetPositionText(std::to_string(next));
}

void Reader::NextLine() { StepLine(1); }
void Reader::PreviousLine() { StepLine(-1); }

void Reader::ToggleHidden() {
  if (ended_) return;
  if (!hidden_) {
    hidden_ = true;
    ReleaseCarrier();
    view_.ShowHidden(true);
  } else {
    hidden_ = false;
    view_.ShowHidden(false);
    kakikomi();
  }
}

void Reader::ToggleAutoAdvance() {
  const int value = interval_box_enabled_ ? 0 : 1;
  Check2_Click(value);
  view_.ShowAutoAdvance(value != 0);
}

void Reader::OnGlobalKey(KeyAction action, bool repeat) {
  switch (action) {
    case KeyAction::kNextLine: NextLine(); break;
    case KeyAction::kPreviousLine: PreviousLine(); break;
    // A held key would switch to and fro.
    case KeyAction::kHideShow: if (!repeat) ToggleHidden(); break;
    case KeyAction::kPauseResume: if (!repeat) ToggleAutoAdvance(); break;
    case KeyAction::kNextChapter: NextChapter(); break;
    case KeyAction::kPreviousChapter: PreviousChapter(); break;
  }
}

FindOutcome Reader::Find(const FindQuery& query, FindDirection direction) {
  using Kind = FindOutcome::Kind;
  TextNavigation* nav = store_.Navigation();
  if (!nav) return {Kind::kUnavailable};
  if (query.text.empty()) return {Kind::kEmptyQuery};
  const int n = store_.GetLineCount();
  const int line = CurrentLine().value_or(1);
  // From the last match while the position is on its line; else from the
  // start of the line shown, which a forward search includes.
  const bool continuing = find_cursor_ && find_cursor_->line == line;
  const std::uint64_t line_start = nav->LineStart(line - 1);
  const bool forward = direction == FindDirection::kForward;
  std::uint64_t from = continuing ? find_cursor_->offset + (forward ? 1 : 0) : line_start;
  FindOutcome outcome{Kind::kFound};
  auto hit = nav->Find(query, from, direction);
  if (!hit) {
    hit = nav->Find(query, forward ? 0 : nav->LineStart(n), direction);
    outcome.wrapped = true;
  }
  if (!hit) return {Kind::kNotFound};
  outcome.line = nav->LineAt(*hit) + 1;
  find_cursor_ = FindCursor{*hit, outcome.line};
  SetPositionText(std::to_string(outcome.line));
  return outcome;
}

void Reader::RecordPosition() {
  if (!reading_ || state_.path_text.empty()) return;
  if (auto line = CurrentLine()) reading_->Showing(state_.path_text, *line, store_.Navigation());
}

bool Reader::SetLineWidth(int columns) {
  TextNavigation* nav = store_.Navigation();
  if (!nav) return false;
  if (columns == nav->WrapColumns()) return true;
  std::optional<std::uint64_t> kept;
  const auto line = CurrentLine();
  if (line && width_anchor_ && width_anchor_->line == *line) {
    kept = width_anchor_->offset;
  } else if (line) {
    kept = nav->LineStart(*line - 1);
  }
  if (!nav->SetWrapColumns(columns)) return false;
  book_.Relocate(*nav);
  view_.ShowChapters();
  find_cursor_.reset();
  width_anchor_.reset();
  if (state_.path_text.empty()) return true;  // nothing shown yet
  if (kept) width_anchor_ = FindCursor{*kept, nav->LineAt(*kept) + 1};
  const std::string moved = kept ? std::to_string(width_anchor_->line) : state_.position_text;
  // The lines changed under the position even where its number did not.
  if (moved != state_.position_text) {
    SetPositionText(moved);
  } else {
    kakikomi();
  }
  return true;
}

// ---- chapters ----

void Reader::SetChapters(std::vector<ChapterMark> marks) {
  TextNavigation* nav = store_.Navigation();
  if (!nav) return;
  book_.Set(std::move(marks), *nav);
  view_.ShowChapters();
}

std::optional<int> Reader::ShownLine() const {
  if (auto line = CurrentLine()) return *line - 1;
  return std::nullopt;
}

void Reader::GoToLine(int line) {
  if (hidden_ || ended_) return;
  SetPositionText(std::to_string(std::clamp(line, 1, store_.GetLineCount())));
}

void Reader::NextChapter() {
  // A position that is no line of the text steps from before the first.
  const int from = ShownLine().value_or(-1);
  if (auto heading = book_.NextHeadingLine(from)) GoToLine(*heading + 1);
}

void Reader::PreviousChapter() {
  const auto from = ShownLine();
  if (!from) return;
  if (auto heading = book_.PreviousHeadingLine(*from)) GoToLine(*heading + 1);
}

}  // namespace towari

// reader.h: the reader core. Holds the reader's state for one run and the
// handlers that the main window binds its controls to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "towari/book_index.h"
#include "towari/carrier_observer.h"
#include "towari/global_keys.h"
#include "towari/text_navigation.h"
#include "towari/text_store.h"
#include "towari/window_services.h"

namespace towari {

// What the reader shows and follows; beside each, the control of the main
// window that shows it.
struct ReaderState {
  // Text4: the line shown, counted from 1, as typed (it may be no number).
  std::string position_text = "1";
  // Text1 (hidden): during the display step of a new choice, the entry chosen
  // before, and while the two differ the carrier gets its own title back;
  // otherwise the same as target_title.
  std::string restore_title;
  // Text2 (hidden): the list entry chosen last; the target search matches
  // windows on its first seven characters.
  std::string target_title;
  // The window the last target search found, kept when a search finds none;
  // 0 until one is found.
  WindowHandle TargetHwnd = 0;
  // Form1's caption: the position text, "/", the number of lines.
  std::string main_caption;
  // Text3: the path of the file loaded last.
  std::string path_text;
};

// System windows that are never offered as targets.
inline constexpr std::string_view ExcludedTitles[] = {
    "SysFader",        "スタート メニュー", "imejpstmain81",
    "Default IME",     "Program Manager",   "CiceroUIWndFrame",
    "TF_FloatingLangBar_WndTitle",
};

// The settings the browse button gives its file dialog.
struct OpenFileSettings {
  bool CancelError = true;
  std::string DefaultExt = "TXT";
  std::string Filter = "*.txt";
  unsigned Flags = 0x80004;  // explorer style, read-only box hidden
};

// The file-open dialog; nullopt when the user cancelled.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual std::optional<std::string> ChooseOpenFile(const OpenFileSettings& settings) = 0;
};

// The timer behind auto-advance. Arm(0) means no ticks.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual void Arm(int interval_ms) = 0;
};

// Runs loads away from the reader's thread. When one is done the loader
// puts its text into the store and calls Reader::ShowLoaded, on the
// reader's thread; a load begun before it is done replaces it.
class TextLoader {
 public:
  virtual ~TextLoader() = default;
  virtual void Load(const std::string& path, std::optional<int> line) = 0;
};

// Told of every change the core makes that the window shows.
class ReaderView {
 public:
  virtual ~ReaderView() = default;
  virtual void ShowMainCaption(const std::string&) {}
  virtual void ShowPositionText(const std::string&) {}
  virtual void ShowPathText(const std::string&) {}
  virtual void ShowLoadFailure(const std::string& /*path*/, LoadError) {}
  // Whether the target took the line just written (false: it did not
  // answer in time, or refused it, as a program with higher rights does).
  virtual void ShowLineWritten(bool /*written*/) {}
  virtual void ShowWindowList(const std::vector<std::string>&) {}
  virtual void EnableIntervalBox(bool) {}
  // Auto-advance switched by a key rather than by its check box.
  virtual void ShowAutoAdvance(bool /*on*/) {}
  // The line has been hidden (our own windows go too) or shown again.
  virtual void ShowHidden(bool /*hidden*/) {}
  // The chapters known changed: found for a new text, or their lines moved.
  virtual void ShowChapters() {}
};

// Told of every file loaded and of every position shown, to remember where
// the reader got to; asked where a freshly loaded file starts.
class ReadingObserver {
 public:
  virtual ~ReadingObserver() = default;
  // The line (from 1) to start `path` at; nullopt: the first. `nav` is the
  // loaded text's, or nullptr.
  virtual std::optional<int> StartLine(const std::string& /*path*/, TextNavigation* /*nav*/) {
    return std::nullopt;
  }
  // Line `line` (from 1, within the text) of `path` is shown.
  virtual void Showing(const std::string& /*path*/, int /*line*/, TextNavigation* /*nav*/) {}
};

struct FindOutcome {
  enum class Kind { kFound, kNotFound, kEmptyQuery, kUnavailable };
  Kind kind = Kind::kNotFound;
  bool wrapped = false;  // found only after going round the text's end
  int line = 0;          // the position moved to, from 1
};

// Milliseconds for an interval text in seconds, or nullopt when it is not a
// number or not a timer interval (0 to 65,535 ms).
std::optional<int> IntervalFromText(std::string_view seconds);

class Reader {
 public:
  Reader(WindowServices& wm, TextStore& store, ReaderView& view);

  void SetFileChooser(FileChooser* chooser) { chooser_ = chooser; }
  void SetTickSource(TickSource* ticks);
  void SetCarrierObserver(CarrierObserver* observer) { observer_ = observer; }
  void SetReadingObserver(ReadingObserver* reading) { reading_ = reading; }
  // nullptr: each load runs to its end inside the handler that asked.
  void SetTextLoader(TextLoader* loader) { loader_ = loader; }

  const ReaderState& state() const { return state_; }
  const std::vector<std::string>& List1() const { return list_; }
  bool TimerEnabled() const { return timer_enabled_; }
  int TimerInterval() const { return timer_interval_; }
  bool IntervalBoxEnabled() const { return interval_box_enabled_; }
  const std::string& IntervalText() const { return interval_text_; }
  // The window whose own title is away while it carries a line, or 0.
  WindowHandle Carrier() const { return carrier_ ? carrier_->window : 0; }

  // Display step: caption, line copy, target search, write.
  void kakikomi();

  // Position box and scroll bar.
  void Text4_Change(std::string_view text);
  void VScroll1_Change(int value);

  // Window list.
  void FillWindowList();  // appends every titled window
  void list_1();          // removes the excluded system windows
  void Command6_Click();  // refresh: clear, fill, filter

  // Target selection; index into List1().
  void List1_Click(int index);
  // Gives the window carrying a line its own title back (program end); no
  // later step writes into a window again.
  void RestoreOnExit();

  // Loading. With a loader, the result of a load begun here is the
  // loader's to report (through ShowLoaded); these answer None at once.
  LoadResult Command5_Click();
  LoadResult Text3_OLEDragDrop(const std::vector<std::string>& files);

  // Auto-advance.
  void Check2_Click(int value);
  void Text5_Change(std::string_view text);
  void Timer2_Timer();
  // The interval box's text from the last run: what the next tick of the
  // check box takes, with the timer left as it stands.
  void RestoreIntervalText(std::string_view text) { interval_text_ = std::string(text); }

  // ---- reading from any window ----

  // Loads like a drop, at `line` (kept within the text) when given.
  LoadResult OpenFile(const std::string& path, std::optional<int> line);
  // The end of a load: the store holds the new text when `result` is ok,
  // else the old one, which stays shown (a stopped load says nothing).
  LoadResult ShowLoaded(const std::string& path, std::optional<int> line, LoadResult result);

  // One line on or back, within the text; nothing while hidden.
  void NextLine();
  void PreviousLine();
  // Hiding gives the carrier its own title back at once, as at the end, and
  // no display step writes until the line is shown again, where it was.
  void ToggleHidden();
  bool hidden() const { return hidden_; }
  // Auto-advance on or off, as its check box would switch it.
  void ToggleAutoAdvance();
  bool AutoAdvanceOn() const { return interval_box_enabled_; }
  // A global key was pressed; a held key's repetitions step lines only.
  void OnGlobalKey(KeyAction action, bool repeat);

  // The next (or previous) match from the position, round the end if need
  // be; a match moves the position to its line.
  FindOutcome Find(const FindQuery& query, FindDirection direction);

  // Breaks the text again at `columns` columns; the position goes to the
  // line holding the character its line began with (the line it began with
  // before the first of several changes in a row, so that going back finds
  // the same line again). False when the store cannot. Before any file is
  // loaded it only sets the width loads use.
  bool SetLineWidth(int columns);

  // ---- chapters ----

  // What is known of the text's chapters; empty while they are being found.
  const BookIndex& Book() const { return book_; }
  // The chapters of the text just loaded, found aside (by the loader);
  // without a loader, a load finds them itself.
  void SetChapters(std::vector<ChapterMark> marks);
  // The position to the next heading, or back to the last one before it.
  void NextChapter();
  void PreviousChapter();
  // The position to line `line` (from 1, kept within the text): a display
  // step, as every move makes.
  void GoToLine(int line);
  // The line shown, from 0, while the position is one.
  std::optional<int> ShownLine() const;

  // Tells the reading observer of the position shown, without a step (when
  // it has just begun to listen).
  void RecordPosition();

  // Loads the file shown again (it changed on disk, or is to be read
  // another way) and keeps the place: the position goes to the line that
  // holds the character the shown line began with, counted in the file's
  // own text. Nothing when no file is shown.
  void ReloadKeepingPlace();

 private:
  struct CarriedWindow {
    WindowHandle window;
    TitleLedger ledger;    // whose each of its title properties is
    std::string written;   // the line it shows, when it still shows ours
  };

  // How the running target search stands.
  struct Search {
    bool carrier_visited = false;
    bool looked_again = false;  // the whole list, with none put off
    std::vector<WindowHandle> above;  // above the carrier, looked at only if it lets go
  };

  bool EnumListProc(WindowHandle window);
  bool EnumTargetProc(WindowHandle window);
  bool Matches(WindowHandle window);
  std::string LineText(int line_count);
  void SearchTarget();
  void WriteLine(const std::string& line);
  void ReleaseCarrier();
  void SetPositionText(std::string text);
  LoadResult LoadAndShow(const std::string& path, std::optional<int> line);
  void StepLine(int delta);
  std::optional<int> CurrentLine() const;  // the position as a line of the text
  void ApplyTimer();

  WindowServices& wm_;
  TextStore& store_;
  ReaderView& view_;
  FileChooser* chooser_ = nullptr;
  TickSource* ticks_ = nullptr;
  CarrierObserver* observer_ = nullptr;
  ReadingObserver* reading_ = nullptr;
  TextLoader* loader_ = nullptr;

  ReaderState state_;
  std::vector<std::string> list_;         // List1: the window titles listed
  std::optional<CarriedWindow> carrier_;  // the window showing our line, if any
  Search search_;
  bool ended_ = false;   // the titles were given back at exit: no more writes
  bool hidden_ = false;  // the line is hidden: nothing is written, the position stays

  // Where the last match was, while the position is still on its line.
  struct FindCursor {
    std::uint64_t offset;
    int line;
  };
  std::optional<FindCursor> find_cursor_;
  // The character a run of width changes keeps, while the position stays
  // on the line that holds it.
  std::optional<FindCursor> width_anchor_;
  BookIndex book_;
  // The place a reload keeps, in the file's own text, until it is done.
  struct ReloadAnchor {
    std::string path;
    std::uint64_t source_offset;
  };
  std::optional<ReloadAnchor> reload_anchor_;

  // Timer2: enabled at start, but interval 0 never fires.
  bool timer_enabled_ = true;
  int timer_interval_ = 0;  // in milliseconds
  // Text5: enabled while auto-advance is on; the interval in seconds, as typed.
  bool interval_box_enabled_ = false;
  std::string interval_text_ = "2";
};

}  // namespace towari

// form1.h: the main window. Its handlers bind the controls to the reader core.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "towari/global_keys.h"
#include "towari/reader.h"
#include "towari/resume.h"
#include "towari/sysinfo.h"
#include "settings_file.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMessageBox;
class QPushButton;
class QScrollBar;
class QSystemTrayIcon;

namespace towari::shell {

// Everything the window needs from outside; tests pass fakes.
struct Form1Services {
  WindowServices* wm = nullptr;
  TextStore* store = nullptr;
  Registry* registry = nullptr;
  SysInfoHost* sysinfo = nullptr;
  FileChooser* chooser = nullptr;  // nullptr: the Qt file dialog
  GlobalKeys* keys = nullptr;       // nullptr: none (NoGlobalKeys)
  SettingsFile* settings = nullptr; // nullptr: the settings as they come, kept nowhere
};

class BackgroundLoad;
class DisplayPacer;
class FileWatch;
class FindBox;
class KeyReport;
class TocBox;
class RecentMenu;
class SettingsDialog;
class SettingsKeeper;

class Form1 final : public QMainWindow, private ReaderView, private TickSource {
 public:
  explicit Form1(const Form1Services& services);
  ~Form1() override;

  Reader& reader() { return reader_; }
  BackgroundLoad* backgroundLoad() const { return loader_.get(); }
  QMenu* mnuMain() const { return mnuMain_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  // The start-up client size in twips: the frame is the window manager's and
  // stays the same, so restoring it restores the outer size too.
  float SavedWidth = 0;
  int SavedHeight = 0;

  // Under Wayland only X11 programs' windows can be reached: said once, in
  // the caption the first display step replaces, and in the list's tooltip.
  void ShowWaylandNote();
  // Run as a native Wayland window (QT_QPA_PLATFORM=wayland), the window is
  // no X11 window: it cannot be kept on top, and the list holds at most
  // Xwayland's windows. Said in the list, its tooltips and the check box.
  void ShowNativeWaylandNote();

  // The files named on the command line, loaded as a drop on the path box.
  void LoadAtStart(const QStringList& files);
  // Loads `file` as a drop on the path box would, at `line` when given;
  // "-" is standard input.
  LoadResult OpenFileAt(const QString& file, std::optional<int> line);
  // The start's file: the one named (at `line` when given), else with
  // 「続きから読む」 on the one read last; then the saved window state.
  // `report` hears how the start's load ended, once it has (at once when
  // there is nothing to load).
  struct StartOutcome {
    LoadError error = LoadError::None;  // of the file named
    bool line_taken = false;            // a file was opened at `line`
  };
  using StartReport = std::function<void(const StartOutcome&)>;
  void StartReading(const QStringList& files, std::optional<int> line, StartReport report = {});

  // ---- reading from any window ----
  QMenu* contextMenu() const { return context_menu_; }
  RecentMenu* recentMenu() const { return recent_menu_; }
  FindBox* findBox() const { return find_box_; }
  SettingsDialog* settingsDialog() const { return settings_dialog_; }
  QMessageBox* keyProblemBox() const;
  const Settings& currentSettings() const;
  void OpenFindBox();
  void FindNext();
  void FindPrevious();
  void OpenSettings();
  // 目次 and the chapters, from the context menu and its keys.
  TocBox* tocBox() const { return toc_box_; }
  void OpenToc();
  // What the position box's tooltip says: where the reader is, and the
  // whole line shown (a title bar often cuts it).
  QString PositionTip() const;
  // A change of the settings, from the dialog: applied at once and kept.
  void ApplySettings(const Settings& settings);
  // Told of a file that was damaged and put aside at start.
  void ReportSettingsKeptAside(const QStringList& names);

  // Handlers, named after their controls.
  void Form_Load();
  void Form_Unload();
  void Form_MouseMove(int code);  // tray notifications, as mouse message numbers
  void Text4_Change();
  void VScroll1_Change();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();
  void Command5_Click();
  void Command6_Click();
  void Command7_Click();
  void Command8_Click();
  void Check1_Click();
  void Check2_Click();
  void Text5_Change();
  void Timer2_Timer();
  void List1_Click();
  void Text3_OLEDragDrop(const QStringList& files);
  void mnuOpen_Click();
  void mnuEnd_Click();

  // Brings the window back into view from wherever it went (the tray,
  // iconic, hidden with the line), raised and active: a later start asks
  // for this.
  void BringBack();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ReaderView
  void ShowMainCaption(const std::string& caption) override;
  void ShowPositionText(const std::string& text) override;
  void ShowPathText(const std::string& path) override;
  void ShowLoadFailure(const std::string& path, LoadError error) override;
  void ShowLineWritten(bool written) override;
  void ShowWindowList(const std::vector<std::string>& titles) override;
  void EnableIntervalBox(bool enabled) override;
  void ShowAutoAdvance(bool on) override;
  void ShowHidden(bool hidden) override;
  void ShowChapters() override;
  // TickSource
  void Arm(int interval_ms) override;

  void BuildControls();
  void Connect();
  void ShowTitlesOfSelection();
  void ApplyWindowStates();
  void SayNoTray();  // at 「-」, when the desktop has no tray
  WindowHandle OwnHandle() const;
  void BuildReadingExtras();
  void RememberWindowState();  // while 続きから読む is on
  // Runs f once the main window is mapped (at once if it is).
  void WhenExposed(std::function<void()> f);
  void StartLoadEnded(const LoadResult& result);

  Form1Services services_;
  std::unique_ptr<FileChooser> dialog_chooser_;
  std::unique_ptr<GlobalKeys> no_keys_;
  Reader reader_;
  std::unique_ptr<BackgroundLoad> loader_;
  // The start's report, until its load has ended.
  StartReport start_report_;
  std::optional<int> start_line_;
  bool start_named_ = false;  // before reader_ goes, its threads are joined
  bool unloaded_ = false;
  bool shown_ = false;
  bool restate_when_exposed_ = false;
  bool chosen_in_this_press_ = false;
  bool say_no_tray_when_active_ = false;
  QString list_note_;  // the list's tooltip while writes take

  QLineEdit* Text1 = nullptr;
  QLineEdit* Text2 = nullptr;
  QLineEdit* Text3 = nullptr;
  QLineEdit* Text4 = nullptr;
  QLineEdit* Text5 = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command3 = nullptr;
  QPushButton* Command4 = nullptr;
  QPushButton* Command5 = nullptr;
  QPushButton* Command6 = nullptr;
  QPushButton* Command7 = nullptr;
  QPushButton* Command8 = nullptr;
  QCheckBox* Check1 = nullptr;
  QCheckBox* Check2 = nullptr;
  QListWidget* List1 = nullptr;
  QScrollBar* VScroll1 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QTimer* Timer2 = nullptr;
  QMenu* mnuMain_ = nullptr;
  QAction* mnuOpen = nullptr;
  QAction* mnuEnd = nullptr;
  QSystemTrayIcon* tray_ = nullptr;

  // Reading from any window.
  SettingsKeeper* keeper_ = nullptr;  // the settings and the progress, and their saving
  KeyReport* key_report_ = nullptr;   // the global keys, and which could not be had
  QMenu* context_menu_ = nullptr;
  FindBox* find_box_ = nullptr;
  TocBox* toc_box_ = nullptr;
  SettingsDialog* settings_dialog_ = nullptr;
  std::vector<QPointer<QWidget>> hidden_windows_;  // ours, while the line is hidden
  std::vector<std::function<void()>> when_exposed_;

  RecentMenu* recent_menu_ = nullptr;  // recent books, encodings
  FileWatch* file_watch_ = nullptr;    // the file shown, reloaded when it changes
  DisplayPacer* pacer_ = nullptr;  // the caption and the position box, once a frame
};

// The interface font: a proportional Japanese Gothic at 9 points, the face the
// layout's widths were made for, with Noto Sans CJK behind it.
void UseInterfaceFont();

// The program icon, from the PNGs in the resources.
QIcon ProgramIcon();
// Decodes the program icon's pictures now, from any thread, so that the
// icon's first use finds them ready.
void ReadProgramIconAhead();

inline constexpr const char* kWaylandNote = QT_TRANSLATE_NOOP(
    "Form1", "Wayland では X11 のプログラムのウィンドウだけを選べます");
inline constexpr const char* kNativeWaylandNote = QT_TRANSLATE_NOOP(
    "Form1",
    "Wayland のウィンドウとして動いているため、選べるのは Xwayland の X11 のプログラムのウィンドウだけで、"
    "X ディスプレイがなければ一つもありません。QT_QPA_PLATFORM=xcb で起動してください。");
inline constexpr const char* kNativeWaylandOnTopNote = QT_TRANSLATE_NOOP(
    "Form1",
    "Wayland のウィンドウは自分で手前に出られません。QT_QPA_PLATFORM=xcb で起動すると使えます。");

// What the path box's tooltip says when a file could not be read.
QString LoadFailureText(const QString& path, LoadError error);
// What 「-」 says when the desktop has no notification area.
QString NoTrayText();
// What the list's tooltip says while the target does not take the lines.
QString WriteFailureText(const QString& target_title);

}  // namespace towari::shell

// form1.cpp: the main window's controls, tray icon and menus, and their handlers.
#include "form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#ifdef TOWARI_SYNC_XCB
#include <dlfcn.h>
#endif

#include "about.h"
#include "accessible.h"
#include "background_load.h"
#include "display_pacer.h"
#include "file_watch.h"
#include "find_box.h"
#include "key_report.h"
#include "language.h"
#include "layout.h"
#include "placement.h"
#include "recent_menu.h"
#include "settings_dialog.h"
#include "settings_keeper.h"
#include "toc_box.h"

// The resources live in this static library; a reference keeps them linked.
// Once, from whichever thread asks first: the icon's pictures may be read
// ahead on another thread.
static void InitResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(towari);
    return true;
  }();
  (void)registered;
}

namespace towari::shell {
namespace {

// Mouse message numbers the tray's notifications arrive as.
constexpr int WM_LBUTTONUP = 0x202;
constexpr int WM_LBUTTONDBLCLK = 0x203;
constexpr int WM_RBUTTONDOWN = 0x204;
constexpr int WM_MBUTTONUP = 0x208;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

class DialogFileChooser final : public FileChooser {
 public:
  explicit DialogFileChooser(QWidget* parent) : parent_(parent) {}
  std::optional<std::string> ChooseOpenFile(const OpenFileSettings& settings) override {
    auto dialog = std::make_unique<QFileDialog>(parent_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The text filter as it always was, first and chosen; then books, and
    // any file.
    dialog->setNameFilters({Q(settings.Filter),
                            QCoreApplication::translate("Form1", "EPUB の本 (*.epub)"),
                            QCoreApplication::translate("Form1", "すべてのファイル (*)")});
    dialog->selectNameFilter(Q(settings.Filter));
    dialog->setDefaultSuffix(Q(settings.DefaultExt));
    DatesInInterfaceLanguage(*dialog);
    // Qt's dialog has no read-only box to hide; the other flag is its style.
    std::optional<std::string> chosen;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
      chosen = S(QDir::toNativeSeparators(dialog->selectedFiles().front()));
    }
    const QtDialogStateNotKept nothing_kept;  // it writes its history as it goes
    dialog.reset();
    return chosen;
  }

 private:
  QWidget* parent_;
};

// The local files of a drag, or none when it carries no file list or its
// first entry is not a readable-looking file.
QStringList DroppedFiles(const QMimeData* mime) {
  QStringList files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) files << url.toLocalFile();
  }
  if (!files.isEmpty() && QFileInfo(files.front()).isDir()) files.clear();
  return files;
}

}  // namespace

void UseInterfaceFont() {
  QFont font(QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")}, 9);
  QApplication::setFont(font);
}

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The program icon's pictures, decoded once: by ReadProgramIconAhead() on
// the read-ahead thread (ReadAhead), or by the first use if that comes
// first, which then waits for a read under way rather than reading twice.
const std::vector<QImage>& ProgramIconPictures() {
  static std::once_flag once;
  static std::vector<QImage> pictures;
  std::call_once(once, [] {
    InitResources();
    for (int size : kIconSizes) pictures.push_back(QImage(QStringLiteral(":/icons/%1.png").arg(size)));
  });
  return pictures;
}

}  // namespace

void ReadProgramIconAhead() { ProgramIconPictures(); }

QIcon ProgramIcon() {
  QIcon icon;
  for (const QImage& picture : ProgramIconPictures()) icon.addPixmap(QPixmap::fromImage(picture));
  return icon;
}

QString LoadFailureText(const QString& path, LoadError error) {
  QString why;
  switch (error) {
    case LoadError::None: return {};
    case LoadError::NotFound: why = QCoreApplication::translate("Form1", "ファイルが見つかりません。"); break;
    case LoadError::AccessDenied: why = QCoreApplication::translate("Form1", "ファイルを読む権限がありません。"); break;
    case LoadError::IsDirectory: why = QCoreApplication::translate("Form1", "フォルダーは読み込めません。"); break;
    case LoadError::NotText: why = QCoreApplication::translate("Form1", "テキストファイルではありません。"); break;
    case LoadError::TooLarge: why = QCoreApplication::translate("Form1", "ファイルが大きすぎます。"); break;
    case LoadError::ReadFailed: why = QCoreApplication::translate("Form1", "ファイルを読み取れませんでした。"); break;
    case LoadError::Cancelled: why = QCoreApplication::translate("Form1", "読み込みを中止しました。"); break;
    case LoadError::NotABook: why = QCoreApplication::translate("Form1", "EPUB の本として読めません（中身が欠けているか壊れています）。"); break;
    case LoadError::Protected: why = QCoreApplication::translate("Form1", "DRM で保護された本は読めません。"); break;
    case LoadError::TooLargeUnpacked: why = QCoreApplication::translate("Form1", "展開すると大きすぎます（合計 1 GiB、圧縮の 100 倍まで）。"); break;
    case LoadError::NoBookReader: why = QCoreApplication::translate("Form1", "EPUB の本を読む部品がインストールされていません。"); break;
  }
  return QCoreApplication::translate("Form1", "「%1」を読み込めませんでした: %2").arg(path, why);
}

QString WriteFailureText(const QString& target_title) {
  return QCoreApplication::translate("Form1", "「%1」のタイトルを書き換えられませんでした: "
                        "応答がないか、より高い権限で動いています。")
      .arg(target_title);
}

Form1::Form1(const Form1Services& services)
    : services_(services), reader_(*services.wm, *services.store, *this) {
  InitResources();
  setObjectName("Form1");
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose, false);

  if (!services_.chooser) {
    dialog_chooser_ = std::make_unique<DialogFileChooser>(this);
    services_.chooser = dialog_chooser_.get();
  }
  reader_.SetFileChooser(services_.chooser);
  if (!services_.keys) {
    no_keys_ = std::make_unique<NoGlobalKeys>();
    services_.keys = no_keys_.get();
  }

  BuildControls();
  Connect();
  reader_.SetTickSource(this);
  BuildReadingExtras();
  loader_ = std::make_unique<BackgroundLoad>(*services_.store, reader_, Text3);
  loader_->OnDone([this](const std::string&, const LoadResult& result) { StartLoadEnded(result); });
  reader_.SetTextLoader(loader_.get());

  // The menu bar is shown until Form_Load hides it; the client area's height
  // is measured with it, so hiding it leaves more room below.
  const int menu_height = menuBar()->sizeHint().height();
  setFixedSize(Px(kForm1ClientWidth), Px(kForm1ClientHeight) + menu_height);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  // Last before the native window is made, which needs its pictures: they
  // may still be being read ahead (ReadAhead) while the controls are made.
  const QIcon icon = ProgramIcon();
  setWindowIcon(icon);
  tray_->setIcon(icon);
  services_.wm->SetTaskbarButton(OwnHandle(), false);
  Form_Load();
}

Form1::~Form1() = default;

// Qt sends a caption's _NET_WM_NAME at once and its WM_NAME through Xlib,
// whose queue goes out only with the toolkit's next request. Sent now, both
// reach the window manager together and it answers them once (openbox
// rewrites _NET_WM_VISIBLE_NAME for each change it takes in), which also
// spares the toolkit's event thread a wake-up. Xlib is Qt's, already loaded.
static void SendCaptionWhole() {
#ifdef TOWARI_SYNC_XCB
  using Flush = int (*)(void*);
  static const Flush flush = [] {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return xlib ? reinterpret_cast<Flush>(dlsym(xlib, "XFlush")) : nullptr;
  }();
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (flush && x11 && x11->display()) flush(x11->display());
#endif
}

void Form1::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("client");
  setCentralWidget(client);

  // Made in this order, which is also the stacking and the focus order: the
  // frame first, under Label4, which reaches into it.
  constexpr auto& t = kForm1Controls;
  Frame1 = MakeControl<QGroupBox>(client, ControlRow(t, "Frame1"));
  Text4 = MakeControl<QLineEdit>(client, ControlRow(t, "Text4"));
  VScroll1 = MakeControl<QScrollBar>(client, ControlRow(t, "VScroll1"));
  Command3 = MakeControl<QPushButton>(client, ControlRow(t, "Command3"));
  Command8 = MakeControl<QPushButton>(client, ControlRow(t, "Command8"));
  Command7 = MakeControl<QPushButton>(client, ControlRow(t, "Command7"));
  auto* label1 = MakeControl<QLabel>(client, ControlRow(t, "Label1"));
  Text3 = MakeControl<QLineEdit>(client, ControlRow(t, "Text3"));
  Command5 = MakeControl<QPushButton>(client, ControlRow(t, "Command5"));
  MakeControl<QLabel>(client, ControlRow(t, "Label4"));
  Command6 = MakeControl<QPushButton>(client, ControlRow(t, "Command6"));
  List1 = MakeControl<QListWidget>(client, ControlRow(t, "List1"));
  Check2 = MakeControl<QCheckBox>(client, ControlRow(t, "Check2"));
  MakeControl<QLabel>(client, ControlRow(t, "Label3"));
  Text5 = MakeControl<QLineEdit>(client, ControlRow(t, "Text5"));
  MakeControl<QLabel>(client, ControlRow(t, "Label5"));
  Check1 = MakeControl<QCheckBox>(client, ControlRow(t, "Check1"));
  MakeControl<QLabel>(client, ControlRow(t, "Label2"));
  Command4 = MakeControl<QPushButton>(client, ControlRow(t, "Command4"));
  Text2 = MakeControl<QLineEdit>(client, ControlRow(t, "Text2"));
  Text1 = MakeControl<QLineEdit>(client, ControlRow(t, "Text1"));
  Command2 = MakeControl<QPushButton>(client, ControlRow(t, "Command2"));
  CheckControls(client, kForm1Controls);
  label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // These lie outside the client area and are never seen.
  for (QWidget* w : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(Text2),
                     static_cast<QWidget*>(Command2)}) {
    w->hide();
  }

  VScroll1->setRange(1, 32767);
  VScroll1->setValue(1);
  VScroll1->setSingleStep(1);
  VScroll1->setPageStep(1);

  Text5->setAlignment(Qt::AlignRight);
  Text5->setEnabled(false);
  QPalette menu_colour = Text5->palette();
  const QColor menu = QApplication::palette("QMenu").color(QPalette::Window);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    menu_colour.setColor(group, QPalette::Base, menu);
  }
  Text5->setPalette(menu_colour);

  Text3->setAcceptDrops(true);
  Text3->installEventFilter(this);
  Command8->installEventFilter(this);  // its tooltip says whether there is a tray

  mnuMain_ = menuBar()->addMenu(QCoreApplication::translate("Form1", "メニュー"));
  mnuMain_->setObjectName("mnuMain");
  mnuOpen = mnuMain_->addAction(QCoreApplication::translate("Form1", "設定"));
  mnuOpen->setObjectName("mnuOpen");
  mnuEnd = mnuMain_->addAction(QCoreApplication::translate("Form1", "終了"));
  mnuEnd->setObjectName("mnuEnd");

  tray_ = new QSystemTrayIcon(this);  // its icon with the window's, below
  tray_->setObjectName("TrayIcon");
  tray_->setToolTip(QCoreApplication::translate("Form1", "トワリの設定"));

  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");

  pacer_ = new DisplayPacer(
      this, *services_.wm, [this](const std::string& text) { Text4->setText(Q(text)); },
      [this](const std::string& caption) {
        // Qt reads "[*]" in a title as the place of its modified mark, and
        // "[*][*]" as one "[*]": doubled, the caption shows exactly what was typed.
        setWindowTitle(Q(caption).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
        SendCaptionWhole();
        // Known to the window services as it is: not read back at the next step.
        if (windowHandle()) services_.wm->OwnWindowTitle(OwnHandle(), caption);
      });
  // What is typed into the position box edits what the reader is at.
  Text4->installEventFilter(this);

  // For screen readers, names from the labels; a check box's label clicks
  // it; the position box steps by the arrow keys and the wheel, and the
  // scroll bar keeps its own value, as for any other change of the box.
  NameControls(client);
  ClickThrough(client->findChild<QLabel*>("Label3"), Check2);
  ClickThrough(client->findChild<QLabel*>("Label2"), Check1);
  StepOnArrowsAndWheel(Text4, [this](int delta) {
    if (delta < 0) reader_.PreviousLine();
    else reader_.NextLine();
  });
}

void Form1::Connect() {
  connect(Text4, &QLineEdit::textEdited, this, &Form1::Text4_Change);
  connect(VScroll1, &QScrollBar::valueChanged, this, &Form1::VScroll1_Change);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
  connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
  connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
  connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
  connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
  connect(Check1, &QCheckBox::clicked, this, &Form1::Check1_Click);
  connect(Check2, &QCheckBox::clicked, this, &Form1::Check2_Click);
  connect(Text5, &QLineEdit::textEdited, this, &Form1::Text5_Change);
  connect(Timer2, &QTimer::timeout, this, &Form1::Timer2_Timer);
  // Every move of the selection runs it, by the keyboard, a click or a drag
  // across the rows; so does a click on the row already selected. A press
  // that moved the selection has run it already: its click does not again.
  // Refilling the list moves nothing (ShowWindowList).
  connect(List1, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    chosen_in_this_press_ = QGuiApplication::mouseButtons() != Qt::NoButton;
    List1_Click();
  });
  connect(List1, &QListWidget::itemClicked, this, [this] {
    if (!chosen_in_this_press_) List1_Click();
    chosen_in_this_press_ = false;
  });
  List1->viewport()->installEventFilter(this);
  connect(mnuOpen, &QAction::triggered, this, &Form1::mnuOpen_Click);
  connect(mnuEnd, &QAction::triggered, this, &Form1::mnuEnd_Click);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    switch (r) {
      case QSystemTrayIcon::Context: Form_MouseMove(WM_RBUTTONDOWN); break;
      case QSystemTrayIcon::Trigger: Form_MouseMove(WM_LBUTTONUP); break;
      case QSystemTrayIcon::DoubleClick: Form_MouseMove(WM_LBUTTONDBLCLK); break;
      case QSystemTrayIcon::MiddleClick: Form_MouseMove(WM_MBUTTONUP); break;
      case QSystemTrayIcon::Unknown: break;
    }
  });
}

WindowHandle Form1::OwnHandle() const {
  QWindow* w = windowHandle();
  return w ? static_cast<WindowHandle>(w->winId()) : static_cast<WindowHandle>(winId());
}

// ---- start and end ----

void Form1::Form_Load() {
  reader_.FillWindowList();
  SavedWidth = static_cast<float>(width() * kTwipsPerPixel);
  SavedHeight = static_cast<int>(height() * kTwipsPerPixel + 0.5);
  reader_.list_1();
  menuBar()->hide();
  Text3->setAcceptDrops(true);
}

void Form1::ShowWaylandNote() {
  setWindowTitle(QCoreApplication::translate("Form1", kWaylandNote));
  // The caption's note goes with the first step: the list says it for good.
  list_note_ = QCoreApplication::translate("Form1", kWaylandNote);
  List1->setToolTip(list_note_);
  centralWidget()->findChild<QLabel*>("Label4")->setToolTip(list_note_);
  ShowWhenEmpty(List1, list_note_);
}

void Form1::ShowNativeWaylandNote() {
  list_note_ = QCoreApplication::translate("Form1", kNativeWaylandNote);
  List1->setToolTip(list_note_);
  centralWidget()->findChild<QLabel*>("Label4")->setToolTip(list_note_);
  ShowWhenEmpty(List1, list_note_);
  Check1->setEnabled(false);
  Check1->setToolTip(QCoreApplication::translate("Form1", kNativeWaylandOnTopNote));
  auto* label2 = centralWidget()->findChild<QLabel*>("Label2");
  label2->setToolTip(Check1->toolTip());
  label2->setEnabled(false);
}

void Form1::LoadAtStart(const QStringList& files) {
  QStringList paths;
  for (const QString& f : files) paths << QDir::toNativeSeparators(QFileInfo(f).absoluteFilePath());
  Text3_OLEDragDrop(paths);
}

LoadResult Form1::OpenFileAt(const QString& file, std::optional<int> line) {
  const QString path = file == QLatin1String("-")
                           ? file
                           : QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
  if (line) return reader_.OpenFile(S(path), line);
  return reader_.Text3_OLEDragDrop({S(path)});
}

void Form1::StartReading(const QStringList& files, std::optional<int> line, StartReport report) {
  // Loads run beside the event loop: the outcome is known when one ends.
  start_report_ = std::move(report);
  start_line_ = line;
  start_named_ = !files.isEmpty();
  bool loading = false;
  if (!files.isEmpty()) {
    loading = true;
    const LoadResult result = OpenFileAt(files.front(), line);
    if (!loader_->Running()) StartLoadEnded(result);
  } else if (keeper_->settings().resume) {
    // The file read last, where it was left, when it is still there.
    const ProgressEntry* last = keeper_->progress().Latest();
    if (last && QFileInfo(Q(last->file.path)).isFile()) {
      loading = true;
      const LoadResult result = reader_.OpenFile(last->file.path, line);
      if (!loader_->Running()) StartLoadEnded(result);
    }
  }
  if (!loading) StartLoadEnded(LoadResult{LoadError::Cancelled, {}});
  if (!keeper_->settings().resume) return;
  // The rest of what the last run left, as it was saved: putting one part
  // back must not record the others before they are back.
  const Settings saved = keeper_->settings();
  // Only the box's text: auto-advance stays off until its box is ticked.
  if (saved.interval != Text5->text()) {
    Text5->setText(saved.interval);
    reader_.RestoreIntervalText(S(saved.interval));
  }
  if (saved.on_top) Check1->setChecked(true);  // applied when the window is mapped
  // The client area's corner, where the window manager leaves it: moving the
  // frame there would shift the window by the frame at every start.
  if (saved.place) {
    if (const auto at = PlaceOnScreen(this, *saved.place)) setGeometry(QRect(*at, size()));
  }
}

void Form1::StartLoadEnded(const LoadResult& result) {
  if (!start_report_) return;
  StartOutcome outcome;
  // Cancelled stands for "nothing was loaded": no file, or the user's stop.
  if (start_named_ && result.error != LoadError::Cancelled) outcome.error = result.error;
  outcome.line_taken = start_line_ && result.ok();
  const StartReport report = std::move(start_report_);
  start_report_ = nullptr;
  report(outcome);
}

void Form1::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  Timer2->stop();
  pacer_->Stop();
  reader_.RestoreOnExit();
  tray_->hide();
  key_report_->ReleaseAll();
  keeper_->SaveAtEnd();
}

void Form1::closeEvent(QCloseEvent* event) {
  Form_Unload();
  event->accept();
  QCoreApplication::quit();
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt names an untitled window after the program; the caption stays empty
  // until the first display step.
  if (!shown_ && windowTitle().isEmpty()) services_.wm->SetWindowTextA(OwnHandle(), "");
  // What waits for the window to be mapped hears of it.
  if (!when_exposed_.empty()) {
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
  }
  // On top from the last run: asked for once the window is mapped.
  if (!shown_ && Check1->isChecked()) {
    restate_when_exposed_ = true;
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
  }
  if (shown_ && !event->spontaneous()) {
    // Shown again after tray mode. The window manager forgot the states we
    // asked it for when the window was withdrawn: on top, no taskbar button.
    // They go onto the window before Qt maps it, so that no taskbar lists it
    // even for a moment, and once more when it is mapped: Qt writes states
    // of its own at the map, over another connection, and may overtake ours.
    ApplyWindowStates();
    restate_when_exposed_ = true;
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
  }
  shown_ = true;
}

void Form1::ApplyWindowStates() {
  services_.wm->SetTaskbarButton(OwnHandle(), false);
  Check1_Click();
}

void Form1::Command2_Click() { close(); }

// ---- window size ----

void Form1::Command4_Click() {
  QMargins frame;
  if (QWindow* w = windowHandle()) frame = w->frameMargins();
  // Height first, then width, each as an outer size.
  setFixedSize(width(), std::max(1, Px(kCompactHeight) - frame.top() - frame.bottom()));
  setFixedSize(std::max(1, Px(kCompactWidth) - frame.left() - frame.right()), height());
}

void Form1::Command3_Click() {
  setFixedSize(static_cast<int>(SavedWidth / kTwipsPerPixel + 0.5), height());
  setFixedSize(width(), static_cast<int>(SavedHeight / kTwipsPerPixel + 0.5));
}

void Form1::Check1_Click() {
  services_.wm->SetWindowPos(OwnHandle(), Check1->isChecked() ? kHwndTopmost : kHwndNotopmost,
                             kSwpShowWindow);
  RememberWindowState();
}

// ---- reader controls ----

void Form1::Text4_Change() {
  reader_.Text4_Change(S(Text4->text()));
  if (toc_box_) toc_box_->PositionChanged();
}
void Form1::VScroll1_Change() { reader_.VScroll1_Change(VScroll1->value()); }
void Form1::Command5_Click() { reader_.Command5_Click(); }
void Form1::Command6_Click() { reader_.Command6_Click(); }

void Form1::List1_Click() {
  reader_.List1_Click(List1->currentRow());
  ShowTitlesOfSelection();
}

void Form1::ShowTitlesOfSelection() {
  Text1->setText(Q(reader_.state().restore_title));
  Text2->setText(Q(reader_.state().target_title));
}

void Form1::Text3_OLEDragDrop(const QStringList& files) {
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(S(f));
  reader_.Text3_OLEDragDrop(paths);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Text4) {
    // An edit starts from the position the reader is at, not from the one
    // last shown.
    switch (event->type()) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::Drop:
        if (pacer_->Held()) pacer_->ShowNow();
        break;
      case QEvent::ToolTip:
        // Rich text, so that a long line wraps and "<" in it stays a character.
        Text4->setToolTip(PositionTip().isEmpty() ? QString() : Qt::convertFromPlainText(PositionTip()));
        break;
      default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
  }
  if (watched == Command8 && event->type() == QEvent::ToolTip) {
    const QString tip = QSystemTrayIcon::isSystemTrayAvailable()
                            ? QString::fromUtf8(ControlRow(kForm1Controls, "Command8").tooltip)
                            : NoTrayText();
    if (Command8->toolTip() != tip) Command8->setToolTip(tip);
    return QMainWindow::eventFilter(watched, event);
  }
  if (watched == List1->viewport()) {
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
      chosen_in_this_press_ = false;
    }
    return QMainWindow::eventFilter(watched, event);
  }
  if (watched == windowHandle() && watched) {
    if (event->type() == QEvent::Expose && windowHandle()->isExposed()) {
      if (restate_when_exposed_) {
        restate_when_exposed_ = false;
        ApplyWindowStates();
      }
      // Mapped, so its frame is known: what waited for it can be placed.
      // Later, for the window manager's reparenting to be seen first.
      if (!when_exposed_.empty()) {
        auto waiting = std::move(when_exposed_);
        when_exposed_.clear();
        QTimer::singleShot(0, this, [waiting] {
          for (const auto& f : waiting) f();
        });
      }
    }
    return QMainWindow::eventFilter(watched, event);
  }
  if (watched != Text3) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Only a file list is taken; dragged text never lands in the box.
      if (DroppedFiles(drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else {
        drag->acceptProposedAction();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      QStringList files = DroppedFiles(drop->mimeData());
      if (!files.isEmpty()) {
        drop->acceptProposedAction();
        Text3_OLEDragDrop(files);
      } else {
        drop->ignore();
      }
      return true;
    }
    default:
      return QMainWindow::eventFilter(watched, event);
  }
}

// ---- auto-advance ----

void Form1::Check2_Click() { reader_.Check2_Click(Check2->isChecked() ? 1 : 0); }
void Form1::Text5_Change() {
  reader_.Text5_Change(S(Text5->text()));
  RememberWindowState();
}
void Form1::Timer2_Timer() {
  pacer_->Tick(Timer2->interval(), [this] { reader_.Timer2_Timer(); });
}

// With TOWARI_TRACE_TIMER set, each arming of the auto-advance timer is
// printed as "timer <ms>", so that a test outside can tell a timer that is
// off from one that has not fired yet.
static void TraceTimer(int interval_ms) {
  static const bool on = qEnvironmentVariableIsSet("TOWARI_TRACE_TIMER");
  if (!on) return;
  std::printf("timer %d\n", std::max(0, interval_ms));
  std::fflush(stdout);
}

void Form1::Arm(int interval_ms) {
  TraceTimer(interval_ms);
  // A QTimer of 0 ms would fire all the time; here 0 means never.
  if (interval_ms <= 0) {
    Timer2->stop();
  } else {
    Timer2->start(interval_ms);
  }
  pacer_->Armed(interval_ms);
}

// ---- tray ----

void Form1::Command8_Click() {
  // With no notification area the icon could not be shown, and a hidden
  // window with no icon could only be killed: stay in view instead, and say why.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    SayNoTray();
    return;
  }
  hide();
  menuBar()->hide();
  tray_->show();
}

void Form1::Form_MouseMove(int code) {
  if (code != WM_RBUTTONDOWN) return;
  services_.wm->SetForegroundWindow(OwnHandle());
  QCoreApplication::processEvents();
  mnuMain_->popup(QCursor::pos());
}

void Form1::mnuOpen_Click() {
  if (isVisible()) {  // iconic windows too
    BringBack();
    return;
  }
  // Modal to its own family of windows. Modal to the whole application, it
  // would also shut out the tray icon, which is a window of its own here:
  // its menu and tooltip would be dead while the window is shown.
  setWindowModality(Qt::WindowModal);
  show();
}

void Form1::BringBack() {
  if (unloaded_) return;
  if (!isVisible()) mnuOpen_Click();  // from the tray, or hidden with the line
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
  services_.wm->SetForegroundWindow(OwnHandle());
}

void Form1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && say_no_tray_when_active_) {
    say_no_tray_when_active_ = false;
    QTimer::singleShot(0, this, &Form1::SayNoTray);
    return;
  }
  if (event->type() != QEvent::WindowStateChange || !isMinimized() || unloaded_) return;
  // The window asks for no minimise box, but some window managers draw one
  // anyway (openbox), and any program can iconify any window. Having no
  // taskbar button, an iconic window could not be found again: the tray
  // holds it, as after 「-」, or where there is no tray it comes back at
  // once and says why.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->show();
    return;
  }
  say_no_tray_when_active_ = true;  // once it is back: its coming up would hide a tooltip
  QTimer::singleShot(0, this, &Form1::BringBack);
}

QString NoTrayText() {
  return QCoreApplication::translate(
      "Form1", "通知領域（タスクトレイ）が見つからないため、ウィンドウを隠せません。");
}

void Form1::SayNoTray() {
  const QString text = NoTrayText();
  QToolTip::showText(Command8->mapToGlobal(QPoint(0, Command8->height())), text, Command8);
  // Named after what it says, for tools that read window names.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QTipLabel") && w->isVisible()) w->setWindowTitle(text);
  }
}

void Form1::mnuEnd_Click() { close(); }

// ---- about ----

void Form1::Command7_Click() {
  frmAbout about(*services_.registry, *services_.sysinfo, this);
  about.exec();
}

// ---- what the core shows ----

void Form1::ShowMainCaption(const std::string& caption) { pacer_->Caption(caption); }
void Form1::ShowPositionText(const std::string& text) {
  pacer_->Position(text);
  if (toc_box_) toc_box_->PositionChanged();
}

void Form1::ShowChapters() {
  if (toc_box_) toc_box_->ChaptersChanged();
}

void Form1::ShowPathText(const std::string& path) {
  Text3->setText(Q(path));
  Text3->setToolTip({});
  if (file_watch_) file_watch_->Watch(Q(path));
}

void Form1::ShowLoadFailure(const std::string& path, LoadError error) {
  Text3->setToolTip(LoadFailureText(Q(path), error));
}

void Form1::ShowLineWritten(bool written) {
  const QString tip = written ? list_note_ : WriteFailureText(Q(reader_.state().target_title));
  if (List1->toolTip() != tip) List1->setToolTip(tip);
}

void Form1::ShowWindowList(const std::vector<std::string>& titles) {
  QStringList items;
  for (const auto& t : titles) items << Q(t);
  const QSignalBlocker quiet(List1);  // refilling is not a selection
  List1->clear();
  List1->addItems(items);
  List1->update();
}

void Form1::EnableIntervalBox(bool enabled) { Text5->setEnabled(enabled); }

void Form1::ShowAutoAdvance(bool on) { Check2->setChecked(on); }

void Form1::ShowHidden(bool hidden) {
  if (pacer_->Held()) pacer_->ShowNow();
  if (hidden) {
    // Every window of ours goes out of sight with the line: the main window
    // (unless the tray already holds it), the find and settings boxes, a
    // dialog that is open.
    hidden_windows_.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      const Qt::WindowType type = w->windowType();
      if (!w->isVisible() || type == Qt::Popup || type == Qt::ToolTip) continue;
      hidden_windows_.emplace_back(w);
    }
    for (const QPointer<QWidget>& w : hidden_windows_) w->hide();
    return;
  }
  for (const QPointer<QWidget>& w : hidden_windows_) {
    if (w) w->show();
  }
  // Iconic when it went, it comes back in view: it has no taskbar button.
  if (isVisible() && isMinimized()) BringBack();
  hidden_windows_.clear();
}

// ---- reading from any window ----

void Form1::BuildReadingExtras() {
  keeper_ = new SettingsKeeper(this, services_.settings,
                               [this](std::function<void()> f) { WhenExposed(std::move(f)); });
  reader_.SetReadingObserver(&keeper_->resume());
  if (keeper_->settings().line_columns != kWrapColumns) {
    reader_.SetLineWidth(keeper_->settings().line_columns);
  }
  services_.store->SetCleanAozora(keeper_->settings().plain_aozora);
  file_watch_ = new FileWatch(
      this, [this] { reader_.ReloadKeepingPlace(); },
      [this](bool gone) {
        Text3->setToolTip(gone ? QCoreApplication::translate(
                                     "Form1", "ファイルがなくなりました。読み込んだテキストはそのまま読めます。")
                               : QString());
      });

  // The main window's context menu and its keys; the controls keep theirs.
  context_menu_ = new QMenu(this);
  context_menu_->setObjectName("ContextMenu");
  auto add = [this](const QString& text, const QKeySequence& keys, const char* name, auto slot) {
    QAction* a = context_menu_->addAction(text);
    a->setObjectName(name);
    if (!keys.isEmpty()) {
      a->setShortcut(keys);
      a->setShortcutContext(Qt::WindowShortcut);
      addAction(a);
    }
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add(QCoreApplication::translate("Form1", "検索..."), QKeySequence(Qt::CTRL | Qt::Key_F), "mnuFind",
      &Form1::OpenFindBox);
  add(QCoreApplication::translate("Form1", "次を検索"), QKeySequence(Qt::Key_F3), "mnuFindNext", &Form1::FindNext);
  add(QCoreApplication::translate("Form1", "前を検索"), QKeySequence(Qt::SHIFT | Qt::Key_F3), "mnuFindPrevious",
      &Form1::FindPrevious);
  context_menu_->addSeparator();
  add(QCoreApplication::translate("Form1", "目次..."), QKeySequence(Qt::CTRL | Qt::Key_T), "mnuToc", &Form1::OpenToc);
  add(QCoreApplication::translate("Form1", "次の章"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), "mnuNextChapter",
      [this] { reader_.NextChapter(); });
  add(QCoreApplication::translate("Form1", "前の章"), QKeySequence(Qt::CTRL | Qt::Key_PageUp), "mnuPreviousChapter",
      [this] { reader_.PreviousChapter(); });
  recent_menu_ = new RecentMenu(context_menu_, keeper_->resume(), reader_, *services_.store);
  context_menu_->addSeparator();
  add(QCoreApplication::translate("Form1", "読み方とキーの設定..."), {}, "mnuSettings", &Form1::OpenSettings);
  QWidget* client = centralWidget();
  client->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(client, &QWidget::customContextMenuRequested, this,
          [this, client](const QPoint& at) { context_menu_->popup(client->mapToGlobal(at)); });

  key_report_ = new KeyReport(
      this, *services_.keys, keeper_->settings(),
      [this](KeyAction a, bool repeat) { reader_.OnGlobalKey(a, repeat); },
      [this] { OpenSettings(); }, [this](std::function<void()> f) { WhenExposed(std::move(f)); });
  key_report_->ApplyKeys();
}

void Form1::WhenExposed(std::function<void()> f) {
  QWindow* w = windowHandle();
  if (w && w->isExposed()) {
    QTimer::singleShot(0, this, std::move(f));
    return;
  }
  when_exposed_.push_back(std::move(f));
  if (w) w->installEventFilter(this);
}

void Form1::ReportSettingsKeptAside(const QStringList& names) {
  if (names.isEmpty()) return;
  // Once the main window is up, beside it.
  if (!windowHandle() || !windowHandle()->isExposed()) {
    WhenExposed([this, names] { ReportSettingsKeptAside(names); });
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Information, QCoreApplication::translate("Form1", "トワリ: 設定ファイル"),
                              QCoreApplication::translate(
                                  "Form1", "設定ファイルを読み取れなかったため、既定の設定で始めました。"),
                              QMessageBox::Close, this);
  box->setObjectName("SettingsKeptAsideBox");
  box->setInformativeText(
      QCoreApplication::translate("Form1", "読み取れなかったファイルは次の名前で残してあります:\n%1")
                              .arg(names.join(QLatin1Char('\n'))));
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->button(QMessageBox::Close)->setText(QCoreApplication::translate("Form1", "閉じる"));
  PlaceBeside(box, this);
  box->show();
}

void Form1::OpenFindBox() {
  if (!find_box_) {
    find_box_ = new FindBox(this, [this](const FindQuery& q, FindDirection d) { return reader_.Find(q, d); });
    PlaceBeside(find_box_, this);
  }
  find_box_->Open();
}

void Form1::OpenToc() {
  if (!toc_box_) {
    toc_box_ = new TocBox(
        this,
        {[this]() -> const BookIndex& { return reader_.Book(); }, [this] { return reader_.ShownLine(); },
         [this] { return services_.store->GetLineCount(); }},
        [this](int line) { reader_.GoToLine(line); });
    // A tall list: at the main window's side before below or above it.
    PlaceBeside(toc_box_, this, {{Side::kRight, Side::kLeft, Side::kBelow, Side::kAbove}, TocBox::kSmallest});
  }
  toc_box_->Open();
}

QString Form1::PositionTip() const {
  const auto line = reader_.ShownLine();
  TextNavigation* nav = services_.store->Navigation();
  if (!line || !nav || reader_.state().path_text.empty()) return {};
  const QString where = TocBox::WhereText(reader_.Book(), line, services_.store->GetLineCount());
  QString text = QString::fromUtf8(nav->LineView(*line));
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return where + QLatin1Char('\n') + text;
}

void Form1::FindNext() {
  if (!find_box_ || find_box_->Query().text.empty()) return OpenFindBox();
  find_box_->FindNext();
}

void Form1::FindPrevious() {
  if (!find_box_ || find_box_->Query().text.empty()) return OpenFindBox();
  find_box_->FindPrevious();
}

void Form1::OpenSettings() {
  if (!settings_dialog_) {
    settings_dialog_ = new SettingsDialog(
        this, keeper_->settings(), [this](const Settings& s) { ApplySettings(s); },
        [this](bool editing) { key_report_->EditingKeys(editing); });
    PlaceBeside(settings_dialog_, this);
    key_report_->ShowIn(settings_dialog_);
  }
  settings_dialog_->Open();
}

void Form1::ApplySettings(const Settings& next) {
  const Settings before = keeper_->TakeEdited(next);
  const Settings& now = keeper_->settings();
  if (now.resume && !before.resume) {
    reader_.RecordPosition();
    RememberWindowState();
  }
  if (now.line_columns != before.line_columns) reader_.SetLineWidth(now.line_columns);
  if (now.plain_aozora != before.plain_aozora) {
    services_.store->SetCleanAozora(now.plain_aozora);
    reader_.ReloadKeepingPlace();
  }
  if (now.global_keys != before.global_keys || now.keys != before.keys) key_report_->ApplyKeys();
  keeper_->SaveNow();
}

void Form1::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (shown_ && isVisible()) RememberWindowState();
}

void Form1::RememberWindowState() {
  if (!keeper_ || !Text5) return;
  WindowState state{Text5->text(), Check1->isChecked(), std::nullopt};
  if (shown_ && isVisible()) state.place = geometry().topLeft();
  keeper_->RememberWindowState(state);
}

const Settings& Form1::currentSettings() const { return keeper_->settings(); }
QMessageBox* Form1::keyProblemBox() const { return key_report_->box(); }

}  // namespace towari::shell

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
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWindow>

#include "about.h"
#include "layout.h"

// The resources live in this static library; a reference keeps them linked.
static void InitResources() { Q_INIT_RESOURCE(towari); }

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
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(Q(settings.Filter));
    dialog.setDefaultSuffix(Q(settings.DefaultExt));
    // Qt's dialog has no read-only box to hide; the other flag is its style.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    return S(QDir::toNativeSeparators(dialog.selectedFiles().front()));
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

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QString LoadFailureText(const QString& path, LoadError error) {
  QString why;
  switch (error) {
    case LoadError::None: return {};
    case LoadError::NotFound: why = QStringLiteral("ファイルが見つかりません。"); break;
    case LoadError::AccessDenied: why = QStringLiteral("ファイルを読む権限がありません。"); break;
    case LoadError::IsDirectory: why = QStringLiteral("フォルダーは読み込めません。"); break;
    case LoadError::NotText: why = QStringLiteral("テキストファイルではありません。"); break;
    case LoadError::TooLarge: why = QStringLiteral("ファイルが大きすぎます。"); break;
    case LoadError::ReadFailed: why = QStringLiteral("ファイルを読み取れませんでした。"); break;
  }
  return QStringLiteral("「%1」を読み込めませんでした: %2").arg(path, why);
}

QString WriteFailureText(const QString& target_title) {
  return QStringLiteral("「%1」のタイトルを書き換えられませんでした: "
                        "応答がないか、より高い権限で動いています。")
      .arg(target_title);
}

Form1::Form1(const Form1Services& services)
    : services_(services), reader_(*services.wm, *services.store, *this) {
  InitResources();
  setObjectName("Form1");
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(ProgramIcon());
  setAttribute(Qt::WA_DeleteOnClose, false);

  if (!services_.chooser) {
    dialog_chooser_ = std::make_unique<DialogFileChooser>(this);
    services_.chooser = dialog_chooser_.get();
  }
  reader_.SetFileChooser(services_.chooser);

  BuildControls();
  Connect();
  reader_.SetTickSource(this);

  // The menu bar is shown until Form_Load hides it; the client area's height
  // is measured with it, so hiding it leaves more room below.
  const int menu_height = menuBar()->sizeHint().height();
  setFixedSize(Px(kForm1ClientWidth), Px(kForm1ClientHeight) + menu_height);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  services_.wm->SetTaskbarButton(OwnHandle(), false);
  Form_Load();
}

Form1::~Form1() = default;

void Form1::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName("client");
  setCentralWidget(client);

  Frame1 = new QGroupBox(client);
  Text4 = new QLineEdit(client);
  VScroll1 = new QScrollBar(Qt::Vertical, client);
  Command3 = new QPushButton(client);
  Command8 = new QPushButton(client);
  Command7 = new QPushButton(client);
  auto* label1 = new QLabel(client);
  Text3 = new QLineEdit(client);
  Command5 = new QPushButton(client);
  auto* label4 = new QLabel(client);
  Command6 = new QPushButton(client);
  List1 = new QListWidget(client);
  Check2 = new QCheckBox(Frame1);
  auto* label3 = new QLabel(Frame1);
  Text5 = new QLineEdit(Frame1);
  auto* label5 = new QLabel(Frame1);
  Check1 = new QCheckBox(Frame1);
  auto* label2 = new QLabel(Frame1);
  Command4 = new QPushButton(client);
  Text2 = new QLineEdit(client);
  Text1 = new QLineEdit(client);
  Command2 = new QPushButton(client);

  const std::pair<QWidget*, const char*> names[] = {
      {Text4, "Text4"},   {VScroll1, "VScroll1"}, {Command3, "Command3"}, {Command8, "Command8"},
      {Command7, "Command7"}, {label1, "Label1"}, {Text3, "Text3"},     {Command5, "Command5"},
      {label4, "Label4"}, {Command6, "Command6"}, {List1, "List1"},     {Frame1, "Frame1"},
      {Check2, "Check2"}, {label3, "Label3"},     {Text5, "Text5"},     {label5, "Label5"},
      {Check1, "Check1"}, {label2, "Label2"},     {Command4, "Command4"}, {Text2, "Text2"},
      {Text1, "Text1"},   {Command2, "Command2"},
  };
  for (auto [w, name] : names) w->setObjectName(name);

  for (const ControlSpec& c : kForm1Controls) {
    auto* w = findChild<QWidget*>(c.name);
    w->setGeometry(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
    if (c.tooltip) w->setToolTip(QString::fromUtf8(c.tooltip));
    if (!c.text) continue;
    const QString text = QString::fromUtf8(c.text);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
  }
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

  mnuMain_ = menuBar()->addMenu(QStringLiteral("メニュー"));
  mnuMain_->setObjectName("mnuMain");
  mnuOpen = mnuMain_->addAction(QStringLiteral("設定"));
  mnuOpen->setObjectName("mnuOpen");
  mnuEnd = mnuMain_->addAction(QStringLiteral("終了"));
  mnuEnd->setObjectName("mnuEnd");

  tray_ = new QSystemTrayIcon(ProgramIcon(), this);
  tray_->setObjectName("TrayIcon");
  tray_->setToolTip(QStringLiteral("トワリの設定"));

  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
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
  // The window services hear about other programs' windows while we sit idle.
  if (const int fd = services_.wm->NoticeDescriptor(); fd >= 0) {
    auto* notices = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notices, &QSocketNotifier::activated, this, [this, notices, fd] {
      services_.wm->ReadNotices();
      // A broken connection would stay readable for ever.
      if (services_.wm->NoticeDescriptor() != fd) notices->setEnabled(false);
    });
  }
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
  setWindowTitle(QString::fromUtf8(kWaylandNote));
  list_note_ = QString::fromUtf8(kWaylandNote);
  List1->setToolTip(list_note_);
}

void Form1::LoadAtStart(const QStringList& files) {
  QStringList paths;
  for (const QString& f : files) paths << QDir::toNativeSeparators(QFileInfo(f).absoluteFilePath());
  Text3_OLEDragDrop(paths);
}

void Form1::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  Timer2->stop();
  reader_.RestoreOnExit();
  tray_->hide();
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
  services_.wm->SetWindowPos(OwnHandle(), Check1->isChecked() ? HWND_TOPMOST : HWND_NOTOPMOST, 0,
                             0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

// ---- reader controls ----

void Form1::Text4_Change() { reader_.Text4_Change(S(Text4->text())); }
void Form1::VScroll1_Change() { reader_.VScroll1_Change(VScroll1->value()); }
void Form1::Command5_Click() { reader_.Command5_Click(); }
void Form1::Command6_Click() { reader_.Command6_Click(); }

void Form1::List1_Click() {
  reader_.List1_Click(List1->currentRow());
  ShowTitlesOfSelection();
}

void Form1::ShowTitlesOfSelection() {
  Text1->setText(Q(reader_.state().restoreTitle));
  Text2->setText(Q(reader_.state().targetTitle));
}

void Form1::Text3_OLEDragDrop(const QStringList& files) {
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(S(f));
  reader_.Text3_OLEDragDrop(paths);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == List1->viewport()) {
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
      chosen_in_this_press_ = false;
    }
    return QMainWindow::eventFilter(watched, event);
  }
  if (watched == windowHandle() && watched) {
    if (event->type() == QEvent::Expose && restate_when_exposed_ && windowHandle()->isExposed()) {
      restate_when_exposed_ = false;
      ApplyWindowStates();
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
void Form1::Text5_Change() { reader_.Text5_Change(S(Text5->text())); }
void Form1::Timer2_Timer() { reader_.Timer2_Timer(); }

void Form1::Arm(int interval_ms) {
  // A QTimer of 0 ms would fire all the time; here 0 means never.
  if (interval_ms <= 0) {
    Timer2->stop();
  } else {
    Timer2->start(interval_ms);
  }
}

// ---- tray ----

void Form1::Command8_Click() {
  // With no notification area the icon could not be shown, and a hidden
  // window with no icon could only be killed: stay in view instead.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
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
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  setWindowModality(Qt::ApplicationModal);
  show();
}

void Form1::mnuEnd_Click() { close(); }

// ---- about ----

void Form1::Command7_Click() {
  frmAbout about(*services_.registry, *services_.sysinfo, this);
  about.exec();
}

// ---- what the core shows ----

void Form1::ShowMainCaption(const std::string& caption) {
  // Qt reads "[*]" in a title as the place of its modified mark, and "[*][*]"
  // as one "[*]": doubled, the caption shows exactly what was typed.
  setWindowTitle(Q(caption).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
  // Known to the window services as it is: not read back at the next step.
  if (windowHandle()) services_.wm->OwnWindowTitle(OwnHandle(), caption);
}
void Form1::ShowPositionText(const std::string& text) { Text4->setText(Q(text)); }

void Form1::ShowPathText(const std::string& path) {
  Text3->setText(Q(path));
  Text3->setToolTip({});
}

void Form1::ShowLoadFailure(const std::string& path, LoadError error) {
  Text3->setToolTip(LoadFailureText(Q(path), error));
}

void Form1::ShowLineWritten(bool written) {
  const QString tip = written ? list_note_ : WriteFailureText(Q(reader_.state().targetTitle));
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

}  // namespace towari::shell

// accessible.cpp: accessible names of the main window's controls, clicks on
// the check boxes' labels, and line steps in the position box.
#include "accessible.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace towari::shell {
namespace {

struct AccessibleRow {
  const char* control;
  const char* label;        // the label whose text names it; nullptr: `name`
  const char* name;         // nullptr: the label's text, else the control's own
  const char* description;  // nullptr: the tooltip, which Qt offers instead
  bool tooltip_first = false;  // while a tooltip is set, it is the description
};

// Text3 and List1 say in their tooltips why a file or a window did not take,
// and under Wayland what can be reached, and Check1 why it cannot be used
// there: while they do, that is their description; else one of their own.
constexpr AccessibleRow kAccessible[] = {
    {"Text4", nullptr, QT_TRANSLATE_NOOP("accessible", "行番号"),
     QT_TRANSLATE_NOOP("accessible", "表示する行の番号。上下の矢印キーとマウスのホイールで一行ずつ進みます。")},
    {"VScroll1", nullptr, QT_TRANSLATE_NOOP("accessible", "行番号のスクロールバー"),
     QT_TRANSLATE_NOOP("accessible", "動かすと、その値の行を表示します。")},
    {"Command3", nullptr, QT_TRANSLATE_NOOP("accessible", "元の大きさに戻す"),
     QT_TRANSLATE_NOOP("accessible", "縮小表示から元の大きさに戻します。")},
    {"Command8", nullptr, QT_TRANSLATE_NOOP("accessible", "タスクトレイ"),
     QT_TRANSLATE_NOOP("accessible", "ウィンドウを隠して、通知領域のアイコンにします。")},
    {"Command7", nullptr, "About", QT_TRANSLATE_NOOP("accessible", "トワリについて")},
    {"Text3", "Label1", nullptr,
     QT_TRANSLATE_NOOP("accessible", "読み込んだファイル。ファイルをここにドロップしても読み込めます。"), true},
    {"Command5", nullptr, QT_TRANSLATE_NOOP("accessible", "参照"),
     QT_TRANSLATE_NOOP("accessible", "読み込むファイルを選びます。")},
    {"Command6", nullptr, QT_TRANSLATE_NOOP("accessible", "更新"), QT_TRANSLATE_NOOP("accessible", "下のリストの更新")},
    {"List1", "Label4", nullptr,
     QT_TRANSLATE_NOOP("accessible", "選んだウィンドウのタイトルに、ファイルを一行ずつ表示します。"), true},
    {"Frame1", nullptr, QT_TRANSLATE_NOOP("accessible", "オプション"), nullptr},
    {"Check2", "Label3", nullptr, QT_TRANSLATE_NOOP("accessible", "決めた秒数ごとに次の行を表示します。")},
    {"Text5", nullptr, QT_TRANSLATE_NOOP("accessible", "自動スクロールの間隔（秒）"),
     QT_TRANSLATE_NOOP("accessible", "自動スクロール機能で次の行までの秒数。")},
    {"Check1", "Label2", nullptr,
     QT_TRANSLATE_NOOP("accessible", "このウィンドウをいつも他のウィンドウより手前に表示します。"), true},
    {"Command4", nullptr, QT_TRANSLATE_NOOP("accessible", "縮小表示"),
     QT_TRANSLATE_NOOP("accessible", "ウィンドウを行番号の欄だけの大きさにします。")},
};

// A label's words, without the spaces that pad it out in the layout.
QString Words(const QString& text) { return text.trimmed(); }

class ClickFilter final : public QObject {
 public:
  ClickFilter(QLabel* label, QAbstractButton* box) : QObject(label), box_(box) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* label = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        if (pressed_) return true;
        break;
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressed_) break;
        pressed_ = false;
        // Let go outside the label: no click, as on a button.
        if (label->rect().contains(mouse->position().toPoint())) box_->click();
        return true;
      }
      default:
        break;
    }
    return false;
  }

 private:
  QAbstractButton* box_;
  bool pressed_ = false;
};

// Keeps a control's description to its tooltip while it has one.
class TooltipDescription final : public QObject {
 public:
  TooltipDescription(QWidget* w, QString own) : QObject(w), own_(std::move(own)) { Update(w); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTipChange) Update(static_cast<QWidget*>(watched));
    return false;
  }

 private:
  void Update(QWidget* w) {
    w->setAccessibleDescription(w->toolTip().isEmpty() ? own_ : w->toolTip());
  }
  QString own_;
};

class StepFilter final : public QObject {
 public:
  StepFilter(QLineEdit* box, std::function<void(int)> step)
      : QObject(box), step_(std::move(step)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() & ~Qt::KeypadModifier) return false;
      if (key->key() == Qt::Key_Up) return step_(-1), true;
      if (key->key() == Qt::Key_Down) return step_(1), true;
      return false;
    }
    if (event->type() == QEvent::Wheel) {
      // A notch is 120; a touchpad sends it in parts, which add up.
      wheel_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
      for (; wheel_ >= 120; wheel_ -= 120) step_(-1);
      for (; wheel_ <= -120; wheel_ += 120) step_(1);
      return true;
    }
    return false;
  }

 private:
  std::function<void(int)> step_;
  int wheel_ = 0;
};

// Puts the cursors to rest a while after the last input, and wakes them at
// the next. Qt's text boxes follow the style hint at once: with a flash time
// of 0 their cursor is drawn steadily and no blink timer runs.
class CursorRest final : public QObject {
 public:
  CursorRest(QObject* owner, std::chrono::milliseconds rest)
      : QObject(owner), flash_ms_(QGuiApplication::styleHints()->cursorFlashTime()) {
    rest_.setSingleShot(true);
    rest_.setInterval(rest);
    connect(&rest_, &QTimer::timeout, this, [] { QGuiApplication::styleHints()->setCursorFlashTime(0); });
    qApp->installEventFilter(this);
    rest_.start();  // the focus at start blinks for a while too
  }
  ~CursorRest() override {
    if (flash_ms_ > 0) QGuiApplication::styleHints()->setCursorFlashTime(flash_ms_);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::FocusIn:
        Woken();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Woken() {
    if (flash_ms_ <= 0) return;
    QStyleHints* hints = QGuiApplication::styleHints();
    if (hints->cursorFlashTime() != flash_ms_) hints->setCursorFlashTime(flash_ms_);
    rest_.start();
  }

  const int flash_ms_;
  QTimer rest_;
};

}  // namespace

void RestCursorAfterInput(QObject* owner, std::chrono::milliseconds rest) { new CursorRest(owner, rest); }

void NameControls(QWidget* client) {
  for (const AccessibleRow& row : kAccessible) {
    auto* w = client->findChild<QWidget*>(row.control);
    if (!w) continue;
    QString name = row.name ? QCoreApplication::translate("accessible", row.name) : QString();
    if (row.label) {
      if (auto* label = client->findChild<QLabel*>(row.label)) {
        label->setBuddy(w);
        if (name.isEmpty()) name = Words(label->text());
      }
    }
    w->setAccessibleName(name);
    if (row.tooltip_first) {
      w->installEventFilter(
          new TooltipDescription(w, QCoreApplication::translate("accessible", row.description)));
    } else if (row.description) {
      w->setAccessibleDescription(QCoreApplication::translate("accessible", row.description));
    }
  }
}

void ClickThrough(QLabel* label, QAbstractButton* box) {
  label->installEventFilter(new ClickFilter(label, box));
}

void ShowWhenEmpty(QListWidget* list, const QString& text) {
  auto* label = list->viewport()->findChild<QLabel*>("ListPlaceholder");
  if (!label) {
    label = new QLabel(list->viewport());
    label->setObjectName("ListPlaceholder");
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMargin(4);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Filling the list's area whatever its size; the items are painted, so
    // the layout holds nothing else.
    auto* layout = new QVBoxLayout(list->viewport());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    auto update = [list, label] {
      label->setVisible(list->count() == 0 && !label->text().isEmpty());
    };
    QAbstractItemModel* model = list->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, label, update);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, label, update);
    QObject::connect(model, &QAbstractItemModel::modelReset, label, update);
    label->setText(text);
    update();
    return;
  }
  label->setText(text);
  label->setVisible(list->count() == 0 && !text.isEmpty());
}

void StepOnArrowsAndWheel(QLineEdit* box, std::function<void(int)> step) {
  box->installEventFilter(new StepFilter(box, std::move(step)));
}

}  // namespace towari::shell

// find_box.cpp: the find box's controls and what its buttons ask of the main window.
#include "find_box.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace towari::shell {

// Puts a search text and two match options in front of a search function supplied by the owner,
// and shows in words how each search ended. A button click or a call from outside enters FindNext
// or FindPrevious; both go through Run, which gathers a query from the controls, calls find_ and
// writes the outcome to the status label. The box keeps no search position of its own: it passes
// on just the query and a direction. Typing in the text field clears the status, which spoke of
// the earlier text.
FindBox::FindBox(QWidget* parent, FindFunction find) : QDialog(parent), find_(std::move(find)) {
  setObjectName("FindBox");
  setWindowTitle(QCoreApplication::translate("FindBox", "検索 - トワリ"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  auto* label = new QLabel(QCoreApplication::translate("FindBox", "検索する文字列(&N):"), this);
  text_ = new QLineEdit(this);
  text_->setObjectName("FindText");
  text_->setMinimumWidth(220);
  // The buddy makes the label's mnemonic, Alt+N, move the focus to the text field.
  label->setBuddy(text_);
  next_ = new QPushButton(QCoreApplication::translate("FindBox", "次を検索(&F)"), this);
  next_->setObjectName("FindNext");
  next_->setToolTip(QStringLiteral("F3"));
  // As the dialog's default button it is also pressed by Enter in the text field.
  next_->setDefault(true);
  previous_ = new QPushButton(QCoreApplication::translate("FindBox", "前を検索(&B)"), this);
  previous_->setObjectName("FindPrevious");
  previous_->setToolTip(QStringLiteral("Shift+F3"));
  match_case_ = new QCheckBox(QCoreApplication::translate("FindBox", "大文字と小文字を区別する(&C)"), this);
  match_case_->setObjectName("MatchCase");
  match_width_ = new QCheckBox(QCoreApplication::translate("FindBox", "全角と半角を区別する(&W)"), this);
  match_width_->setObjectName("MatchWidth");
  status_ = new QLabel(this);
  status_->setObjectName("FindStatus");
  status_->setMinimumWidth(260);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(text_, 0, 1);
  grid->addWidget(next_, 0, 2);
  grid->addWidget(match_case_, 1, 0, 1, 2);
  grid->addWidget(previous_, 1, 2);
  grid->addWidget(match_width_, 2, 0, 1, 2);
  grid->addWidget(status_, 3, 0, 1, 3);
  // The dialog keeps to its layout's size hint, so the user cannot resize it and a long status
  // text widens it.
  grid->setSizeConstraint(QLayout::SetFixedSize);

  connect(next_, &QPushButton::clicked, this, &FindBox::FindNext);
  connect(previous_, &QPushButton::clicked, this, &FindBox::FindPrevious);
  // F3 and Shift+F3 are the main window's: Qt keeps a window's shortcuts
  // working while a tool window of its own is active, and two for one key
  // would cancel each other.
  connect(text_, &QLineEdit::textEdited, status_, &QLabel::clear);
}

// Also serves a box already open, perhaps behind others: show() then changes nothing, and the next
// two calls bring it forward. With the old text selected, typing replaces it.
void FindBox::Open() {
  show();
  raise();
  activateWindow();
  text_->setFocus();
  text_->selectAll();
}

FindQuery FindBox::Query() const {
  return FindQuery{text_->text().toStdString(), match_case_->isChecked(), match_width_->isChecked()};
}

QString FindBox::Status() const { return status_->text(); }

void FindBox::FindNext() { Run(FindDirection::kForward); }
void FindBox::FindPrevious() { Run(FindDirection::kBackward); }

// find_ is called unchecked, so the constructor must be given a callable function.
void FindBox::Run(FindDirection direction) {
  const FindOutcome outcome = find_(Query(), direction);
  status_->setText(StatusText(outcome, direction, text_->text()));
}

QString FindBox::StatusText(const FindOutcome& outcome, FindDirection direction, const QString& text) {
  using Kind = FindOutcome::Kind;
  switch (outcome.kind) {
    case Kind::kFound:
      if (!outcome.wrapped) return QCoreApplication::translate("FindBox", "%1 行目").arg(outcome.line);
      return direction == FindDirection::kForward
                 ? QCoreApplication::translate("FindBox", "末尾まで検索したので、先頭から続けました（%1 行目）")
                       .arg(outcome.line)
                 : QCoreApplication::translate("FindBox", "先頭まで検索したので、末尾から続けました（%1 行目）")
                       .arg(outcome.line);
    // The text goes in by a single arg() call, so a "%1" typed by the user stays as typed.
    case Kind::kNotFound: return QCoreApplication::translate("FindBox", "「%1」は見つかりません").arg(text);
    case Kind::kEmptyQuery: return QCoreApplication::translate("FindBox", "検索する文字列を入力してください");
    case Kind::kUnavailable: return QCoreApplication::translate("FindBox", "この本文では検索できません");
  }
  return {};
}

}  // namespace towari::shell

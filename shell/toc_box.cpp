// toc_box.cpp: the table of contents' list, and its jumps.
#include "toc_box.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace towari::shell {
namespace {

constexpr int kLineRole = Qt::UserRole;  // the heading's line, from 0
constexpr const char* kMark = "▶";

}  // namespace

// The list is left empty here: stale_ starts true, so the first show fills it. Label, list and
// layout are children of the dialog and go with it.
TocBox::TocBox(QWidget* parent, Source source, Go go)
    : QDialog(parent), source_(std::move(source)), go_(std::move(go)) {
  setObjectName("TocBox");
  setWindowTitle(QCoreApplication::translate("TocBox", "目次 - トワリ"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  where_ = new QLabel(this);
  where_->setObjectName("TocWhere");
  // Headings come from the text being read; without this QLabel would guess the format and could
  // render one that looks like markup.
  where_->setTextFormat(Qt::PlainText);
  list_ = new QTreeWidget(this);
  list_->setObjectName("TocList");
  list_->setColumnCount(3);
  list_->setHeaderLabels({QCoreApplication::translate("TocBox", "見出し"),
                          QCoreApplication::translate("TocBox", "行"),
                          QCoreApplication::translate("TocBox", "位置")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);  // thousands of rows stay quick to lay out
  list_->setAllColumnsShowFocus(true);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  list_->setToolTip(QCoreApplication::translate("TocBox", "Enter かダブルクリックでその章へ移ります。"));
  list_->setMinimumSize(160, 100);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(where_);
  layout->addWidget(list_);
  // Enter and a double click both come as an activation.
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { Activated(item); });
  // Its size known before it is placed beside the main window, which may
  // make it smaller to fit there.
  resize(sizeHint().expandedTo(QSize(420, 380)));
}

// On a hidden box show() runs showEvent, so the rows and the mark are in place before the list
// takes the focus. On a visible one it changes nothing, and the next two calls bring the box
// forward.
void TocBox::Open() {
  show();
  raise();
  activateWindow();
  list_->setFocus();
}

// Catches up on what was skipped while hidden. Fill comes first, since PositionChanged finds rows
// by chapter index. Qt already counts the widget as visible here, so PositionChanged does not
// return early.
void TocBox::showEvent(QShowEvent* event) {
  if (stale_) Fill();
  PositionChanged();
  QDialog::showEvent(event);
}

void TocBox::ChaptersChanged() {
  stale_ = true;
  if (isVisible()) {
    Fill();
    PositionChanged();
  }
}

// Makes one row per chapter in the book's order, so a row's index is its chapter's index;
// PositionChanged relies on that, and sorting the list would break it.
void TocBox::Fill() {
  stale_ = false;
  // The marked row is about to be deleted. If the old index stayed, PositionChanged could find it
  // equal to the current chapter and leave the new row unmarked.
  marked_.reset();
  list_->clear();
  const BookIndex& book = source_.book();
  const int count = source_.line_count();
  // Indented by level below the text's outermost one: a web novel's 第N話
  // stand at the left when there are no parts above them.
  top_level_ = 3;
  // With levels 2 and 3 this ends at 2, so level 3 gets one full-width space. With nothing below 3
  // it stays 3.
  for (const ChapterMark& m : book.chapters()) top_level_ = std::min(top_level_, m.heading.level);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(book.chapters().size()));
  for (const ChapterMark& m : book.chapters()) {
    // Parts stand out, sections step in, as a reader's contents page does.
    const QString indent = QString(std::max(0, m.heading.level - top_level_), QChar(0x3000));
    auto* item = new QTreeWidgetItem(
        {indent + QString::fromStdString(m.heading.text), QString::number(m.line + 1),
         QStringLiteral("%1%").arg(BookIndex::Percent(m.line, count))});
    item->setData(0, kLineRole, m.line);
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    items.push_back(item);
  }
  list_->addTopLevelItems(items);
}

void TocBox::PositionChanged() {
  if (!isVisible()) return;
  const std::optional<int> line = source_.line();
  const BookIndex& book = source_.book();
  const QString where = WhereText(book, line, source_.line_count());
  where_->setText(where);
  // In its title too, which stays in sight when the box is behind others.
  setWindowTitle(where.isEmpty() ? QCoreApplication::translate("TocBox", "目次 - トワリ")
                                 : QCoreApplication::translate("TocBox", "目次（%1） - トワリ").arg(where));
  const std::optional<int> current = line ? book.ChapterAt(*line) : std::nullopt;
  // Within one chapter just the label and title change, so a row the user has selected or scrolled
  // to stays put.
  if (current == marked_) return;
  // Builds the text afresh, which drops the mark from the old row; its indent has to match the one
  // in Fill.
  auto text_of = [&](int i) {
    const QString indent = QString(std::max(0, book.chapters()[static_cast<std::size_t>(i)].heading.level - top_level_),
                                   QChar(0x3000));
    return indent + QString::fromStdString(book.chapters()[static_cast<std::size_t>(i)].heading.text);
  };
  if (marked_ && *marked_ < list_->topLevelItemCount()) {
    QTreeWidgetItem* old = list_->topLevelItem(*marked_);
    old->setText(0, text_of(*marked_));
    QFont f = old->font(0);
    f.setBold(false);
    for (int c = 0; c < 3; ++c) old->setFont(c, f);
  }
  // Before the first heading this becomes empty: the old row has lost its mark and no other gets
  // one.
  marked_ = current;
  if (current && *current < list_->topLevelItemCount()) {
    QTreeWidgetItem* item = list_->topLevelItem(*current);
    item->setText(0, QString::fromUtf8(kMark) + QLatin1Char(' ') + text_of(*current));
    QFont f = item->font(0);
    f.setBold(true);
    for (int c = 0; c < 3; ++c) item->setFont(c, f);
    // Selecting a row is not an activation, so this does not call go_ and move the reader.
    list_->setCurrentItem(item);
    list_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
  }
}

QString TocBox::WhereLine() const { return where_->text(); }

// Turns the stored line, from 0, into the line from 1 that go_ takes: 0 becomes 1. An empty go_
// would throw if called, hence the check.
void TocBox::Activated(QTreeWidgetItem* item) {
  if (!item || !go_) return;
  go_(item->data(0, kLineRole).toInt() + 1);
}

// No line gives an empty string, which PositionChanged takes as the sign to show the plain title.
QString TocBox::WhereText(const BookIndex& book, std::optional<int> line, int line_count) {
  if (!line) return {};
  const int percent = BookIndex::Percent(*line, line_count);
  const std::optional<int> chapter = book.ChapterAt(*line);
  if (!chapter) {
    return book.chapters().empty()
               ? QCoreApplication::translate("TocBox", "見出しはありません ・ %1% まで読みました").arg(percent)
               : QCoreApplication::translate("TocBox", "最初の見出しの前 ・ %1% まで読みました").arg(percent);
  }
  // Both values go in with one arg call, so a heading that itself contains "%2" is not filled in
  // by the percent.
  return QCoreApplication::translate("TocBox", "%1 ・ %2% まで読みました")
      .arg(QString::fromStdString(book.chapters()[static_cast<std::size_t>(*chapter)].heading.text),
           QString::number(percent));
}

}  // namespace towari::shell

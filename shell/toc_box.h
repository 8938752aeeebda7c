// toc_box.h: the table of contents (目次): the text's chapters, each with its
// line and how far into the text it begins, the one being read marked.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "towari/book_index.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace towari::shell {

class TocBox final : public QDialog {
 public:
  // What the box reads: the chapters, the line shown (from 0) and the number
  // of lines; `go` moves the position to a line (from 1).
  struct Source {
    std::function<const BookIndex&()> book;
    std::function<std::optional<int>()> line;
    std::function<int()> line_count;
  };
  using Go = std::function<void(int line)>;
  // The least it is made, to stand beside the main window on a small
  // screen: a heading of a web novel, its line and its percent in sight.
  static constexpr QSize kSmallest{240, 200};
  TocBox(QWidget* parent, Source source, Go go);

  // Shows the box in front, the current chapter chosen.
  void Open();
  // The chapters changed: listed again (when the box is in sight).
  void ChaptersChanged();
  // The position moved: the mark and the line above the list follow.
  void PositionChanged();

  QTreeWidget* list() const { return list_; }
  QString WhereLine() const;

  // Where the reader is: the chapter's heading, if any, and the percent read.
  static QString WhereText(const BookIndex& book, std::optional<int> line, int line_count);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Fill();
  void Activated(QTreeWidgetItem* item);

  Source source_;
  Go go_;
  QLabel* where_ = nullptr;
  QTreeWidget* list_ = nullptr;
  bool stale_ = true;             // the list is not of the chapters known now
  std::optional<int> marked_;     // the chapter shown as current
  int top_level_ = 1;             // the outermost level among the headings
};

}  // namespace towari::shell

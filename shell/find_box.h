// find_box.h: the small find box of the main window (Ctrl+F): the text, the
// next and previous match (F3, Shift+F3), and whether case and width count.
#pragma once

#include <QDialog>

#include <functional>

#include "towari/reader.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace towari::shell {

class FindBox final : public QDialog {
 public:
  using FindFunction = std::function<FindOutcome(const FindQuery&, FindDirection)>;
  FindBox(QWidget* parent, FindFunction find);

  // Shows the box in front with its text selected.
  void Open();
  void FindNext();
  void FindPrevious();
  FindQuery Query() const;
  QString Status() const;

  // What the status line says of an outcome.
  static QString StatusText(const FindOutcome& outcome, FindDirection direction, const QString& text);

 private:
  void Run(FindDirection direction);

  FindFunction find_;
  QLineEdit* text_ = nullptr;
  QCheckBox* match_case_ = nullptr;
  QCheckBox* match_width_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* previous_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace towari::shell

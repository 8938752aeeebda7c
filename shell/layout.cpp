// layout.cpp: controls made, named and placed from their rows.
#include "layout.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace towari::shell {

QWidget* ControlParent(QWidget* window, const ControlSpec& row) {
  if (!row.parent) return window;
  auto* frame = window->findChild<QWidget*>(row.parent);
  if (!frame) qFatal("control %s: its frame %s is not made before it", row.name, row.parent);
  return frame;
}

void PlaceControl(QWidget* w, const ControlSpec& c) {
  w->setObjectName(c.name);
  w->setGeometry(Px(c.left), Px(c.top), Px(c.width), Px(c.height));
  if (c.tooltip) w->setToolTip(QCoreApplication::translate("layout", c.tooltip));
  if (!c.text) return;
  const QString text = QCoreApplication::translate("layout", c.text);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
  if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

void CheckControls(const QWidget* window, std::span<const ControlSpec> table) {
  for (const ControlSpec& c : table) {
    const auto made = window->findChildren<QWidget*>(c.name).size();
    if (made != 1) qFatal("control %s: made %d times, not once", c.name, static_cast<int>(made));
  }
}

}  // namespace towari::shell

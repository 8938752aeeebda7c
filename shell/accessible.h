// accessible.h: what the main window's controls tell a screen reader, and
// the small kindnesses of their labels and of the position box.
#pragma once

#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QObject;
class QString;
class QWidget;

namespace towari::shell {

// Gives each control of the main window in `client` its accessible name and
// description: a control with a label takes the label's text, a button whose
// text is spaced out (「更　　　新」) or a sign (「-」) the words of its tooltip.
// The captions the check boxes carry for the layout ("Check2") never reach a
// screen reader.
void NameControls(QWidget* client);

// A left click on `label` is a click on `box`, as on a check box's own text.
void ClickThrough(QLabel* label, QAbstractButton* box);

// Up and Down, and the mouse wheel, over `box` call step(-1) and step(+1):
// one line back or on per key press or per notch of the wheel.
void StepOnArrowsAndWheel(QLineEdit* box, std::function<void(int)> step);

// While `list` has no entries, `text` shows in it (an empty text: nothing).
// The label is the list's child "ListPlaceholder".
void ShowWhenEmpty(QListWidget* list, const QString& text);

// Text cursors blink only for a while after the user's last key, click or
// focus change, then stay lit, as on other desktops: an idle window that
// blinks wakes the program and repaints twice a second for nothing. Any of
// those brings the blinking back at the platform's pace. Application-wide,
// for as long as `owner` lives; a platform without blinking is left alone.
inline constexpr std::chrono::milliseconds kCursorBlinkRest{10000};
void RestCursorAfterInput(QObject* owner, std::chrono::milliseconds rest = kCursorBlinkRest);

}  // namespace towari::shell

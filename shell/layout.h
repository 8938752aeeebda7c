// layout.h: the windows' controls as data, in twips (1/1440 inch). The
// windows' members and handlers are named after their controls (Command5,
// Command5_Click); a row's role says what its control is for.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Texts and tooltips are marked for translation and translated where they
// are shown. The same definition as Qt's, for readers of the tables without Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

class QWidget;

namespace towari::shell {

inline constexpr double kTwipsPerPixel = 15.0;  // at 96 dpi, in Qt's logical pixels

constexpr int Px(int twips) { return static_cast<int>(twips / kTwipsPerPixel + 0.5); }

struct ControlSpec {
  const char* name;
  const char* role;    // what the control is for
  const char* parent;  // nullptr: the client area
  int left, top, width, height;
  const char* text;     // nullptr: none
  const char* tooltip;  // nullptr: none
};

// Main window: client area 7080 x 3330 with the menu bar shown.
inline constexpr int kForm1ClientWidth = 7080;
inline constexpr int kForm1ClientHeight = 3330;
inline constexpr int kCompactWidth = 1700;  // outer size of the compact view
inline constexpr int kCompactHeight = 915;

inline constexpr ControlSpec kForm1Controls[] = {
    {"Text4", "position box: the number of the line shown, as typed",
     nullptr, 120, 90, 855, 375, "1", nullptr},
    {"VScroll1", "scroll bar: puts its value into the position box",
     nullptr, 960, 120, 255, 375, nullptr, nullptr},
    {"Command3", "restore: the start-up size again after the compact view",
     nullptr, 1320, 120, 255, 375, QT_TRANSLATE_NOOP("layout", "設"), nullptr},
    {"Command8", "tray: hides the window behind a tray icon",
     nullptr, 5985, 90, 285, 240, "-", QT_TRANSLATE_NOOP("layout", "タスクトレイ")},
    {"Command7", "opens the About box",
     nullptr, 6345, 90, 645, 240, "About", QT_TRANSLATE_NOOP("layout", "トワリについて")},
    {"Label1", "caption of the path box",
     nullptr, 240, 585, 6375, 735, QT_TRANSLATE_NOOP("layout", "読みたい（txt）ファイルの指定　"), nullptr},
    {"Text3", "path box: the file loaded last; a file dropped on it loads",
     nullptr, 90, 810, 6045, 375, "", nullptr},
    {"Command5", "browse: a file dialog chooses the file to load",
     nullptr, 6210, 855, 780, 375, QT_TRANSLATE_NOOP("layout", "参 照"), QT_TRANSLATE_NOOP("layout", "参照")},
    {"Label4", "caption of the window list",
     nullptr, 240, 1440, 3855, 255, QT_TRANSLATE_NOOP("layout", "変更するウィンドウの選択"), nullptr},
    {"Command6", "refresh: fills the window list again",
     nullptr, 2385, 1395, 1350, 285, QT_TRANSLATE_NOOP("layout", "更　　　新"),
     QT_TRANSLATE_NOOP("layout", "下のリストの更新")},
    {"List1", "window list: the titles the target is chosen from",
     nullptr, 135, 1770, 3645, 1680, nullptr, nullptr},
    {"Frame1", "options: auto-advance and always on top",
     nullptr, 3870, 1485, 3120, 1500, QT_TRANSLATE_NOOP("layout", "オプション"), nullptr},
    {"Check2", "auto-advance on or off; Label3 is its caption",
     "Frame1", 90, 315, 255, 255, "Check2", nullptr},
    {"Label3", "caption of Check2",
     "Frame1", 420, 360, 1815, 255, QT_TRANSLATE_NOOP("layout", "自動スクロール機能"), nullptr},
    {"Text5", "auto-advance interval in seconds; enabled while it is on",
     "Frame1", 2130, 315, 510, 270, "2", nullptr},
    {"Label5", "unit of Text5",
     "Frame1", 2670, 360, 375, 255, QT_TRANSLATE_NOOP("layout", "（秒）"), nullptr},
    {"Check1", "always on top; Label2 is its caption",
     "Frame1", 90, 720, 255, 255, "Check1", nullptr},
    {"Label2", "caption of Check1",
     "Frame1", 420, 765, 2415, 240, QT_TRANSLATE_NOOP("layout", "常に手前に表示する。"), nullptr},
    {"Command4", "compact view: only Text4, VScroll1 and Command3 stay in sight",
     nullptr, 3915, 3105, 3030, 375, QT_TRANSLATE_NOOP("layout", "縮　小　表　示"),
     QT_TRANSLATE_NOOP("layout", "縮小表示")},
    {"Text2", "hidden: the target title, the list entry chosen last",
     nullptr, 90, 3645, 3375, 375, "", nullptr},
    {"Text1", "hidden: the restore title (see ReaderState)",
     nullptr, 135, 4500, 3255, 375, "", nullptr},
    {"Command2", "hidden: close, which ends the program",
     nullptr, 8280, 5160, 255, 255, "X", nullptr},
};

// About box: client area 3270 x 1815 at 2340, 1815 on the screen.
inline constexpr int kAboutLeft = 2340;
inline constexpr int kAboutTop = 1815;
inline constexpr int kAboutClientWidth = 3270;
inline constexpr int kAboutClientHeight = 1815;

inline constexpr ControlSpec kAboutControls[] = {
    {"Image1", "banner picture",
     nullptr, 120, 120, 3000, 750, nullptr, nullptr},
    {"Label1", "version",
     nullptr, 2070, 990, 1140, 240, QT_TRANSLATE_NOOP("layout", "V　1.00"), nullptr},
    {"cmdSysInfo", "starts the system-information tool",
     nullptr, 120, 1320, 1380, 345, QT_TRANSLATE_NOOP("layout", "ｼｽﾃﾑ情報(&S)..."), nullptr},
    {"cmdOK", "closes the box, as Enter and Escape do",
     nullptr, 1680, 1320, 1380, 345, "OK", nullptr},
};

void NoRowOfThatName();  // never defined: named where a lookup fails to compile

// The row of `name`, found while compiling: a name the table lacks is an error.
template <std::size_t N>
consteval const ControlSpec& ControlRow(const ControlSpec (&table)[N], std::string_view name) {
  for (const ControlSpec& c : table) {
    if (name == c.name) return c;
  }
  NoRowOfThatName();
  return table[0];
}

// The frame in `window` that the row names, else `window` itself.
QWidget* ControlParent(QWidget* window, const ControlSpec& row);
// Names `w` after its row and gives it the row's place, text and tooltip.
void PlaceControl(QWidget* w, const ControlSpec& row);

// Makes `window`'s control of `row`, where and as the row says.
template <typename W>
W* MakeControl(QWidget* window, const ControlSpec& row) {
  W* w = new W(ControlParent(window, row));
  PlaceControl(w, row);
  return w;
}

// Ends the program, naming the control, unless `window` holds exactly one
// control of each row: a row without its control is a fault of the build.
void CheckControls(const QWidget* window, std::span<const ControlSpec> table);

}  // namespace towari::shell

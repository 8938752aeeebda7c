// layout.h: the windows' controls as data, in twips (1/1440 inch).
#pragma once

namespace towari::shell {

inline constexpr double kTwipsPerPixel = 15.0;  // at 96 dpi, in Qt's logical pixels

constexpr int Px(int twips) { return static_cast<int>(twips / kTwipsPerPixel + 0.5); }

struct ControlSpec {
  const char* name;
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
    {"Text4", nullptr, 120, 90, 855, 375, "1", nullptr},
    {"VScroll1", nullptr, 960, 120, 255, 375, nullptr, nullptr},
    {"Command3", nullptr, 1320, 120, 255, 375, "設", nullptr},
    {"Command8", nullptr, 5985, 90, 285, 240, "-", "タスクトレイ"},
    {"Command7", nullptr, 6345, 90, 645, 240, "About", "トワリについて"},
    {"Label1", nullptr, 240, 585, 6375, 735, "読みたい（txt）ファイルの指定　", nullptr},
    {"Text3", nullptr, 90, 810, 6045, 375, "", nullptr},
    {"Command5", nullptr, 6210, 855, 780, 375, "参 照", "参照"},
    {"Label4", nullptr, 240, 1440, 3855, 255, "変更するウィンドウの選択", nullptr},
    {"Command6", nullptr, 2385, 1395, 1350, 285, "更　　　新", "下のリストの更新"},
    {"List1", nullptr, 135, 1770, 3645, 1680, nullptr, nullptr},
    {"Frame1", nullptr, 3870, 1485, 3120, 1500, "オプション", nullptr},
    {"Check2", "Frame1", 90, 315, 255, 255, "Check2", nullptr},
    {"Label3", "Frame1", 420, 360, 1815, 255, "自動スクロール機能", nullptr},
    {"Text5", "Frame1", 2130, 315, 510, 270, "2", nullptr},
    {"Label5", "Frame1", 2670, 360, 375, 255, "（秒）", nullptr},
    {"Check1", "Frame1", 90, 720, 255, 255, "Check1", nullptr},
    {"Label2", "Frame1", 420, 765, 2415, 240, "常に手前に表示する。", nullptr},
    {"Command4", nullptr, 3915, 3105, 3030, 375, "縮　小　表　示", "縮小表示"},
    {"Text2", nullptr, 90, 3645, 3375, 375, "", nullptr},
    {"Text1", nullptr, 135, 4500, 3255, 375, "", nullptr},
    {"Command2", nullptr, 8280, 5160, 255, 255, "X", nullptr},
};

// About box: client area 3270 x 1815 at 2340, 1815 on the screen.
inline constexpr int kAboutLeft = 2340;
inline constexpr int kAboutTop = 1815;
inline constexpr int kAboutClientWidth = 3270;
inline constexpr int kAboutClientHeight = 1815;

inline constexpr ControlSpec kAboutControls[] = {
    {"Image1", nullptr, 120, 120, 3000, 750, nullptr, nullptr},
    {"Label1", nullptr, 2070, 990, 1140, 240, "V　1.00", nullptr},
    {"cmdSysInfo", nullptr, 120, 1320, 1380, 345, "ｼｽﾃﾑ情報(&S)...", nullptr},
    {"cmdOK", nullptr, 1680, 1320, 1380, 345, "OK", nullptr},
};

}  // namespace towari::shell

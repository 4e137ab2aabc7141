// The program's resources: dialogs 100, 102 and 129, string 101, the texts of the ui layer,
// icon 128 and the version block.
// Positions and sizes are dialog units.

#include "platform/ui/Resources.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WinUser.h"
#include "res/resource.h"

namespace {

// Describes the program's windows, texts and icon as constant tables built from the bottom up:
// control lists go into dialogs, character drawings into icon images, and one table at the end
// ties them together. AppResources hands out that table, the only thing visible outside this file.
// Nothing here runs or changes; behaviour and changing values, such as the progress range, are set
// by the code that opens the dialogs.
constexpr const char* kDialogFont = "ＭＳ Ｐゴシック";
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The text of an SS_ICON static names an icon resource and is not shown as text.
constexpr DlgItemTemplate kAboutItems[] = {
    {WC_STATIC, -1, "128", 11, 17, 20, 20, kChild | SS_ICON, 0},
    {WC_STATIC, -1, "Corvantis Version 1.0", 40, 10, 119, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0},
    {WC_BUTTON, IDOK, "OK", 178, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 0},
};

// The order of the entries is the Tab order among those with WS_TABSTOP. The minute labels stand
// 40 units apart for two minutes, so 20 units a minute, and the middle one is centred on the
// slider (101 + 6.5 = 17 + 90.5). A different slider range or width needs the labels moved too.
constexpr DlgItemTemplate kMainItems[] = {
    {WC_BUTTON, IDOK, "録音", 234, 58, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, IDCANCEL, "終了", 234, 82, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, -1, "", 7, 40, 200, 58, kChild | BS_GROUPBOX, 0},
    {TRACKBAR_CLASS, IDC_DURATION, "Slider1", 17, 63, 181, 27, kChild | TBS_HORZ | TBS_AUTOTICKS | TBS_TOP | WS_TABSTOP,
     WS_EX_CLIENTEDGE},
    {WC_STATIC, -1, "1分", 21, 49, 13, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {WC_STATIC, -1, "3分", 61, 49, 13, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {WC_STATIC, -1, "5分", 101, 49, 13, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {WC_STATIC, -1, "7分", 141, 49, 13, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {WC_STATIC, -1, "9分", 181, 49, 13, 8, kChild | SS_LEFT | WS_GROUP, 0},
    {WC_EDIT, IDC_FILENAME, "", 17, 16, 181, 12, kChild | ES_LEFT | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 0},
    {WC_BUTTON, IDC_SELECT_FILE, "ファイル", 234, 10, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_BUTTON, IDC_NEW, "新規", 234, 34, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
    {WC_STATIC, IDC_METER, "", 214, 10, 12, 88, kChild | SS_GRAYFRAME | SS_SUNKEN, 0},
    {WC_BUTTON, -1, "", 7, 6, 200, 30, kChild | BS_GROUPBOX, 0},
};

// SS_PATHELLIPSIS shortens a long path in its middle, so the file name stays readable. CopyOut
// gives the bar its range, the ring's size in bytes.
constexpr DlgItemTemplate kWaitItems[] = {
    {WC_STATIC, IDC_STATUS, "", 7, 7, 173, 16, kChild | SS_LEFT | SS_PATHELLIPSIS | WS_GROUP, 0},
    {PROGRESS_CLASS, IDC_PROGRESS, "Progress1", 7, 31, 173, 16, kChild | WS_BORDER, 0},
};

// WS_VISIBLE is left out so that CopyOut can fill in the progress window before showing it; the
// main dialog adds the flag itself. Without DS_SETFONT the font given in a template is not used.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// Dialog units scale with the font, so another face or size resizes every window and control.
// Widths leave a margin of 7 units on the right: in the main dialog the buttons end at 234 + 50 =
// 284 of 291.
constexpr DlgTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "Corvantisのﾊﾞｰｼﾞｮﾝ情報", 0, 0, 235, 55, kDialogStyle, 0, 9, kDialogFont, kAboutItems},
    {IDD_RECORDER_DIALOG, "Corvantis", 0, 0, 291, 106, kDialogStyle | WS_VISIBLE, WS_EX_APPWINDOW, 9, kDialogFont,
     kMainItems},
    {IDD_WAIT_STATUS, "Wait Status", 0, 0, 187, 54, kDialogStyle, 0, 9, kDialogFont, kWaitItems},
};

// The help text is one string made of adjacent literals, so a comma between them would break the
// entry. It quotes button labels and the range of 1 to 9 minutes, which have to stay in step with
// the main dialog.
constexpr StringResource kStrings[] = {
    // The title of message boxes, whatever name the executable is installed under.
    {AFX_IDS_APP_TITLE, "Corvantis"},
    {IDS_ABOUTBOX, "Corvantis のﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {IDS_UI_HELP,
     "使い方\n\n"
     "1. 録音したいファイル名を入力するか、「ファイル」で選びます。\n"
     "2. スライダーで残す長さ（1分～9分）を選びます。\n"
     "3. 「録音」を押すと録音が始まり、最新の音だけが保持されます。\n"
     "4. 「停止」を押すと、保持している音をファイルに書き出します。\n"
     "5. 「新規」を押すと、書き出してすぐ次の録音を始め、ファイル名の番号を1つ進めます。"},
    {IDS_UI_CLOSE, "閉じる"},
    {IDS_UI_OPEN_TITLE, "ファイルを開く"},
    {IDS_UI_SAVE_TITLE, "名前を付けて保存"},
    {IDS_UI_ERROR_PREFIX, "エラーが発生しました: "},
};

// A microphone with a red recording light; palette indices of the standard 16 colours.
constexpr const char* kIcon32[] = {
    "................................",
    "................................",
    "................................",
    "...........0000.................",
    ".........00077000...............",
    ".........07777770...............",
    "........0088888800..............",
    "........0777777770..............",
    "........0777777770..............",
    "........0888888880..............",
    "........0777777770..............",
    "........0777777770..............",
    "........0888888880..............",
    ".....0..0777777770..0...........",
    ".....00.0777777770.00...........",
    ".....00.0077777700.00...........",
    ".....00..07777770..00...........",
    "......00.00077000.00............",
    ".......00..0000..00.............",
    "........0000..0000.....1111.....",
    ".........00000000....11999911...",
    "............00.......19999991...",
    "............00......1999999991..",
    "............00......1999999991..",
    "............00......1999999991..",
    "............00......1999999991..",
    ".......000000000000..19999991...",
    ".......000000000000..11999911...",
    ".......................1111.....",
    "................................",
    "................................",
    "................................",
};

// Drawn separately, with less detail, instead of being scaled down from the large picture.
constexpr const char* kIcon16[] = {
    "................",
    ".....0000.......",
    "....077770......",
    "....088880......",
    "....077770......",
    "....088880......",
    "..0.077770.0....",
    "..0.077770.0....",
    "...0.0000.0.....",
    "....000000......",
    "......00...111..",
    "......00..19991.",
    "......00..19991.",
    "....000000.111..",
    "................",
    "................",
};

// The sizes are written by hand and have to match the drawings: 16 rows of 16 characters for the
// small one.
constexpr IconImage kIconImages[] = {
    {32, 32, kIcon32},
    {16, 16, kIcon16},
};

constexpr IconResource kIcons[] = {
    {IDR_MAINFRAME, kIconImages},
};

// The about box spells out its version as text of its own, so a new version number has to be
// entered in both places.
constexpr VersionInfo kVersion = {{1, 0, 0, 1}, {1, 0, 0, 1}, 0x0411, 1200, {}};

constexpr ResourceTable kResources = {kDialogs, kStrings, kIcons, &kVersion};

}  // namespace

// The table is a compile-time constant, so the reference stays valid for the whole run and can be
// used even while other globals are being initialised.
const ResourceTable& AppResources() { return kResources; }

#pragma once
// Resource ids of the program.

inline constexpr unsigned IDD_ABOUTBOX = 100;
inline constexpr unsigned IDS_ABOUTBOX = 101;
inline constexpr unsigned IDD_RECORDER_DIALOG = 102;
inline constexpr unsigned IDR_MAINFRAME = 128;
inline constexpr unsigned IDD_WAIT_STATUS = 129;

inline constexpr int IDC_DURATION = 1000;     // trackbar: ring length
inline constexpr int IDC_FILENAME = 1001;     // edit: WAVE file name
inline constexpr int IDC_SELECT_FILE = 1002;  // "ファイル"
inline constexpr int IDC_PROGRESS = 1003;     // progress bar of "Wait Status"
inline constexpr int IDC_STATUS = 1004;       // path text of "Wait Status"
inline constexpr int IDC_NEW = 1005;          // "新規"
inline constexpr int IDC_METER = 1006;        // level-meter frame

inline constexpr unsigned IDM_ABOUTBOX = 0x0010;  // system-menu command of the About item

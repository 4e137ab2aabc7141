#pragma once
// Resources as data: dialog templates, strings, icons and the version block. The program's own
// table lives in res/ and is found through AppResources().

#include <span>

#include "platform/Types.h"

struct DlgItemTemplate {
    const char* className;  // "Button", "Edit", "Static", "msctls_trackbar32", "msctls_progress32"
    int id;                 // -1 for controls that are never addressed
    const char* text;
    short x, y, cx, cy;     // dialog units
    DWORD style;
    DWORD exStyle;
};

struct DlgTemplate {
    UINT id;
    const char* caption;
    short x, y, cx, cy;     // dialog units; the size is that of the client area
    DWORD style;
    DWORD exStyle;
    int pointSize;
    const char* faceName;
    std::span<const DlgItemTemplate> items;
};

// One image of an icon: rows of palette indices, one hexadecimal digit per pixel, into the
// standard 16-colour palette; '.' is transparent.
struct IconImage {
    int width, height;
    const char* const* rows;
};

struct IconResource {
    UINT id;
    std::span<const IconImage> images;
};

struct StringResource {
    UINT id;
    const char* text;
};

struct VersionInfo {
    WORD fileVersion[4];
    WORD productVersion[4];
    WORD language;   // 0x0411 Japanese
    WORD codePage;   // 1200
    std::span<const StringResource> values;  // none yet; kept for the string block's fields
};

struct ResourceTable {
    std::span<const DlgTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
    const VersionInfo* version;
};

// Defined by the program's resource library.
const ResourceTable& AppResources();

const DlgTemplate* FindDialogTemplate(UINT id);
const IconResource* FindIconResource(UINT id);
const char* FindStringResource(UINT id);  // null when the table has no such string

// The layer's own texts, which the program's string table holds like its other strings.
inline constexpr UINT IDS_UI_HELP = 0xEF00;          // the usage text that F1 shows
inline constexpr UINT IDS_UI_CLOSE = 0xEF01;         // the system menu's standard item
inline constexpr UINT IDS_UI_OPEN_TITLE = 0xEF02;    // the file chooser's title when opening
inline constexpr UINT IDS_UI_SAVE_TITLE = 0xEF03;    // and when saving
inline constexpr UINT IDS_UI_ERROR_PREFIX = 0xEF04;  // before the text of an unexpected error

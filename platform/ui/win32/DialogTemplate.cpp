/*
 * Turns a resource template into the word stream that the system's dialog manager parses.
 * BuildDialogTemplate first settles the face and measures it, because the font's height decides
 * how far vertical units are stretched. It then writes the header, the font fields and the items
 * through TemplateWriter, whose order of calls is the binary layout itself. Moving, adding or
 * dropping one write shifts everything after it.
 */
#include "platform/ui/win32/DialogTemplate.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Dialog.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/win32/Text.h"

namespace ui {
namespace {

// Collects 16-bit words. Alignment is counted from the start of the buffer, which holds in memory
// because Take returns DWORDs.
class TemplateWriter {
public:
    void Word(WORD w) { m_words.push_back(w); }
    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Short(int v) { Word(static_cast<WORD>(static_cast<short>(v))); }
    void Byte2(BYTE lo, BYTE hi) { Word(static_cast<WORD>(lo | (hi << 8))); }
    // An empty string becomes a single zero word, which the format reads as no text.
    void String(const std::wstring& s)
    {
        for (wchar_t c : s)
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignDword()
    {
        if (m_words.size() % 2)
            Word(0);
    }
    size_t Size() const { return m_words.size(); }
    void Patch(size_t at, WORD w) { m_words[at] = w; }
    std::vector<DWORD> Take()
    {
        AlignDword();
        std::vector<DWORD> out(m_words.size() / 2);
        // The earlier word goes into the low half: 0x0001 then 0xFFFF gives 0xFFFF0001, which
        // little-endian memory holds in the written order.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<DWORD>(m_words[2 * i]) | (static_cast<DWORD>(m_words[2 * i + 1]) << 16);
        return out;
    }

private:
    std::vector<WORD> m_words;
};

bool FontInstalled(const wchar_t* face)
{
    HDC dc = GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(
        dc, &lf,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) -> int {
            *reinterpret_cast<bool*>(flag) = true;
            // Returning 0 stops the enumeration, as one match is enough.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

}  // namespace

bool IsIconItem(const DlgItemTemplate& item)
{
    // The class has to be checked too: the same low style bits mean other things elsewhere, such
    // as BS_AUTOCHECKBOX on a button, which equals SS_ICON.
    return (item.style & SS_TYPEMASK) == SS_ICON && item.className && lstrcmpiA(item.className, WC_STATICA) == 0;
}

std::wstring DialogFace(const char* templateFace)
{
    // Looked up once per process, in order of preference; a font installed later is not noticed.
    static const std::wstring system = [] {
        for (const wchar_t* face : {L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic"})
            if (FontInstalled(face))
                return std::wstring(face);
        return std::wstring();
    }();
    return system.empty() ? Wide(templateFace) : system;
}

FontUnits MeasureDialogFont(const std::wstring& face, int pointSize)
{
    HDC dc = GetDC(nullptr);
    // As the dialog manager makes the font of a DS_SETFONT template.
    HFONT font = CreateFontW(-MulDiv(pointSize > 0 ? pointSize : 9, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0,
                             FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             PROOF_QUALITY, FF_DONTCARE, face.c_str());
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    // A total width of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7.
    GetTextExtentPoint32W(dc, letters, 52, &size);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    // The average width of the 52 letters, rounded as the dialog manager does.
    const int x = (size.cx / 26 + 1) / 2;
    return FontUnits{x > 0 ? x : 1, tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 8};
}

std::vector<DWORD> BuildDialogTemplate(const DlgTemplate& tmpl)
{
    const std::wstring face = DialogFace(tmpl.faceName);
    const int pointSize = tmpl.pointSize > 0 ? tmpl.pointSize : 9;
    const int actual = MeasureDialogFont(face, pointSize).y;
    // GetDialogBaseUnits applies the same minimum of 15, so the two must change together.
    const int wanted = std::max(actual, 15);
    // Vertical units in the template such that the dialog manager, at `actual` pixels per 8
    // units, places them where `wanted` pixels per 8 units would.
    auto stretch = [&](int units) {
        if (wanted == actual)
            return units;
        // With actual 12 and wanted 15, 14 units are 26 pixels, written as 17 units.
        const int pixels = units * wanted / 8;
        return static_cast<int>(std::lround(pixels * 8.0 / actual));
    };

    TemplateWriter t;
    t.Word(1);       // dlgVer
    t.Word(0xFFFF);  // signature: DLGTEMPLATEEX
    t.Dword(0);      // helpID
    t.Dword(tmpl.exStyle);
    // The size, weight, italic, charset and face fields below are read only when DS_SETFONT is
    // set.
    t.Dword(tmpl.style | DS_SETFONT);
    t.Word(static_cast<WORD>(tmpl.items.size()));
    t.Short(tmpl.x);
    t.Short(stretch(tmpl.y));
    t.Short(tmpl.cx);
    t.Short(stretch(tmpl.cy));
    t.Word(0);  // no menu
    t.Word(0);  // the dialog class
    t.String(Wide(tmpl.caption));
    t.Word(static_cast<WORD>(pointSize));
    t.Word(FW_NORMAL);
    t.Byte2(FALSE, SHIFTJIS_CHARSET);  // italic, charset
    t.String(face);

    // SetIcons pairs the child windows with tmpl.items by position, so the items must keep their
    // order.
    for (const DlgItemTemplate& item : tmpl.items) {
        t.AlignDword();
        t.Dword(0);  // helpID
        t.Dword(item.exStyle);
        t.Dword(item.style);
        const int top = stretch(item.y);
        t.Short(item.x);
        t.Short(top);
        t.Short(item.cx);
        // The height is the difference of two stretched edges, so touching controls still touch.
        // With actual 12, an item at 3 of height 3 gets top 3 and height 4, and its neighbour at 6
        // starts at 7.
        t.Short(stretch(item.y + item.cy) - top);
        // Narrowing to a WORD first turns an id of -1 into 0xFFFF, not 0xFFFFFFFF.
        t.Dword(static_cast<DWORD>(static_cast<WORD>(item.id)));
        t.String(Wide(item.className));
        // An icon's text names a resource of the program's table, which the layer sets itself.
        const bool icon = IsIconItem(item);
        t.String(icon ? std::wstring() : Wide(item.text));
        t.Word(0);  // no creation data
    }
    return t.Take();
}

}  // namespace ui

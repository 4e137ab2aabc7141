/*
 * Turns an icon resource into a QIcon on first request and hands out a handle for it. Two maps
 * that last as long as the program hold the state: one leads from resource id to handle, so a
 * second load returns the same handle, the other from handle to image, which IconToQIcon reads.
 */
#include "platform/ui/Icons.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <map>

#include "platform/ui/Resources.h"

namespace {

std::map<HICON, QIcon>& Icons()
{
    static std::map<HICON, QIcon> icons;
    return icons;
}

std::map<UINT, HICON>& LoadedIcons()
{
    static std::map<UINT, HICON> loaded;
    return loaded;
}

QImage ImageOf(const IconImage& image)
{
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    for (int y = 0; y < image.height; ++y) {
        const char* row = image.rows[y];
        // A row shorter than the width ends at its null character, and the pixels to its right
        // stay transparent.
        for (int x = 0; x < image.width && row[x]; ++x) {
            const char c = row[x];
            int index = -1;
            if (c >= '0' && c <= '9')
                index = c - '0';
            else if (c >= 'a' && c <= 'f')
                index = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                index = c - 'A' + 10;
            if (index < 0)
                continue;
            const COLORREF rgb = IconPaletteColor(index);
            out.setPixel(x, y, qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
        }
    }
    return out;
}

}  // namespace

HICON LoadIconResource(UINT id)
{
    if (auto it = LoadedIcons().find(id); it != LoadedIcons().end())
        return it->second;
    const IconResource* res = FindIconResource(id);
    if (!res || res->images.empty())
        return nullptr;
    QIcon icon;
    for (const IconImage& image : res->images)
        icon.addPixmap(QPixmap::fromImage(ImageOf(image)));
    // Handles are made-up numbers (0x20000, 0x20004 and so on), keys into the map and not
    // addresses to follow.
    static std::uintptr_t next = 0x20000;
    HICON handle = reinterpret_cast<HICON>(next);
    next += 4;
    Icons()[handle] = icon;
    LoadedIcons()[id] = handle;
    return handle;
}

namespace ui {

QIcon IconToQIcon(HICON icon)
{
    auto it = Icons().find(icon);
    return it == Icons().end() ? QIcon() : it->second;
}

}  // namespace ui

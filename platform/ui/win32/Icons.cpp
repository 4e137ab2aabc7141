// Icons from the executable's resources or the program's table, made into the system's icons
// once and kept for the life of the program.

#include "platform/ui/Icons.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/ui/Resources.h"

namespace {

struct LoadedIcon {
    HICON big = nullptr;
    HICON small = nullptr;
};

std::map<UINT, LoadedIcon>& Loaded()
{
    static std::map<UINT, LoadedIcon> loaded;
    return loaded;
}

int PaletteIndex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An icon of one image: a 32-bit colour bitmap with alpha, and the mask for what is clear.
HICON MakeIcon(const IconImage& image)
{
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // top-down, as the rows are
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits)
        return nullptr;
    // Mask rows are padded to 16 bits; a set bit is clear.
    const int maskStride = ((image.width + 15) / 16) * 2;
    std::vector<BYTE> mask(static_cast<size_t>(maskStride * image.height), 0);
    auto* pixels = static_cast<DWORD*>(bits);
    for (int y = 0; y < image.height; ++y) {
        const char* row = image.rows[y];
        bool ended = false;
        for (int x = 0; x < image.width; ++x) {
            ended = ended || !row[x];
            const int index = ended ? -1 : PaletteIndex(row[x]);
            DWORD& pixel = pixels[y * image.width + x];
            if (index < 0) {
                pixel = 0;
                mask[static_cast<size_t>(y * maskStride + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
                continue;
            }
            const COLORREF rgb = IconPaletteColor(index);
            pixel = 0xFF000000u | (static_cast<DWORD>(GetRValue(rgb)) << 16) | (static_cast<DWORD>(GetGValue(rgb)) << 8) |
                    GetBValue(rgb);
        }
    }
    HBITMAP maskBitmap = CreateBitmap(image.width, image.height, 1, 1, mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = maskBitmap;
    info.hbmColor = color;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(maskBitmap);
    DeleteObject(color);
    return icon;
}

}  // namespace

HICON LoadIconResource(UINT id)
{
    if (auto it = Loaded().find(id); it != Loaded().end())
        return it->second.big;
    // The executable's own icon of that id (the program's, from dist/icons) in the system's
    // sizes, so that the window shows what Explorer shows; the table's images otherwise (the
    // test programs carry no icon).
    const HMODULE self = GetModuleHandleW(nullptr);
    if (FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */)) {
        LoadedIcon icon;
        icon.big = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(id), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                 GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
        icon.small = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                   LR_DEFAULTCOLOR));
        if (icon.big) {
            if (!icon.small)
                icon.small = icon.big;
            Loaded()[id] = icon;
            return icon.big;
        }
    }
    const IconResource* res = FindIconResource(id);
    if (!res || res->images.empty())
        return nullptr;
    // The large icon is the image closest to the system's icon size; the small one the 16-pixel image.
    const int wanted = GetSystemMetrics(SM_CXICON);
    const IconImage* big = &res->images.front();
    const IconImage* small = nullptr;
    for (const IconImage& image : res->images) {
        if (std::abs(image.width - wanted) < std::abs(big->width - wanted))
            big = &image;
        if (image.width == 16)
            small = &image;
    }
    LoadedIcon icon;
    icon.big = MakeIcon(*big);
    icon.small = small && small != big ? MakeIcon(*small) : icon.big;
    if (!icon.big)
        return nullptr;
    Loaded()[id] = icon;
    return icon.big;
}

HICON SmallIconOf(HICON icon)
{
    for (const auto& [id, loaded] : Loaded())
        if (loaded.big == icon)
            return loaded.small;
    return icon;
}

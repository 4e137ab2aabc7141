/*
 * Finds the format for a path by comparing its extension with one table, which also holds the
 * texts shown for each format. Lookups that match nothing fall back to WAVE.
 */
#include "platform/file/OutputFormat.h"

#include "platform/file/EncodedFile.h"

#include <cstring>

// WAVE has to stay first, since InfoOf falls back to row 0. A missing row would be zero-filled,
// and OutputFormatOf would read its null extension.
const OutputFormatInfo kOutputFormats[kOutputFormatCount] = {
    {OutputFormat::Wave, "wav", "WAVE", "Wave File (*.wav)"},
    {OutputFormat::Flac, "flac", "FLAC", "FLAC File (*.flac)"},
    {OutputFormat::Opus, "opus", "Opus", "Opus File (*.opus)"},
    {OutputFormat::Vorbis, "ogg", "Ogg Vorbis", "Ogg Vorbis File (*.ogg)"},
    {OutputFormat::Mp3, "mp3", "MP3", "MP3 File (*.mp3)"},
};

namespace {
bool SameAsciiNoCase(const char* a, const char* b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    // Equal only when both ended together: "wav" against "wave" stops at the 'e' and fails.
    return *a == *b;
}
}  // namespace

OutputFormat OutputFormatOf(const char* path)
{
    if (!path)
        return OutputFormat::Wave;
    // The extension of the last component only: a dot in a folder's name is not one.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* dot = std::strrchr(name, '.');
    // A leading dot marks a hidden name, not an extension: ".flac" gives WAVE.
    if (!dot || dot == name)
        return OutputFormat::Wave;
    for (const OutputFormatInfo& info : kOutputFormats)
        if (SameAsciiNoCase(dot + 1, info.extension))
            return info.format;
    return OutputFormat::Wave;
}

const OutputFormatInfo& InfoOf(OutputFormat format)
{
    for (const OutputFormatInfo& info : kOutputFormats)
        if (info.format == format)
            return info;
    return kOutputFormats[0];
}

bool IsOutputFormatAvailable(OutputFormat format)
{
    return format == OutputFormat::Wave || CEncodedFile::IsAvailable(format);
}

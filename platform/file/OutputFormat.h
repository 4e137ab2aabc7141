#pragma once
// The kinds of file a recording can be written into, chosen by the extension of its name.
//
// Any thread may call these.

#include <cstddef>

enum class OutputFormat { Wave, Flac, Opus, Vorbis, Mp3 };

struct OutputFormatInfo {
    OutputFormat format;
    const char* extension;  // without the dot, lower case: "flac"
    const char* name;       // for the user: "FLAC"
    const char* filter;     // the file chooser's entry: "FLAC File (*.flac)"
};

// Every format, WAVE first, in the order the file chooser lists them.
inline constexpr std::size_t kOutputFormatCount = 5;
extern const OutputFormatInfo kOutputFormats[kOutputFormatCount];

// The format that a name's extension chooses, in any case: WAVE for ".wav", for a name without
// an extension and for an extension that names no other format.
OutputFormat OutputFormatOf(const char* path);
const OutputFormatInfo& InfoOf(OutputFormat format);

// Whether files of that format can be written here: WAVE always; the others where the encoding
// library of this build has an encoder for it.
bool IsOutputFormatAvailable(OutputFormat format);

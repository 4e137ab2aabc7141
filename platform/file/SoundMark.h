#pragma once
// A mark the user put at a moment of a recording, as an output file carries it: where it lies
// in that file's sound, its number in the recording and its text. Plain code, both systems.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Types.h"

struct SoundMark {
    ULONGLONG llFrame = 0;  // frames from the file's first frame
    UINT nNumber = 0;       // 1, 2, ... in the recording it was put into
    std::string strText;    // UTF-8, made safe by SafeMarkText; may be empty
};

// The most bytes of text a mark keeps: a line in a list of marks, not a document.
inline constexpr std::size_t kMaxMarkText = 200;

// text (length bytes, any bytes at all) as a mark keeps it: valid UTF-8, each invalid byte
// becoming U+FFFD; control characters (C0, DEL, C1) and line breaks becoming one blank each;
// blanks at both ends dropped; cut at a character's boundary to at most kMaxMarkText bytes.
std::string SafeMarkText(const char* text, std::size_t length);

// What a file names a mark: its text, or "マーク N" when it has none.
std::string MarkName(const SoundMark& mark);

// A moment as chapter comments write it, "HH:MM:SS.mmm", of frame at nSamplesPerSec, rounded
// to the millisecond.
std::string ChapterTime(ULONGLONG frame, DWORD nSamplesPerSec);

// The marks as Vorbis comments, in order of their moments: CHAPTER001=00:01:23.456 and
// CHAPTER001NAME=..., numbered from 001 in this file.
std::vector<std::string> ChapterComments(const std::vector<SoundMark>& marks, DWORD nSamplesPerSec);

#pragma once

#include "platform/file/CString.h"

// The next name of a numbered series: the up to three ASCII digits in front of the extension of
// a format the program writes (".wav", ".flac", ".opus", ".ogg", ".mp3", any case), or at the end
// of a name without one, are read as n and replaced by n + 1 written with at least three digits.
// "rec.wav" -> "rec001.wav", "take.flac" -> "take001.flac", "take12" -> "take013".
// Byte-based; safe for UTF-8, where no byte of a multibyte character is an ASCII dot or digit.
CString NextSequenceName(const CString& name);

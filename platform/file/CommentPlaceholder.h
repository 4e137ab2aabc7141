#pragma once
// Comments that the encoding library cannot write (it knows a fixed set of keys) go into a
// finished FLAC or Ogg (Vorbis, Opus) file in place of one comment it can write: the library
// writes a placeholder exactly as long as they are, which is then overwritten, so the file keeps
// its length and every other byte; the Ogg pages rewritten get their checksums again.
//
// Plain code over the RIFF functions' file access; one file is used by one thread at a time.

#include <string>
#include <vector>

#include "platform/file/MmioNative.h"

namespace corv::file_detail {

// The key the placeholder is written under, and its value for these comments ("KEY=value"
// each, at least one).
inline constexpr const char* kPlaceholderKey = "COMMENT";
std::string CommentPlaceholder(const std::vector<std::string>& comments);

// Replaces the placeholder in the file's comment block by the comments. False when the file
// holds no such placeholder or cannot be read or rewritten.
bool ReplaceCommentPlaceholder(mmio::Native file, const std::vector<std::string>& comments);

// The same on a comment block's bytes (a FLAC VORBIS_COMMENT block's body, or an Ogg comment
// packet after its magic): false when the placeholder is not there.
bool ReplaceInCommentBlock(std::string& block, std::size_t at, const std::vector<std::string>& comments);

}  // namespace corv::file_detail

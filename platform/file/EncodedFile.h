#pragma once
// A compressed sound file (FLAC, Ogg Opus, Ogg Vorbis, MP3) written from 16-bit stereo frames,
// used as the RIFF functions are for WAVE: opened, appended to in pieces, closed. Both systems
// encode through libsndfile (on Windows linked statically with its codecs).
//
// The file is opened as mmioOpen opens one (made or emptied, locked against other holders) and
// written through the file layer, so a full disk fails its writes as it fails the WAVE file's.
// One object is used by one thread at a time.

#include "platform/MmSystem.h"
#include "platform/file/CString.h"
#include "platform/file/OutputFormat.h"
#include "platform/file/SoundMark.h"

#include <memory>
#include <vector>

class CFile;

class CEncodedFile {
public:
    CEncodedFile();
    CEncodedFile(const CEncodedFile&) = delete;
    CEncodedFile& operator=(const CEncodedFile&) = delete;
    // Closes an open file without finishing it: what it holds then is not a valid file.
    ~CEncodedFile();

    static bool IsAvailable(OutputFormat format);

    // Creates path (or empties it) for format; the sound is nSamplesPerSec frames a second of
    // nChannels 16-bit samples. FALSE, with the reason as mmioOpen gives it in *error, on failure.
    BOOL Open(const char* path, OutputFormat format, DWORD nSamplesPerSec, WORD nChannels, MMRESULT* error);
    bool IsOpen() const;

    // The tags the file carries; set before the first Write. Values in UTF-8.
    void SetTags(const char* title, const char* date, const char* encoder);
    // The marks the file carries, as chapter comments (FLAC, Ogg Vorbis, Ogg Opus; MP3 carries
    // none); set before the first Write.
    void SetMarks(const std::vector<SoundMark>& marks);

    // Appends count bytes of whole frames: count, or -1 when the encoder or the file failed.
    LONG Write(const void* data, LONG count);
    // Appends up to count bytes read from file at its position, advancing it: the bytes taken
    // (fewer when file ends first), or -1 on a failure. An error reading file is raised as
    // CFile's exception.
    LONG WriteFromFile(CFile& file, LONG count);
    // Finishes the file and closes it. TRUE when everything reached the file.
    BOOL Close();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

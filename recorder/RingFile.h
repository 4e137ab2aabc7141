#pragma once
// A ring file: a file on disk that keeps the most recent stretch of sound written into it,
// turning at its size, with its layout kept in a tag beside it after every buffer so that a
// program killed at any moment leaves a recording the next start can put in order.
//
// A ring owns its file, its layout, its tag and what it has been through (reserved, shrunk,
// the bytes written since it began). Rings are values: New records into a second one while the
// first is written out, and Swap exchanges two. Used on one thread; nothing here knows the
// device, the toolkit or the user's language but the texts it gives for the user.

#include <string>
#include <vector>

#include "platform/file/CFile.h"
#include "recorder/Notices.h"
#include "recorder/RingTag.h"

// A stretch [from, to) of a ring file.
struct RingPiece {
    DWORD from = 0, to = 0;
};

class CRingFile {
public:
    // A ring is written in buffers of at most this many bytes.
    static constexpr DWORD kBufferSize = 16384;
    // The name of the tag that keeps the layout with the file.
    static constexpr const char* kTagName = "corvantis.ring";
    // The name of the tag that keeps, during a write-out, the hidden name of the file written.
    static constexpr const char* kOutputTagName = "corvantis.output";
    // The name of the tag that keeps the marks whose sound the ring holds.
    static constexpr const char* kMarksTagName = "corvantis.marks";

    CRingFile() = default;
    CRingFile(const CRingFile&) = delete;
    CRingFile& operator=(const CRingFile&) = delete;
    // An open ring is closed, its file left on disk with its tag for the next start to offer.
    ~CRingFile() = default;
    void Swap(CRingFile& other) noexcept;
    // The space a ring of dwSize bytes takes on disk: it is written in whole buffers, so it can
    // reach up to one buffer past its size.
    static ULONGLONG SpaceFor(DWORD dwSize);

    // To record into: opens pszPath, made when missing, without changing a file that is there.
    // FALSE with why in strError.
    BOOL Open(LPCSTR pszPath, CString& strError);
    // Empties it and reserves the space of a ring of dwSize bytes: a disk that fills later
    // cannot cut it short. Throws as the file does.
    void Begin(DWORD dwSize);
    // New's next ring: pszPath must hold nothing (an empty file left by a kill is taken), and
    // its space is reserved. FALSE, with nothing left of it, and why in strError.
    BOOL OpenNext(LPCSTR pszPath, DWORD dwSize, CString& strError);
    // A ring left behind, to be written out: held exclusively, its layout as its tag tells when
    // that is borne out, else its bytes in file order. Never tagged again. FALSE with why.
    BOOL OpenLeftover(LPCSTR pszPath, CString& strError);

    // What a ring file left behind holds. FALSE when pszPath is no ring file with sound: not
    // a regular file, empty, not whole frames, not a ring (IsRingFile), or held by a running
    // recorder. The file that a
    // killed write-out of it left under its hidden name is removed.
    struct Found {
        ULONGLONG cbLength = 0;  // bytes in the file
        LONGLONG mtime = 0;      // last written, seconds since 1970
        BOOL bOrdered = FALSE;   // its layout is known, so the sound can be put in order
        BOOL bCutOff = FALSE;    // it was being written out by New
    };
    static BOOL Find(LPCSTR pszPath, Found& found);
    // Whether the regular file at pszPath, of cbLength bytes, is certainly a ring file: its tag
    // says so (that of an older version too). Where the file system keeps no tags, no ring has
    // one: there a file of whole frames, at least a buffer long, that is not a WAVE file is
    // taken for one.
    static BOOL IsRingFile(LPCSTR pszPath, ULONGLONG cbLength);

    // Writes a piece of sound (at most a buffer) at the position, turning at the size first;
    // throws as the file does. Where the disk fills and no space was reserved, the ring ends
    // where it has reached and turns there (bShrunk then tells that it just did).
    void Write(const void* pData, DWORD cb, bool& bShrunk);
    // Writes the sound of other, oldest first, after this ring's own, counting the bytes in
    // cbAppended. Throws as Write does, with what was written before the failure kept.
    // Its marks go with it, their numbers raised by nNumberOffset.
    void Append(CRingFile& other, ULONGLONG& cbAppended, UINT nNumberOffset = 0);

    // The sound, oldest first, as at most two pieces of the file (empty ones included).
    void GetPieces(RingPiece (&pieces)[2]) const;
    ULONGLONG SoundBytes() const;
    // Bytes written since Begin, counted until they exceed the size.
    const DWORD& BytesSinceBegin() const { return m_cbSinceBegin; }

    // A mark at the end of the sound written so far, kept in the marks tag until the byte
    // before it is overwritten (or the ring is emptied), so that a kill keeps it.
    void AddMark(UINT nNumber, const std::string& strText);
    // A leftover's marks that lie in its sound, their offsets counted from the sound's first
    // byte in order (none when the sound's order is not known). Set by OpenLeftover.
    const std::vector<RingMark>& LeftoverMarks() const { return m_leftoverMarks; }

    // Keeps the hidden name of a write-out's file with the ring (nothing where tags are not kept).
    void SetOutputName(const CString& strHidden);
    // Done with, its sound written out: the name goes, then the file, so that the space can be
    // freed in the background. A name that cannot be removed is told in strWarning.
    void Discard(CString& strWarning);
    // Closed and its name removed, for a ring that holds nothing wanted; errors are ignored.
    void Remove() noexcept;
    // Closed, the file kept as it is; errors are ignored.
    void Close() noexcept;

    BOOL IsOpen() const { return m_file.IsOpen(); }
    // Its whole size was reserved on disk (where the file system can).
    BOOL IsReserved() const { return m_bReserved; }
    CFile& File() { return m_file; }
    const CFile& File() const { return m_file; }
    const RingLayout& Layout() const { return m_layout; }
    const DWORD& Pos() const { return m_layout.pos; }
    const DWORD& Size() const { return m_layout.size; }
    // For a file filled by other means (benchmarks): the layout it is to be read with.
    void SetLayout(const RingLayout& layout) { m_layout = layout; }

    // What the user has been told of this ring's recording: the recorder's, travelling with
    // the ring.
    RingTold m_told;

private:
    void WriteTag(DWORD cbNext, DWORD hashNext);
    // Drops the marks whose byte before them lies in [from, from + cb), about to be overwritten,
    // and with bStart the one at the file's start, whose sound after it is.
    void DropMarks(DWORD from, DWORD cb, bool bStart = false);
    void WriteMarksTag();

    CFile m_file;
    RingLayout m_layout;
    BOOL m_bTagged = FALSE;    // the layout is kept with the file
    BOOL m_bShrunk = FALSE;    // the disk filled and the ring now ends where it had reached
    BOOL m_bReserved = FALSE;  // its whole size is reserved on disk
    DWORD m_cbSinceBegin = 0;
    DWORD m_cbLast = 0, m_hashLast = 0;  // the buffer written last, for the tag
    std::vector<RingMark> m_marks;          // in the marks tag, by their offsets in the file
    BOOL m_bMarksTagged = FALSE;            // the file has a marks tag
    std::vector<RingMark> m_leftoverMarks;
};

#include "recorder/RingFile.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file/PendingFile.h"
#include "recorder/RecorderTexts.h"

namespace {

// How much of the ring is written before the disk is asked to take it.
constexpr DWORD kWriteBehindBytes = 64 * CRingFile::kBufferSize;
constexpr DWORD kFrameBytes = 4;

class FileReader final : public RingReader {
public:
    explicit FileReader(CFile& file) : m_file(file) {}
    UINT ReadAt(DWORD offset, void* pData, DWORD cb) override
    {
        try {
            m_file.Seek(offset, CFile::begin);
            return m_file.Read(pData, cb);
        } catch (const CFileException&) {
            return 0;
        }
    }

private:
    CFile& m_file;
};

// The layout of the ring file at pszPath, of cbLength bytes, as its tag tells when that is
// borne out by what the file holds.
BOOL ReadLayout(LPCSTR pszPath, ULONGLONG cbLength, RingLayout& layout)
{
    BYTE bytes[kRingTagMaxBytes];
    RingTag tag;
    if (!ParseRingTag(bytes, CFile::GetTag(pszPath, CRingFile::kTagName, bytes, sizeof bytes), tag))
        return FALSE;
    CFile ring;
    if (!ring.Open(pszPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
        return FALSE;
    FileReader reader(ring);
    return LayoutFromTag(tag, cbLength, reader, layout);
}

// Removes the file that a killed write-out of this ring file left under its hidden name
// (where the file system has no unnamed files). The ring file keeps that name; the file goes
// unless it is not one of ours, or someone holds it.
void RemoveAbandonedOutput(LPCSTR pszRingFile)
{
    constexpr int kMaxPathBytes = 32768;
    std::vector<char> name(kMaxPathBytes + 1, '\0');
    const int n = CFile::GetTag(pszRingFile, CRingFile::kOutputTagName, name.data(), kMaxPathBytes);
    if (n <= 0 || n > kMaxPathBytes)
        return;
    name[static_cast<std::size_t>(n)] = '\0';
    CFileStatus status;
    if (!CPendingFile::IsPendingName(name.data()) || !CFile::GetStatus(name.data(), status) ||
        status.m_attribute != CFile::normal)
        return;
    {
        CFile held;
        if (!held.Open(name.data(), CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
            return;
    }
    try {
        CFile::Remove(name.data());
    } catch (const CFileException&) {
    }
}

}  // namespace

ULONGLONG CRingFile::SpaceFor(DWORD dwSize)
{
    return (ULONGLONG{dwSize} + kBufferSize - 1) / kBufferSize * kBufferSize;
}

void CRingFile::Swap(CRingFile& other) noexcept
{
    m_file.Swap(other.m_file);
    std::swap(m_layout, other.m_layout);
    std::swap(m_bTagged, other.m_bTagged);
    std::swap(m_bShrunk, other.m_bShrunk);
    std::swap(m_bReserved, other.m_bReserved);
    std::swap(m_cbSinceBegin, other.m_cbSinceBegin);
    std::swap(m_cbLast, other.m_cbLast);
    std::swap(m_hashLast, other.m_hashLast);
    std::swap(m_told, other.m_told);
    m_marks.swap(other.m_marks);
    std::swap(m_bMarksTagged, other.m_bMarksTagged);
    m_leftoverMarks.swap(other.m_leftoverMarks);
}

BOOL CRingFile::Open(LPCSTR pszPath, CString& strError)
{
    CFileException error;
    if (!m_file.Open(pszPath, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::typeBinary,
                     &error)) {
        strError = error.GetErrorMessage();
        if (error.m_cause == CFileException::sharingViolation)
            strError += recorder_text::kRingInUse;
        return FALSE;
    }
    m_layout = RingLayout{};
    m_bTagged = FALSE;
    m_marks.clear();
    m_leftoverMarks.clear();
    return TRUE;
}

void CRingFile::Begin(DWORD dwSize)
{
    m_file.SetLength(0);
    m_file.Seek(0, CFile::begin);
    m_bShrunk = FALSE;
    m_bReserved = m_file.Reserve(SpaceFor(dwSize));
    m_layout = RingLayout{0, dwSize, 0, 0};
    m_cbSinceBegin = 0;
    m_cbLast = m_hashLast = 0;
    m_told = RingTold{};
    m_bTagged = TRUE;
    WriteTag(0, 0);
    m_marks.clear();
    m_leftoverMarks.clear();
    // An older recording's marks on a file taken again are cleared; else none is written until
    // there is a mark (on Windows a tag is a file of its own).
    m_bMarksTagged = CFile::GetTag(m_file.GetFilePath(), kMarksTagName, nullptr, 0) >= 0;
    WriteMarksTag();
}

BOOL CRingFile::OpenNext(LPCSTR pszPath, DWORD dwSize, CString& strError)
{
    // A file of that name that holds anything is a recording kept from before (its write-out
    // failed at a start), or another copy's: it is left alone. An empty one, left by a program
    // killed right after a cut, is taken.
    CFileStatus status;
    if (CFile::GetStatus(pszPath, status) && (status.m_attribute != CFile::normal || status.m_size != 0)) {
        strError = recorder_text::NextRingExists(pszPath);
        return FALSE;
    }
    CFileException error;
    if (!m_file.Open(pszPath, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::typeBinary,
                     &error)) {
        strError = error.GetErrorMessage();
        return FALSE;
    }
    if (m_file.GetLength() != 0) {
        strError = recorder_text::NextRingExists(pszPath);
        Close();
        return FALSE;
    }
    try {
        Begin(dwSize);
        return TRUE;
    } catch (const CFileException& e) {
        strError = recorder_text::RingFileError(e, m_file, pszPath, dwSize, SpaceFor(dwSize));
    }
    Remove();
    return FALSE;
}

BOOL CRingFile::Find(LPCSTR pszPath, Found& found)
{
    CFileStatus status;
    if (!CFile::GetStatus(pszPath, status) || status.m_attribute != CFile::normal)
        return FALSE;
    // A running recorder holds its ring file locked: that one is not left over.
    CFile probe;
    if (!probe.Open(pszPath, CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
        return FALSE;
    RemoveAbandonedOutput(pszPath);
    char mark = 0;
    found.bCutOff = CFile::GetTag(pszPath, kOutputTagName, &mark, 1) > 0;
    // A ring holds whole frames, whatever happened to it.
    if (status.m_size == 0 || status.m_size % kFrameBytes != 0 || !IsRingFile(pszPath, status.m_size))
        return FALSE;
    RingLayout layout;
    found.cbLength = status.m_size;
    found.mtime = status.m_mtime;
    found.bOrdered = ReadLayout(pszPath, status.m_size, layout);
    return TRUE;
}

BOOL CRingFile::IsRingFile(LPCSTR pszPath, ULONGLONG cbLength)
{
    BYTE bytes[kRingTagMaxBytes];
    const int n = CFile::GetTag(pszPath, kTagName, bytes, sizeof bytes);
    RingTag tag;
    if (n >= 0 || CFile::KeepsTags(pszPath))
        return ParseRingTag(bytes, n, tag);
    if (cbLength < kBufferSize || cbLength % kFrameBytes != 0)
        return FALSE;
    BYTE head[12] = {};
    try {
        CFile file;
        if (!file.Open(pszPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary) ||
            file.Read(head, sizeof head) != sizeof head)
            return FALSE;
    } catch (const CFileException&) {
        return FALSE;
    }
    return !(std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0);
}

BOOL CRingFile::OpenLeftover(LPCSTR pszPath, CString& strError)
{
    CFileException error;
    if (!m_file.Open(pszPath, CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary, &error)) {
        strError = error.GetErrorMessage();
        return FALSE;
    }
    const ULONGLONG cbLength = m_file.GetLength();
    if (cbLength == 0 || cbLength > 0xFFFFFFFFu - kBufferSize || cbLength % kFrameBytes != 0) {
        strError = recorder_text::kRingSizeWrong;
        Close();
        return FALSE;
    }
    // Without a layout that holds, the sound is written in the order it lies in the file, and
    // the marks, which need the order to be placed, are left out.
    m_marks.clear();
    m_leftoverMarks.clear();
    if (ReadLayout(pszPath, cbLength, m_layout)) {
        constexpr UINT kMaxMarksTag = 1u << 20;
        std::vector<BYTE> bytes(kMaxMarksTag);
        std::vector<RingMark> marks;
        const int n = CFile::GetTag(pszPath, kMarksTagName, bytes.data(), kMaxMarksTag);
        if (n <= static_cast<int>(kMaxMarksTag) && ParseRingMarks(bytes.data(), n, cbLength, marks))
            m_leftoverMarks = PlaceRingMarks(marks, m_layout);
    } else {
        m_layout = RingLayout{0, static_cast<DWORD>(cbLength), static_cast<DWORD>(cbLength), 0};
    }
    // The layout stays as it was found until the file is gone.
    m_bTagged = FALSE;
    return TRUE;
}

void CRingFile::WriteTag(DWORD cbNext, DWORD hashNext)
{
    if (!m_bTagged)
        return;
    // Written before the buffer, so that a program killed at any instant leaves a tag that
    // tells where the sound ends: after the buffer when it is found there whole, else before
    // it (and its bytes, torn or old, are left out), where the buffer before must be found.
    RingTag tag;
    tag.pos = m_layout.pos;
    tag.size = m_layout.size;
    tag.end = m_layout.end;
    tag.cbNext = cbNext;
    tag.hashNext = hashNext;
    tag.cbLast = m_cbLast;
    tag.hashLast = m_hashLast;
    BYTE bytes[kRingTagMaxBytes];
    const UINT n = EncodeRingTag(tag, bytes);
    if (!m_file.SetTag(kTagName, bytes, n))
        m_bTagged = FALSE;  // the file system keeps no tags: a leftover is then offered in file order
}

void CRingFile::AddMark(UINT nNumber, const std::string& strText)
{
    m_marks.push_back({m_layout.pos, nNumber, strText});
    WriteMarksTag();
}

void CRingFile::DropMarks(DWORD from, DWORD cb, bool bStart)
{
    const auto gone = std::remove_if(m_marks.begin(), m_marks.end(), [from, cb, bStart](const RingMark& m) {
        return m.offset == 0 ? bStart : m.offset > from && m.offset - 1 - from < cb;
    });
    if (gone == m_marks.end())
        return;
    m_marks.erase(gone, m_marks.end());
    WriteMarksTag();
}

void CRingFile::WriteMarksTag()
{
    if (!m_bTagged || (m_marks.empty() && !m_bMarksTagged))
        return;
    m_bMarksTagged = TRUE;
    // Where the tag cannot take them all (a file system's limit on a value's size), none is
    // kept rather than an older list that would place marks on sound written since.
    const std::vector<BYTE> bytes = EncodeRingMarks(m_marks);
    if (!m_file.SetTag(kMarksTagName, bytes.data(), static_cast<UINT>(bytes.size())) && !m_marks.empty()) {
        const std::vector<BYTE> none = EncodeRingMarks({});
        m_file.SetTag(kMarksTagName, none.data(), static_cast<UINT>(none.size()));
    }
}

void CRingFile::Write(const void* pData, DWORD cb, bool& bShrunk)
{
    RingLayout& l = m_layout;
    if (l.pos >= l.size) {
        // Each lap reaches the disk without anyone waiting for it: on a slow disk a flush that
        // waits would hold capture and the meter up for seconds.
        m_file.FlushInBackground();
        m_file.Seek(0, CFile::begin);
        // Past here lies only older sound of a lap that went further (after a stop mid-buffer).
        l.end = l.pos;
        l.pos = 0;
        DropMarks(l.end, 0xFFFFFFFFu - l.end, true);
    }
    if (cb == 0)
        return;
    const DWORD hash = m_bTagged ? RingBufferHash(5, pData, cb) : 0;
    try {
        // Before the buffer, as its layout: a kill while it is written finds no mark on the
        // sound it overwrites.
        DropMarks(l.pos, cb);
        WriteTag(cb, hash);
        m_file.Write(pData, cb);
    } catch (const CFileException& e) {
        // Where no space could be reserved and the disk is full, the ring ends where it has
        // reached and turns there, so that the newest sound is kept, not the oldest.
        if (m_bReserved || e.m_cause != CFileException::diskFull || l.pos == 0)
            throw;
        l.size = l.pos;
        l.end = l.pos;
        l.pos = 0;
        m_file.Seek(0, CFile::begin);
        DropMarks(l.end, 0xFFFFFFFFu - l.end, true);
        DropMarks(0, cb);
        WriteTag(cb, hash);
        m_file.Write(pData, cb);
        bShrunk = !m_bShrunk;
        m_bShrunk = TRUE;
    }
    l.pos += cb;
    l.end = std::max(l.end, l.pos);
    m_cbLast = cb;
    m_hashLast = hash;
    if (m_cbSinceBegin <= l.size)
        m_cbSinceBegin += cb;
    // And in steps of a megabyte as it is written, so that no flush has much to do.
    if (l.pos / kWriteBehindBytes != (l.pos - cb) / kWriteBehindBytes)
        m_file.FlushInBackground();
}

void CRingFile::Append(CRingFile& other, ULONGLONG& cbAppended, UINT nNumberOffset)
{
    m_file.Seek(m_layout.pos, CFile::begin);
    std::vector<BYTE> piece(kBufferSize);
    RingPiece pieces[2];
    other.GetPieces(pieces);
    // The other ring's marks, by their bytes from its sound's start, follow that sound here.
    std::vector<RingMark> marks = PlaceRingMarks(other.m_marks, other.m_layout);
    std::stable_sort(marks.begin(), marks.end(),
                     [](const RingMark& a, const RingMark& b) { return a.offset < b.offset; });
    std::size_t next = 0;
    DWORD done = 0;
    // Those up to upTo bytes of the sound, where the position stands done bytes of it behind.
    auto addUpTo = [&](DWORD upTo) {
        bool added = false;
        for (; next < marks.size() && marks[next].offset <= upTo; ++next) {
            m_marks.push_back(
                {m_layout.pos - (done - marks[next].offset), marks[next].nNumber + nNumberOffset, marks[next].strText});
            added = true;
        }
        if (added)
            WriteMarksTag();
    };
    for (const RingPiece& p : pieces) {
        other.m_file.Seek(p.from, CFile::begin);
        for (DWORD at = p.from; at < p.to;) {
            // A mark at the start of this piece of sound lies where this ring's sound ends now.
            addUpTo(done);
            const UINT got = other.m_file.Read(piece.data(), std::min<DWORD>(kBufferSize, p.to - at));
            if (got == 0)
                break;
            bool shrunk = false;
            Write(piece.data(), got, shrunk);
            at += got;
            cbAppended += got;
            done += got;
            // Those inside what was just written.
            addUpTo(done - 1);
        }
    }
    addUpTo(done);
}

void CRingFile::GetPieces(RingPiece (&pieces)[2]) const
{
    // The older lap from the position (less what a kill left torn) to where it ends, then
    // the newest sound from the start to the position.
    const DWORD end = std::max(m_layout.end, m_layout.pos);
    pieces[0] = {std::min(m_layout.pos + m_layout.skip, end), end};
    pieces[1] = {0, m_layout.pos};
}

ULONGLONG CRingFile::SoundBytes() const
{
    RingPiece pieces[2];
    GetPieces(pieces);
    return ULONGLONG{pieces[0].to - pieces[0].from} + (pieces[1].to - pieces[1].from);
}

void CRingFile::SetOutputName(const CString& strHidden)
{
    // Without tags there is nothing to remember it by; an unnamed file needs nothing.
    m_file.SetTag(kOutputTagName, strHidden.GetString(), static_cast<UINT>(strHidden.GetLength()));
}

void CRingFile::Discard(CString& strWarning)
{
    // A ring file that cannot be deleted must not make the write-out look failed: the user is
    // told, and the recorder is done with it.
    const CString strPath = m_file.GetFilePath();
    bool removed = true;
    try {
        // A ring file deleted by someone else has no name to remove; a new file of that name
        // is not ours.
        if (!m_file.IsDeleted())
            CFile::Remove(strPath);
    } catch (const CFileException& e) {
        removed = e.m_cause == CFileException::fileNotFound;
        if (!removed)
            strWarning = recorder_text::RingNotDeleted(e);
    }
    if (removed)
        m_file.CloseDeleted();
    else
        Close();
}

void CRingFile::Remove() noexcept
{
    if (!m_file.IsOpen())
        return;
    // The name first, while the file is held, as Discard does; where the system will not
    // remove an open file, after closing it.
    const CString strPath = m_file.GetFilePath();
    bool removed = m_file.IsDeleted();
    if (!removed) {
        try {
            CFile::Remove(strPath);
            removed = true;
        } catch (const CFileException&) {
        }
    }
    if (removed) {
        m_file.CloseDeleted();
        return;
    }
    Close();
    try {
        CFile::Remove(strPath);
    } catch (const CFileException&) {
    }
}

void CRingFile::Close() noexcept
{
    try {
        m_file.Close();
    } catch (const CFileException&) {
    }
}

// The ring file: writing sound into it with its position kept beside it (the tag), the next
// ring of New, and a ring left by a program that was killed (the leftover).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recorder/RecorderShared.h"

using namespace recorder_detail;

namespace {
// How much of the ring is written before the disk is asked to take it.
constexpr DWORD kWriteBehindBytes = 64 * CWaveRecorder::kBufferSize;
// The longest path kept in a tag, in bytes.
constexpr int kMaxPathBytes = 32768;

// FNV-1a over a buffer, byte by byte: the hash of the tags written before "CVR4", still read.
DWORD BufferHashV3(const void* pData, DWORD cb)
{
    const auto* p = static_cast<const BYTE*>(pData);
    DWORD h = 2166136261u;
    for (DWORD i = 0; i < cb; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// Tells after a kill whether a buffer reached the ring whole. It is computed for every buffer
// recorded, so it takes eight bytes a step in four independent lanes (FNV-1a's step on 64-bit
// words): a twentieth of the byte-wise hash's time, which was a fifth of what recording cost
// the window's thread. Each step is a bijection, so a word that differs always changes its lane.
DWORD BufferHash(const void* pData, DWORD cb)
{
    constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t lane[4] = {14695981039346656037ull, 14695981039346656037ull ^ 1, 14695981039346656037ull ^ 2,
                             14695981039346656037ull ^ 3};
    const auto* p = static_cast<const BYTE*>(pData);
    DWORD i = 0;
    for (; i + 32 <= cb; i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kPrime;
        }
    for (; i < cb; ++i)
        lane[0] = (lane[0] ^ p[i]) * kPrime;
    std::uint64_t h = cb;
    for (std::uint64_t l : lane)
        h = (h ^ l ^ (l >> 29)) * kPrime;
    return static_cast<DWORD>(h ^ (h >> 32));
}

void Put32(BYTE* at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(v >> (8 * i));
}

DWORD Get32(const BYTE* at)
{
    return DWORD{at[0]} | (DWORD{at[1]} << 8) | (DWORD{at[2]} << 16) | (DWORD{at[3]} << 24);
}
}  // namespace

namespace recorder_detail {

// Why a ring file of nSeconds could not be made ready, for the user.
CString RingFileError(const CFileException& e, const CFile& file, LPCSTR pszRingFile, int nSeconds,
                      ULONGLONG cbReserve)
{
    if (e.m_cause != CFileException::diskFull)
        return e.GetErrorMessage();
    ULONGLONG cbFree = 0;
    const bool knowFree = CFile::GetFreeSpace(file.GetFilePath(), cbFree);
    CString text, error;
    text.Format("%d 分 %d 秒の録音には、一時ファイル \"%s\" のために %.1f MB の空きが必要ですが、",
                nSeconds / 60, nSeconds % 60, pszRingFile, static_cast<double>(cbReserve) / 1e6);
    error = text;
    if (knowFree) {
        text.Format("空きは %.1f MB しかありません。", static_cast<double>(cbFree) / 1e6);
        error += text;
    } else {
        error += "それだけの空きがありません。";
    }
    error += "\n録音の長さを短くするか、ディスクの空きを増やしてください。";
    return error;
}

}  // namespace recorder_detail

void CWaveRecorder::WriteRingTag(const void* pPending, DWORD cbPending)
{
    if (!m_bTagged)
        return;
    // "CVR4", the write position, the ring's size, where its older lap ends, then the length
    // and hash of the buffer about to be written at the position, little-endian. Written before
    // the buffer, so that a program killed at any instant leaves a tag that tells where the
    // sound ends: after the buffer when it is found there whole, else before it (and its bytes,
    // torn or old, are left out).
    BYTE tag[24] = {'C', 'V', 'R', '4'};
    Put32(tag + 4, m_dwRingPos);
    Put32(tag + 8, m_dwRingSize);
    Put32(tag + 12, m_dwRingEnd);
    Put32(tag + 16, cbPending);
    Put32(tag + 20, cbPending ? BufferHash(pPending, cbPending) : 0);
    if (!m_file.SetTag(kRingTag, tag, sizeof tag))
        m_bTagged = FALSE;  // the file system keeps no tags: a leftover is then offered in file order
}

void CWaveRecorder::WriteToRing(const void* pData, DWORD cb, bool& shrunk)
{
    if (m_dwRingPos >= m_dwRingSize) {
        // Each lap reaches the disk without anyone waiting for it: on a slow disk a flush that
        // waits would hold capture and the meter up for seconds.
        m_file.FlushInBackground();
        m_file.Seek(0, CFile::begin);
        // Past here lies only older sound of a lap that went further (after a stop mid-buffer).
        m_dwRingEnd = m_dwRingPos;
        m_dwRingPos = 0;
    }
    if (cb == 0)
        return;
    try {
        WriteRingTag(pData, cb);
        m_file.Write(pData, cb);
    } catch (const CFileException& e) {
        // Where no space could be reserved and the disk is full, the ring ends where it has
        // reached and turns there, so that the newest sound is kept, not the oldest.
        if (m_bReserved || e.m_cause != CFileException::diskFull || m_dwRingPos == 0)
            throw;
        m_dwRingSize = m_dwRingPos;
        m_dwRingEnd = m_dwRingPos;
        m_dwRingPos = 0;
        m_file.Seek(0, CFile::begin);
        WriteRingTag(pData, cb);
        m_file.Write(pData, cb);
        shrunk = !m_bShrunk;
        m_bShrunk = TRUE;
    }
    m_dwRingPos += cb;
    m_dwRingEnd = std::max(m_dwRingEnd, m_dwRingPos);
    if (m_cbSinceCut <= m_dwRingSize)
        m_cbSinceCut += cb;
    // And in steps of a megabyte as it is written, so that no flush has much to do.
    if (m_dwRingPos / kWriteBehindBytes != (m_dwRingPos - cb) / kWriteBehindBytes)
        m_file.FlushInBackground();
}

ULONGLONG CWaveRecorder::SoundBytes(const RingState& state)
{
    const DWORD end = std::max(state.end, state.pos);
    return ULONGLONG{end - std::min(state.pos + state.skip, end)} + state.pos;
}

CWaveRecorder::RingState CWaveRecorder::GetRingState() const
{
    return {m_dwRingPos, m_dwRingSize, m_dwRingEnd, m_dwRingSkip, m_bTagged, m_bShrunk, m_bReserved,
            m_bWriteFailReported, m_bRingGoneReported, m_cbSinceCut, m_dwLostMs};
}

void CWaveRecorder::SetRingState(const RingState& state)
{
    m_dwRingPos = state.pos;
    m_dwRingSize = state.size;
    m_dwRingEnd = state.end;
    m_dwRingSkip = state.skip;
    m_bTagged = state.tagged;
    m_bShrunk = state.shrunk;
    m_bReserved = state.reserved;
    m_bWriteFailReported = state.writeFailReported;
    m_bRingGoneReported = state.goneReported;
    m_cbSinceCut = state.sinceCut;
    m_dwLostMs = state.lostMs;
}

BOOL CWaveRecorder::OpenNextRing(LPCSTR pszRing, int nSeconds)
{
    // A file of that name that holds anything is a recording kept from before (its write-out
    // failed at a start), or another copy's: it is left alone. An empty one, left by a program
    // killed right after a cut, is taken.
    CFileStatus status;
    const bool existed = CFile::GetStatus(pszRing, status);
    if (existed && (status.m_attribute != CFile::normal || status.m_size != 0)) {
        m_strError.Format("\"%s\" という名前のファイルが、すでにあります（消さずに残してあります）。", pszRing);
        return FALSE;
    }
    CFileException error;
    if (!m_outFile.Open(pszRing, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::typeBinary,
                        &error)) {
        m_strError = error.GetErrorMessage();
        return FALSE;
    }
    if (m_outFile.GetLength() != 0) {
        m_strError.Format("\"%s\" という名前のファイルが、すでにあります（消さずに残してあります）。", pszRing);
        try {
            m_outFile.Close();
        } catch (const CFileException&) {
        }
        return FALSE;
    }
    const DWORD dwRingSize = static_cast<DWORD>(nSeconds) * m_wfx.nAvgBytesPerSec;
    try {
        m_bNextReserved = m_outFile.Reserve(RingReserve(dwRingSize));
        return TRUE;
    } catch (const CFileException& e) {
        m_strError = RingFileError(e, m_outFile, pszRing, nSeconds, RingReserve(dwRingSize));
    }
    const CString path = m_outFile.GetFilePath();
    try {
        m_outFile.Close();
    } catch (const CFileException&) {
    }
    RemoveQuietly(path);
    return FALSE;
}

void CWaveRecorder::RemoveAbandonedOutput(LPCSTR pszRingFile)
{
    // A write-out killed before its file took its name leaves that file under its hidden name
    // (where the file system has no unnamed files). The ring file keeps that name; the file
    // goes unless it is not one of ours, or someone holds it.
    std::vector<char> name(kMaxPathBytes + 1, '\0');
    const int n = CFile::GetTag(pszRingFile, kOutputTag, name.data(), kMaxPathBytes);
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
    RemoveQuietly(name.data());
}

BOOL CWaveRecorder::FindLeftover(LPCSTR pszRingFile, Leftover& leftover)
{
    CFileStatus status;
    if (!CFile::GetStatus(pszRingFile, status) || status.m_attribute != CFile::normal)
        return FALSE;
    // A running recorder holds its ring file locked: that one is not left over.
    CFile probe;
    if (!probe.Open(pszRingFile, CFile::modeRead | CFile::shareExclusive | CFile::typeBinary))
        return FALSE;
    RemoveAbandonedOutput(pszRingFile);
    char mark = 0;
    leftover.bCutOff = CFile::GetTag(pszRingFile, kOutputTag, &mark, 1) > 0;
    if (status.m_size == 0 || !IsRingFile(pszRingFile, status.m_size))
        return FALSE;
    DWORD pos = 0, size = 0, end = 0, skip = 0;
    leftover.cbLength = status.m_size;
    leftover.mtime = status.m_mtime;
    leftover.bOrdered = ReadRingTag(pszRingFile, status.m_size, pos, size, end, skip);
    return TRUE;
}

BOOL CWaveRecorder::IsRingFile(LPCSTR pszRingFile, ULONGLONG cbLength)
{
    BYTE tag[24];
    const int n = CFile::GetTag(pszRingFile, kRingTag, tag, sizeof tag);
    if (n >= 0 || CFile::KeepsTags(pszRingFile))
        return (n == 24 && (std::memcmp(tag, "CVR4", 4) == 0 || std::memcmp(tag, "CVR3", 4) == 0)) ||
               (n == 16 && std::memcmp(tag, "CVR2", 4) == 0);
    if (cbLength < kBufferSize || cbLength % 4 != 0)
        return FALSE;
    BYTE head[12] = {};
    try {
        CFile file;
        if (!file.Open(pszRingFile, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary) ||
            file.Read(head, sizeof head) != sizeof head)
            return FALSE;
    } catch (const CFileException&) {
        return FALSE;
    }
    return !(std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0);
}

BOOL CWaveRecorder::ReadRingTag(LPCSTR pszRingFile, ULONGLONG cbLength, DWORD& dwPos, DWORD& dwSize,
                                DWORD& dwEnd, DWORD& dwSkip)
{
    BYTE tag[24];
    const int n = CFile::GetTag(pszRingFile, kRingTag, tag, sizeof tag);
    // CVR4 and CVR3 differ only in the buffer's hash; CVR2 has no buffer.
    const bool v4 = n == 24 && std::memcmp(tag, "CVR4", 4) == 0;
    const bool v3 = v4 || (n == 24 && std::memcmp(tag, "CVR3", 4) == 0);
    if (!v3 && !(n == 16 && std::memcmp(tag, "CVR2", 4) == 0))
        return FALSE;
    dwPos = Get32(tag + 4);
    dwSize = Get32(tag + 8);
    dwEnd = Get32(tag + 12);
    dwSkip = 0;
    // Only a position that fits the file is used: the ring never reaches a buffer past its
    // size, and the position is never past the end of what was written.
    if (!(dwPos <= dwEnd && dwEnd <= cbLength && cbLength <= ULONGLONG{dwSize} + kBufferSize))
        return FALSE;
    const DWORD cbPending = v3 ? Get32(tag + 16) : 0;
    if (cbPending == 0 || cbPending > kBufferSize)
        return TRUE;
    // The buffer written after the tag: found whole, the sound ends behind it; else its place
    // holds no sound in order (a piece of it, or the oldest sound it was overwriting).
    std::vector<BYTE> found(cbPending);
    UINT got = 0;
    try {
        CFile ring;
        if (ring.Open(pszRingFile, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
            ring.Seek(dwPos, CFile::begin);
            got = ring.Read(found.data(), cbPending);
        }
    } catch (const CFileException&) {
        got = 0;
    }
    const DWORD hash = v4 ? BufferHash(found.data(), cbPending) : BufferHashV3(found.data(), cbPending);
    if (got == cbPending && hash == Get32(tag + 20)) {
        dwPos += cbPending;
        dwEnd = std::max(dwEnd, dwPos);
    } else {
        dwSkip = std::min(cbPending, dwEnd - dwPos);
    }
    return TRUE;
}

BOOL CWaveRecorder::SaveLeftover(LPCSTR pszRingFile, LPCSTR pszPath)
{
    m_strError.Empty();
    CFileException error;
    if (!m_file.Open(pszRingFile, CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary, &error)) {
        m_strError = error.GetErrorMessage();
        return FALSE;
    }
    const ULONGLONG cbLength = m_file.GetLength();
    DWORD pos = 0, size = 0, end = 0, skip = 0;
    if (cbLength == 0 || cbLength > 0xFFFFFFFFu - kBufferSize) {
        m_strError = "一時ファイルの大きさが正しくありません。";
        m_file.Close();
        return FALSE;
    }
    if (ReadRingTag(pszRingFile, cbLength, pos, size, end, skip)) {
        m_dwRingPos = pos;
        m_dwRingSize = size;
        m_dwRingEnd = end;
        m_dwRingSkip = skip;
    } else {
        // Without its position the sound is written in the order it lies in the file.
        m_dwRingPos = 0;
        m_dwRingSize = static_cast<DWORD>(cbLength);
        m_dwRingEnd = static_cast<DWORD>(cbLength);
    }
    m_bTagged = FALSE;  // the position stays as it was found until the file is gone
    m_bStopping = TRUE;
    if (!Save(pszPath)) {
        m_file.Close();
        return FALSE;
    }
    return TRUE;
}

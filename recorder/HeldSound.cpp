// What a view of the running recording reads: the stretch the ring holds, its levels from the
// summary kept as it was captured, its marks, and its frames for playback.

#include <algorithm>

#include "recorder/WaveRecorder.h"

int CWaveRecorder::GetHeldParts(HeldPart (&parts)[2]) const
{
    if (!m_ring.IsOpen() || !m_summary.IsReady())
        return 0;
    int n = 0;
    const ULONGLONG end = m_cbBefore + m_cbRecorded;
    const ULONGLONG oldest = end - std::min(end, m_ring.SoundBytes());
    // During a keep the kept ring's sound comes first, unless the spill ring has turned since,
    // which leaves a gap between them.
    if (m_pKept && oldest <= m_cbKeptEnd) {
        const ULONGLONG keptOldest = m_cbKeptEnd - std::min(m_cbKeptEnd, m_pKept->SoundBytes());
        const ULONGLONG from = std::max(keptOldest, m_cbHeldFrom);
        if (from < m_cbKeptEnd)
            parts[n++] = {m_pKept, from, m_cbKeptEnd, keptOldest};
    }
    const ULONGLONG from = std::max(oldest, m_cbHeldFrom);
    if (from < end)
        parts[n++] = {&m_ring, from, end, oldest};
    return n;
}

CWaveRecorder::HeldSpan CWaveRecorder::GetHeldSpan() const
{
    HeldPart parts[2];
    const int n = GetHeldParts(parts);
    HeldSpan span;
    if (!m_ring.IsOpen() || !m_summary.IsReady())
        return span;
    const ULONGLONG frame = m_wfx.nBlockAlign;
    span.end = (m_cbBefore + m_cbRecorded) / frame;
    span.first = n ? (parts[0].from + frame - 1) / frame : span.end;
    return span;
}

void CWaveRecorder::GetLevels(ULONGLONG first, ULONGLONG end, int nColumns, BYTE* pLeft, BYTE* pRight) const
{
    if (nColumns <= 0 || !pLeft || !pRight)
        return;
    const HeldSpan held = GetHeldSpan();
    const ULONGLONG span = end > first ? end - first : 0;
    const ULONGLONG n = static_cast<ULONGLONG>(nColumns);
    const ULONGLONG q = span / n, r = span % n;
    for (ULONGLONG c = 0; c < n; ++c) {
        // Column c: [first + c * span / n, first + (c + 1) * span / n), at least a frame wide.
        ULONGLONG from = first + q * c + r * c / n;
        ULONGLONG to = std::max(first + q * (c + 1) + r * (c + 1) / n, from + 1);
        from = std::max(from, held.first);
        to = std::min(to, held.end);
        if (span == 0 || from >= to)
            pLeft[c] = pRight[c] = 0;
        else
            m_summary.Peak(from, to, pLeft[c], pRight[c]);
    }
}

std::vector<CWaveRecorder::ViewMark> CWaveRecorder::GetMarks() const
{
    std::vector<ViewMark> marks;
    const HeldSpan held = GetHeldSpan();
    const ULONGLONG frame = m_wfx.nBlockAlign;
    for (const RecordingMark& mark : m_marks) {
        const ULONGLONG at = (m_cbBefore + mark.cbAt) / frame;
        if (held.end > 0 && at >= held.first && at <= held.end)
            marks.push_back({at, mark.nNumber, mark.strText});
    }
    return marks;
}

BOOL CWaveRecorder::ReadHeld(ULONGLONG first, DWORD nFrames, void* pData)
{
    HeldPart parts[2];
    const int n = GetHeldParts(parts);
    const ULONGLONG frame = m_wfx.nBlockAlign;
    const ULONGLONG cbFrom = first * frame, cbTo = cbFrom + ULONGLONG{nFrames} * frame;
    if (n == 0 || cbFrom < parts[0].from || cbTo > parts[n - 1].to)
        return FALSE;
    auto* out = static_cast<BYTE*>(pData);
    for (int i = 0; i < n; ++i) {
        const HeldPart& part = parts[i];
        ULONGLONG at = std::max(cbFrom, part.from);
        const ULONGLONG to = std::min(cbTo, part.to);
        RingPiece pieces[2];
        part.ring->GetPieces(pieces);
        // Reading moves the file's position, where capture writes next and a write-out reads
        // next: it is put back.
        CFile& file = const_cast<CFile&>(part.ring->File());
        try {
            const ULONGLONG pos = file.GetPosition();
            for (; at < to;) {
                // The offset in the ring's sound, then in its file.
                ULONGLONG s = at - part.oldest;
                const RingPiece* piece = &pieces[0];
                if (s >= piece->to - piece->from) {
                    s -= piece->to - piece->from;
                    piece = &pieces[1];
                }
                const UINT cb = static_cast<UINT>(std::min<ULONGLONG>(to - at, piece->to - piece->from - s));
                if (cb == 0)
                    break;
                file.Seek(static_cast<LONGLONG>(piece->from + s), CFile::begin);
                const UINT got = file.Read(out + (at - cbFrom), cb);
                at += got;
                if (got != cb)
                    break;
            }
            file.Seek(static_cast<LONGLONG>(pos), CFile::begin);
        } catch (const CFileException&) {
            return FALSE;
        }
        if (at < to)
            return FALSE;
    }
    return TRUE;
}

void CWaveRecorder::ReserveSummary(DWORD dwSize)
{
    // A keep holds the ring and its spill ring, New the ring cut off and the next: twice the
    // larger ring covers both, and what a put-back leaves.
    m_summary.Reserve(2 * CRingFile::SpaceFor(dwSize) / m_wfx.nBlockAlign);
}

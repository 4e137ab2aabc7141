#include "recorder/StretchCopy.h"

#include <algorithm>

#include "res/resource.h"

namespace {
// Bytes copied between two looks at the message queue: 256 KiB, about 1.5 s of sound, well
// under a millisecond on a fast disk and an eighth of a second on one that writes 2 MB/s, so
// that the meter and capture during New and a keep go on.
constexpr DWORD kCopyBytes = 16 * CRingFile::kBufferSize;
}  // namespace

CStretchCopy::CStretchCopy(CWnd* pParent, LPCSTR pszPath, DWORD cbBar) : m_dlg(nullptr), m_cbBar(cbBar)
{
    m_dlg.m_strStatus = pszPath;
    m_dlg.Create(IDD_WAIT_STATUS, pParent);
    m_dlg.m_ctrlProgress.SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(cbBar));
    m_dlg.ShowWindow(SW_SHOW);
    m_dlg.UpdateWindow();
}

BOOL CStretchCopy::Copy(CFile& file, const RingPiece (&pieces)[2], const WritePiece& write)
{
    constexpr DWORD kStep = CRingFile::kBufferSize;
    const DWORD end = std::max<DWORD>(1, (pieces[0].to - pieces[0].from) + (pieces[1].to - pieces[1].from));
    const DWORD steps = std::max<DWORD>(1, (m_cbBar + kStep - 1) / kStep);
    DWORD dwCopied = 0;
    DWORD dwShown = 0;
    auto showUpTo = [&](DWORD step) {
        for (; dwShown < step; ++dwShown)
            m_dlg.m_ctrlProgress.SendMessage(PBM_SETPOS, (dwShown + 1) * kStep, 0);
    };
    for (const auto& piece : pieces) {
        file.Seek(piece.from, CFile::begin);
        for (DWORD at = piece.from; at < piece.to;) {
            const LONG cbWant = static_cast<LONG>(std::min<DWORD>(kCopyBytes, piece.to - at));
            if (write(file, cbWant) != cbWant)
                return FALSE;
            at += static_cast<DWORD>(cbWant);
            dwCopied += static_cast<DWORD>(cbWant);
            showUpTo(static_cast<DWORD>(ULONGLONG{steps} * dwCopied / end));

            // Also how capture goes on during New's write-out and a keep: its buffers come in here.
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }
    showUpTo(steps);
    return TRUE;
}

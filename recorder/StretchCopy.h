#pragma once
// The copy of a write-out: stretches of a ring's file copied into an output file in pieces,
// while the "Wait Status" window shows how far it has got; the queued messages are handled
// between the pieces, so that the meter, the windows and capture into a second ring go on.

#include <functional>

#include "platform/file/CFile.h"
#include "platform/ui/Wnd.h"
#include "recorder/RingFile.h"
#include "recorder/WaitStatusDlg.h"

class CStretchCopy {
public:
    // Appends up to count bytes from the file at its position; the bytes written.
    using WritePiece = std::function<LONG(CFile& file, LONG count)>;

    // Shows the window, owned by pParent, with pszPath as its text and a bar of 0..cbBar that
    // takes one step of a capture buffer per buffer of that range, spread over the copy.
    CStretchCopy(CWnd* pParent, LPCSTR pszPath, DWORD cbBar);

    // Copies the pieces of file, in their order, through write; the window stays until the
    // object goes. FALSE when a piece was not written in full.
    BOOL Copy(CFile& file, const RingPiece (&pieces)[2], const WritePiece& write);

private:
    CWaitStatusDlg m_dlg;
    DWORD m_cbBar;
};

/*
 * Shows the main dialog for the program's whole run and lets its state hold back the Help command.
 */
#include "app/RecorderApp.h"

#include "app/RecorderDlg.h"

const MessageMap& CRecorderApp::GetMessageMap() const
{
    static const MessageMap map(&CWinApp::GetMessageMap(), {
        OnCommandEntry(ID_HELP, &CRecorderApp::OnHelp),
    });
    return map;
}

BOOL CRecorderApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    CRecorderDlg dlg;
    dlg.m_bOfferLeftoverAtStart = true;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // Cleared while dlg still exists; the local's end would otherwise leave m_pMainWnd dangling.
    m_pMainWnd = nullptr;

    // The dialog has ended: end the program instead of entering a message loop.
    return FALSE;
}

void CRecorderApp::OnHelp()
{
    // With no main window the cast gives null and help opens.
    if (auto* dlg = dynamic_cast<CRecorderDlg*>(m_pMainWnd); dlg && dlg->IsWritingOut())
        return;
    CWinApp::OnHelp();
}

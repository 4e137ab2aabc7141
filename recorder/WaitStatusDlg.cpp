/*
 * Ties the wait window's members to its dialog template's controls.
 */
#include "recorder/WaitStatusDlg.h"

#include "res/resource.h"

CWaitStatusDlg::CWaitStatusDlg(CWnd* pParent) : CDialog(IDD_WAIT_STATUS, pParent) {}

void CWaitStatusDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_ctrlProgress);
    // Copied only during an exchange: a later change needs UpdateData(FALSE) to show.
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
}

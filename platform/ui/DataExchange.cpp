/*
 * Moves values between a dialog's controls and its members, in the direction m_bSaveAndValidate
 * gives; without the control, text and slider values stay as they are.
 */
#include "platform/ui/DataExchange.h"

#include "platform/ui/Wnd.h"

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!item)
        return;
    if (pDX->m_bSaveAndValidate)
        item->GetWindowText(value);
    else
        item->SetWindowText(value);
}

void DDX_Slider(CDataExchange* pDX, int id, int& value)
{
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!item)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(item->SendMessage(TBM_GETPOS, 0, 0));
    else
        item->SendMessage(TBM_SETPOS, TRUE, value);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // The exchange runs again on OK, when the object already has its window.
    if (!control.m_hWnd)
        control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
}

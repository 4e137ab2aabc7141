// What a dialog does the same on both systems: its OK and Cancel commands, and data exchange
// at its start and on OK. Building the window and the modal loop are each system's.

#include "platform/ui/Dialog.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog()
{
    if (m_hWnd)
        DestroyWindow();
}

const MessageMap& CDialog::GetMessageMap() const
{
    static const MessageMap map(&CWnd::GetMessageMap(), {
        OnCommandEntry(IDOK, &CDialog::OnOK),
        OnCommandEntry(IDCANCEL, &CDialog::OnCancel),
    });
    return map;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

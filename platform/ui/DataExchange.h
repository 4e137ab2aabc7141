#pragma once
// Data exchange between a dialog's controls and its members.

#include "platform/file/CString.h"
#include "platform/Types.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;
};

void DDX_Text(CDataExchange* pDX, int id, CString& value);
void DDX_Slider(CDataExchange* pDX, int id, int& value);
// Binds the control to the object on the first exchange.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

#pragma once

#include "platform/ui/Dialog.h"

// The About box: the icon, the version line and OK.
class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override = default;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/ProgressCtrl.h"

// The "Wait Status" window shown while a recording is written out: the path and a progress bar.
class CWaitStatusDlg : public CDialog {
public:
    explicit CWaitStatusDlg(CWnd* pParent = nullptr);
    ~CWaitStatusDlg() override = default;

    CProgressCtrl m_ctrlProgress;
    CString m_strStatus;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

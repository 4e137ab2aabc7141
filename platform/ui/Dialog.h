#pragma once
// Dialogs built from the templates in the program's resources, modal (DoModal, a nested loop
// that dispatches everything) or modeless (Create).

#include "platform/ui/DataExchange.h"
#include "platform/ui/Wnd.h"

using INT_PTR = std::intptr_t;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Modeless: the window is made hidden unless the template says WS_VISIBLE.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    using CWnd::Create;
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    const MessageMap& GetMessageMap() const override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDHelp;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    friend class CDataExchange;

private:
    bool BuildWindow(CWnd* parent, bool modal);

    struct ModalLoop;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    ModalLoop* m_modalLoop = nullptr;  // while DoModal runs
};

// Dialog base units in pixels for the dialog font: {horizontal, vertical}. The vertical unit is
// at least 15 px per 8 dialog units, which Linux controls need, and which the level meter's
// fixed pixel steps need on both systems (its 88-unit frame at least 162 px high).
struct DialogBaseUnits {
    int x;
    int y;
};
DialogBaseUnits GetDialogBaseUnits(const char* faceName, int pointSize);
inline int DluToPixelsX(int units, const DialogBaseUnits& b) { return units * b.x / 4; }
inline int DluToPixelsY(int units, const DialogBaseUnits& b) { return units * b.y / 8; }

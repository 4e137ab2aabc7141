#pragma once
// CWnd: a window as the application code sees it. The real widget behind it lives in the
// handle table of the ui layer; the object holds only its handle. All of this is for the UI
// thread, except PostMessage (see MessageQueue.h).

#include "platform/file/CString.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WinApp.h"  // the application, which gets the commands no window handles
#include "platform/ui/WinUser.h"

class CMenu;

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hWnd);

    // A plain window. className may be null (the default class); only WS_CHILD windows with a
    // parent and popup windows are supported.
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();

    // Message handling.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default();  // default processing of the message being handled, with its own parameters
    const MessageMap& GetMessageMap() const override;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Controls, text, state.
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int id, LPCSTR text);
    int GetDlgItemText(int id, CString& text) const;
    void SetWindowText(LPCSTR text);
    void GetWindowText(CString& text) const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    void UpdateWindow();
    BOOL IsIconic() const;
    CWnd* GetParent() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    HICON SetIcon(HICON icon, BOOL big);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    BOOL Attach(HWND hWnd);
    HWND Detach();
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Geometry: window rectangles in screen coordinates, client rectangles from 0, 0.
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPRECT rect) const;
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void Invalidate(BOOL erase = TRUE) { InvalidateRect(nullptr, erase); }

    // Timers: WM_TIMER with the id arrives while any message loop of the thread runs.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void (*timerProc)(HWND, UINT, UINT_PTR, DWORD));
    BOOL KillTimer(UINT_PTR id);

    CMenu* GetSystemMenu(BOOL revert) const;
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);
    // A message box with OK that does not block this window (modeless) and returns at once,
    // titled like MessageBox's. One per window and kind: a newer notice of a kind whose box is
    // still open replaces that box's text instead of stacking another box.
    void ShowNotice(UINT kind, LPCSTR text, UINT type = MB_ICONEXCLAMATION);

protected:
    // Routes a message through the message map; true when an entry handled it.
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
};

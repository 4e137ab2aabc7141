#pragma once
// The view of what the ring holds: a window beside the main dialog with the level of the last
// minutes as a strip, the time counted back from now, the marks, a selection to listen to and to
// keep. It draws from the recorder's level summary and polls the recorder on a timer; the
// selection lives in frames of the recording, so it stays on its sound as the strip moves on.

#include <vector>

#include "app/RingSelection.h"
#include "platform/file/CString.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Wnd.h"
#include "recorder/WaveRecorder.h"

class CRecorderDlg;

class CRingViewWnd : public CWnd {
public:
    explicit CRingViewWnd(CRecorderDlg* pDlg);
    ~CRingViewWnd() override;

    // Shows the window, made anew when it was closed, and gives it the keyboard.
    BOOL Open();
    BOOL IsOpen() const { return m_hWnd != nullptr; }

    const MessageMap& GetMessageMap() const override;
    const CRingSelection& Selection() const { return m_sel; }

    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT kIdleMs = 500;     // moves on twice a second: 1.4 px a second on a 9-minute ring
    static constexpr UINT kPlayingMs = 50;   // the play head at 20 Hz
    static constexpr UINT kNoticeOverwritten = 32;

protected:
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    void OnSize(UINT nType, int cx, int cy);
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);

private:
    // The buttons along the bottom, each also a key.
    enum Button { kLast30, kLast60, kLast300, kAll, kPlay, kKeep, kButtonCount };

    CWaveRecorder* Recorder() const;
    // Takes what the recorder holds now into the view; TRUE when something shown changed.
    void Refresh();
    void Layout();
    void MakeFonts();
    int Scaled(int px) const { return static_cast<int>(px * static_cast<LONGLONG>(m_nDpi) / 96); }

    // The strip shows the ring's length ending at the present: frame <-> x.
    ULONGLONG FrameAt(int x) const;
    int XOf(ULONGLONG frame) const;
    // The frame under x, or a mark's own frame when x is on (or next to) its line.
    ULONGLONG SnappedFrameAt(int x) const;

    void Press(Button button);
    void TogglePlay();
    void KeepSelection();
    void SelectionChanged();

    void PaintStrip(CDC& dc);
    void PaintAxis(CDC& dc);
    void PaintButtons(CDC& dc);
    CString TimeText(ULONGLONG frame) const;  // "-1:23.4", counted back from the present

    CRecorderDlg* m_pDlg;
    CRingSelection m_sel;
    UINT m_nDpi = 96;
    CFont m_font, m_smallFont;

    // What the recorder held at the latest refresh.
    bool m_bRecording = false;
    ULONGLONG m_recordingId = 0;
    ULONGLONG m_heldFirst = 0, m_heldEnd = 0;
    ULONGLONG m_ringFrames = 0;
    std::vector<CWaveRecorder::ViewMark> m_marks;
    bool m_bPlaying = false;
    ULONGLONG m_playHead = 0;

    // Geometry, in client pixels.
    CRect m_rcStrip, m_rcAxis, m_rcInfo;
    CRect m_rcButtons[kButtonCount];
    std::vector<BYTE> m_left, m_right;  // a peak per column of the strip, sized with it

    bool m_bDragging = false;
    bool m_bToldOverwritten = false;  // of the selection as it is now
    CString m_strNotice;              // the latest thing the view has to tell, on its info line
    UINT_PTR m_nTimer = 0;
    UINT m_nTimerMs = 0;
};

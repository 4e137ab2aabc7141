#pragma once

#include "platform/file/CString.h"
#include "platform/ui/Dialog.h"

class CWaveRecorder;

// The main dialog: file name, ring length, Record/Stop, New, Exit and the level meter.
class CRecorderDlg : public CDialog {
public:
    explicit CRecorderDlg(CWnd* pParent = nullptr);
    ~CRecorderDlg() override;

    CWaveRecorder* m_pRecorder;  // the running recorder; null while idle
    CString m_strFileName;       // edit field 1001
    int m_nDuration;             // trackbar 1000: 1..17, ring of (v + 1) * 30 s
    HICON m_hIcon;
    UINT_PTR m_nTimer;           // the refresh timer, 0 while none runs

    const MessageMap& GetMessageMap() const override;
    BOOL OnInitDialog() override;

    // True while a recording is being written out; Record/Stop and New are ignored then.
    bool IsWritingOut() const { return m_bWritingOut; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSelectFile();
    void OnRecord();
    void OnNew();
    void OnTimer(UINT_PTR nIDEvent);

private:
    void PaintMeter();
    void InvalidateMeter();
    // Writes the recording out under m_strFileName, with Record/Stop and New kept from the
    // recorder meanwhile. On failure the user is told and the recording is kept.
    BOOL SaveRecording();
    BOOL StartRecording();
    void ReturnToIdle();

    bool m_bWritingOut = false;
};

// Colours of the meter's segments, by 2 * zone + lit.
extern const COLORREF g_crMeterColors[6];

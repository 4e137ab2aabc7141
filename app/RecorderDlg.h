#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/file/CString.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/StatusIcon.h"
#include "recorder/WaveRecorder.h"

// The main dialog: file name, ring length, Record/Stop, New, Exit and the level meter.
class CRingViewWnd;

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

    // Set by the application before the dialog opens: a recording left over by a crash in the
    // working folder is offered for writing out as soon as the dialog shows.
    bool m_bOfferLeftoverAtStart = false;
    int m_nRing = 0;  // which of the two ring files the recording is in: New alternates them

    // True while a recording is being written out; Record/Stop and New are ignored then.
    bool IsWritingOut() const { return m_bWritingOut; }

    // The view of what the ring holds: opened (or brought to the front) by the system menu, its
    // key and the command from outside.
    void OnView();
    CRingViewWnd* RingView() const { return m_pRingView.get(); }
    // Keep as OnKeep does, of the frames [first, end) of the recording: the view's selection.
    void OnKeepStretch(ULONGLONG first, ULONGLONG end);

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSelectFile();
    void OnRecord();
    void OnNew();
    // Save and keep: the last nSeconds (0: all) of the recording into the name in the field,
    // which is then counted up as New counts it; the recording goes on.
    void OnKeep(int nSeconds);
    // The keep of either: pKeep writes the stretch into the file named, with the spill ring.
    void KeepWith(const std::function<CWaveRecorder::KeepResult(LPCSTR pszPath, LPCSTR pszSpillRing)>& keep);
    // A mark at this moment of the recording, with text (may be empty).
    void OnMark(const CString& text);
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnOfferLeftover(WPARAM wParam, LPARAM lParam);
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);
    // Commands from outside (RemoteCommand.h): the state they meet, and the command itself,
    // which becomes the click of the button that does it.
    LRESULT OnRemoteStatus(WPARAM wParam, LPARAM lParam);
    LRESULT OnRemoteCommand(WPARAM wParam, LPARAM lParam);

private:
    void PaintMeter();
    void InvalidateMeter();
    // Writes the recording out under m_strFileName, with Record/Stop and New kept from the
    // recorder meanwhile. On failure the user is told and the recording is kept.
    // Writes the recording out under the name given, after the overwrite question. With
    // pGoesOn (New), capture goes on into the next ring when it can: *pGoesOn then tells that the
    // recording goes on and no Start is needed.
    BOOL SaveRecording(bool* pGoesOn = nullptr);
    BOOL StartRecording();
    void ReturnToIdle();
    // Tells the desktop that fileName was written, when the user looks elsewhere.
    void NotifyWritten(const CString& fileName);
    // The name in the field with blanks at either end removed, put back into the field.
    void TakeFileName();
    // FALSE, with the user told why, for a name no write-out may take (a format this build
    // cannot write, a ring file's name).
    BOOL MayWriteOutTo(const CString& fileName);
    // TRUE when nothing is at the name, or the user agrees to replace what is there.
    BOOL MayWriteOver(const CString& fileName);
    // Tells the user, once a recording, that a New recorded again in the same ring file (the
    // other could not be made, m_strNoNextRing says why) and lost the ms between.
    void TellNewGap(DWORD ms);
    // Tells the user that fileName was not written, and why; the recording goes on.
    void TellNotWritten(const CString& fileName, const CString& why);
    // A ring file left by a recording that was never written out is offered for writing out:
    // TRUE when none is left afterwards (written out, declined or none there).
    BOOL OfferLeftover();
    BOOL OfferLeftover(const char* pszRingFile, const CWaveRecorder::Leftover& leftover);
    int RingSeconds() const { return 30 * (m_nDuration + 1); }

    bool m_bWritingOut = false;
    std::unique_ptr<CRingViewWnd> m_pRingView;
    // Why the latest New could not record into the other ring file (empty when it could), and
    // whether this recording has told that New then lost a moment.
    CString m_strNoNextRing;
    bool m_bToldNewGap = false;
    // The input chosen in the system menu, by its description (empty: the default input), and
    // the inputs the menu listed when it last opened.
    CString m_strInput;
    std::vector<CString> m_inputs;
    void BuildSystemMenu();

    // The icon among the desktop's status icons: the state in its picture and tooltip, and the
    // window's commands in its menu.
    CStatusIcon m_statusIcon;
    void UpdateStatusIcon();

    // While a recording is written out: m_bWritingOut set and the buttons that would reach the
    // recorder or open a modal loop disabled.
    class WritingOutScope {
    public:
        explicit WritingOutScope(CRecorderDlg* dlg);
        ~WritingOutScope();
        WritingOutScope(const WritingOutScope&) = delete;
        WritingOutScope& operator=(const WritingOutScope&) = delete;

    private:
        void Enable(BOOL on);
        CRecorderDlg* m_dlg;
    };
};

// Colours of the meter's segments, by 2 * zone + lit.
extern const COLORREF g_crMeterColors[6];

#pragma once
// The main dialog made modeless for the test, in a fresh working folder, capturing from the
// scripted device, driven as the user drives it: commands sent as clicks, the name typed into
// its field, the slider moved; message boxes answered and noted.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/SysInfo.h"
#include "platform/file/FileFaults.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/WinApp.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

class RecorderDialogTest : public ::testing::Test {
protected:
    // folderTag names the working folder: corv-<folderTag>-XXXXXX.
    explicit RecorderDialogTest(const char* folderTag = "dlg") : m_folderTag(folderTag) {}

    static void SetUpTestSuite()
    {
        InitUiForTests();
        static CWinApp app("Corvantis");
    }

    void SetUp() override
    {
        m_folder.emplace(m_folderTag);
        m_dir = m_folder->path();
        m_device.emplace();
        HoldTickCountForTests(true);  // sound arrives only when a test feeds it
        m_dlg = std::make_unique<CRecorderDlg>();
        ASSERT_TRUE(m_dlg->Create(IDD_RECORDER_DIALOG));
        m_dlg->ShowWindow(SW_SHOW);
        AfxGetApp()->m_pMainWnd = m_dlg.get();
    }

    void TearDown() override
    {
        ClearFileFaults();
        HoldTickCountForTests(false);
        AfxGetApp()->m_pMainWnd = nullptr;
        CloseDialog(m_dlg);
        m_device.reset();
        PumpMessages();
        m_folder.reset();
    }

    // Ends a dialog with the recorder it holds; a recording still running is not written out.
    static void CloseDialog(std::unique_ptr<CRecorderDlg>& dlg)
    {
        if (!dlg)
            return;
        dlg->DestroyWindow();
        delete dlg->m_pRecorder;
        dlg->m_pRecorder = nullptr;
        dlg.reset();
        PumpMessages();
    }

    // The commands of the main dialog, or of another one when dlg is given.
    void Click(int id, CRecorderDlg* dlg = nullptr)
    {
        (dlg ? dlg : m_dlg.get())->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    }
    std::vector<Box> ClickAnswering(int id, CRecorderDlg* dlg = nullptr)
    {
        return AnswerBoxes([&] { Click(id, dlg); });
    }
    std::string Caption(CRecorderDlg* dlg = nullptr)
    {
        CString s;
        (dlg ? dlg : m_dlg.get())->GetDlgItemText(IDOK, s);
        return s.str();
    }

    void SetName(const std::string& name) { m_dlg->SetDlgItemText(IDC_FILENAME, name.c_str()); }
    std::string Name()
    {
        CString s;
        m_dlg->GetDlgItemText(IDC_FILENAME, s);
        return s.str();
    }
    // 1 = a 60-second ring ... 17 = 540 seconds.
    void SetSlider(int pos) { m_dlg->GetDlgItem(IDC_DURATION)->SendMessage(TBM_SETPOS, TRUE, pos); }

    bool Exists(const char* name) const { return std::filesystem::exists(m_dir / name); }

    std::optional<WorkingFolder> m_folder;
    std::filesystem::path m_dir;
    std::optional<ScriptedWaveIn> m_device;
    std::unique_ptr<CRecorderDlg> m_dlg;

private:
    const char* m_folderTag;
};

}  // namespace testsupport

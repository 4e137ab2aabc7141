#pragma once
// A main dialog made modeless for the test, in a fresh working folder, capturing from the
// scripted device; and helpers to answer the modal boxes the commands show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/WinApp.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"

namespace fs = std::filesystem;

struct ShownBox {
    std::string title;
    std::string text;
};

// Runs action; every message box that opens meanwhile is recorded and closed with OK.
inline std::vector<ShownBox> AnswerBoxes(const std::function<void()>& action)
{
    std::vector<ShownBox> shown;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
            box->done(QMessageBox::Ok);
        }
    });
    timer.start();
    action();
    timer.stop();
    return shown;
}

// Frame n holds n: left = low 16 bits, right = high 16 bits.
inline std::vector<std::uint8_t> CounterFrames(std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint8_t> bytes(count * 4u);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t n = first + i;
        bytes[4 * i + 0] = static_cast<std::uint8_t>(n);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(n >> 8);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(n >> 16);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(n >> 24);
    }
    return bytes;
}

inline std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample bytes of a WAVE file written by the recorder (44-byte header).
inline std::vector<std::uint8_t> WaveData(const fs::path& path)
{
    std::vector<std::uint8_t> bytes = ReadFile(path);
    if (bytes.size() < 44)
        return {};
    return std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end());
}

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitUiForTests();
        static CWinApp app("Corvantis");
    }

    void SetUp() override
    {
        m_oldDir = fs::current_path();
        char tmpl[] = "/tmp/corv-dlg-XXXXXX";
        m_dir = mkdtemp(tmpl);
        fs::current_path(m_dir);
        m_device.emplace();
        ASSERT_TRUE(m_dlg.Create(IDD_RECORDER_DIALOG));
        m_dlg.ShowWindow(SW_SHOW);
        AfxGetApp()->m_pMainWnd = &m_dlg;
    }

    void TearDown() override
    {
        AfxGetApp()->m_pMainWnd = nullptr;
        m_dlg.DestroyWindow();
        delete m_dlg.m_pRecorder;
        m_dlg.m_pRecorder = nullptr;
        m_device.reset();
        PumpMessages();
        fs::current_path(m_oldDir);
        fs::remove_all(m_dir);
    }

    void Click(int id) { m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0); }
    void SetName(const char* name) { m_dlg.SetDlgItemText(IDC_FILENAME, name); }
    std::string Name()
    {
        CString s;
        m_dlg.GetDlgItemText(IDC_FILENAME, s);
        return s.str();
    }
    std::string Caption()
    {
        CString s;
        m_dlg.GetDlgItemText(IDOK, s);
        return s.str();
    }
    void SetSlider(int pos) { m_dlg.GetDlgItem(IDC_DURATION)->SendMessage(TBM_SETPOS, TRUE, pos); }

    // Feeds count counter frames from first, and lets the recorder take them in.
    void Feed(std::uint32_t first, std::uint32_t count)
    {
        const auto bytes = CounterFrames(first, count);
        m_device->Feed(bytes.data(), bytes.size());
        PumpMessages();
    }

    bool Exists(const char* name) const { return fs::exists(m_dir / name); }

    CRecorderDlg m_dlg;
    std::optional<ScriptedWaveIn> m_device;
    fs::path m_dir;
    fs::path m_oldDir;
};

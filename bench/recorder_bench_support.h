#pragma once
// A recorder on the scripted capture device, owned by a real main dialog on the offscreen
// platform, in a fresh folder that becomes the current one (so the ring file lands there).

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/ui/UiTestSupport.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

struct RecorderRig {
    // The folder is made under CORV_BENCH_DIR, else TMPDIR, else /tmp.
    RecorderRig()
    {
        InitUiForTests();
        const char* base = std::getenv("CORV_BENCH_DIR");
        if (!base || !*base)
            base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/corv-bench-rec-XXXXXX";
        if (!::mkdtemp(templ.data()))
            std::abort();
        dir = templ;
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        dlg = std::make_unique<CRecorderDlg>();
        dlg->Create(IDD_RECORDER_DIALOG);
        device = std::make_unique<ScriptedWaveIn>();
        rec = std::make_unique<CWaveRecorder>(dlg.get());
    }

    ~RecorderRig()
    {
        rec.reset();
        PumpMessages();
        device.reset();
        dlg->DestroyWindow();
        dlg.reset();
        PumpMessages();
        std::error_code ec;
        std::filesystem::current_path(oldCwd, ec);
        std::filesystem::remove_all(dir, ec);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;
    std::filesystem::path oldCwd;
    std::unique_ptr<CRecorderDlg> dlg;
    std::unique_ptr<ScriptedWaveIn> device;
    std::unique_ptr<CWaveRecorder> rec;
};

// The level meter's paint: painting the meter's rectangle of the main dialog while a recording
// runs (what the refresh timer causes twice a second), against painting the same rectangle of a
// plain widget of the same size, which measures the toolkit's own cost.
// Goal: well under a millisecond. Prints figures; refuses them (bench_check.h) unless a
// recording ran and the meter's rectangle was painted, its lit segments changing with the level.

#include <benchmark/benchmark.h>

#include "bench/bench_check.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <unistd.h>

#include "app/RecorderDlg.h"
#include "platform/audio/ScriptedWaveIn.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/detail/Handles.h"
#include "recorder/WaveRecorder.h"
#include "res/resource.h"

namespace {

QRect MeterRect(CRecorderDlg& dlg)
{
    CRect r;
    dlg.GetDlgItem(IDC_METER)->GetWindowRect(&r);
    dlg.ScreenToClient(&r);
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void BM_MeterPaint(benchmark::State& state)
{
    InitUiForTests();
    static CWinApp app("Corvantis");
    char tmpl[] = "/tmp/corv-bench-meter-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        ScriptedWaveIn device;
        CRecorderDlg dlg;
        dlg.Create(IDD_RECORDER_DIALOG);
        dlg.ShowWindow(SW_SHOW);
        dlg.SetDlgItemText(IDC_FILENAME, "bench.wav");
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        QWidget* widget = ui::WidgetOf(dlg.m_hWnd);
        const QRect meter = MeterRect(dlg);

        QWidget plain;
        plain.resize(widget->size());
        plain.show();

        // Rendered into an image, as the offscreen platform has no screen to paint on.
        QPixmap target(widget->size());
        // What is measured must be the meter of a running recording: its rectangle drawn at
        // silence and at full scale differs.
        const auto meterImage = [&](int level) {
            dlg.m_pRecorder->m_nPeakLevel = level;
            widget->render(&target, meter.topLeft(), QRegion(meter));
            return target.copy(meter).toImage();
        };
        // Refused before the loop, the benchmark runs no iteration.
        if (!dlg.m_pRecorder || meter.isEmpty() || meterImage(0) == meterImage(128))
            bench::Refuse(state, "no running recording's meter was painted");
        double meterSec = 0, plainSec = 0;
        std::int64_t n = 0;
        for (auto _ : state) {
            dlg.m_pRecorder->m_nPeakLevel = static_cast<int>(n % 129);
            auto t0 = std::chrono::steady_clock::now();
            widget->render(&target, meter.topLeft(), QRegion(meter));
            auto t1 = std::chrono::steady_clock::now();
            plain.render(&target, meter.topLeft(), QRegion(meter));
            auto t2 = std::chrono::steady_clock::now();
            meterSec += std::chrono::duration<double>(t1 - t0).count();
            plainSec += std::chrono::duration<double>(t2 - t1).count();
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
            ++n;
        }
        if (n > 0) {
            state.counters["meter_paint_us"] = 1e6 * meterSec / static_cast<double>(n);
            state.counters["plain_widget_us"] = 1e6 * plainSec / static_cast<double>(n);
        }
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        dlg.DestroyWindow();
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MeterPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

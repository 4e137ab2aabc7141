// The view of the ring on a full nine-minute ring: opening it (the command to the first paint
// done) and repainting it (what its timer causes four times a second), against painting the
// main dialog whole in the same run, which measures the toolkit's cost of a window.
// Goals: opening within 50 ms, a repaint within 5 ms. Prints figures; refuses them
// (bench_check.h) unless the ring had wrapped and the strip showed its levels.

#include <benchmark/benchmark.h>

#include "bench/recorder_bench_support.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <chrono>

#include "app/RingView.h"
#include "platform/ui/detail/Handles.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRingSeconds = 540;

// Buffer n's frames: a level that rises and falls over the ring, so the strip has a shape.
void Fill(std::uint64_t n, char* block)
{
    const auto peak = static_cast<std::int16_t>(1000 + (n * 97) % 30000);
    auto* s = reinterpret_cast<std::int16_t*>(block);
    for (DWORD i = 0; i < bench::kBlock / 2; ++i)
        s[i] = static_cast<std::int16_t>(i % 2 ? -peak / 2 : peak);
}

// Pixels of the view's level colour: the strip drew the summary.
int LevelPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == QColor(40, 200, 90);
    return n;
}

struct ViewRig {
    RecorderRig rig;
    bool ok = false;
    explicit ViewRig(benchmark::State& state)
    {
        if (!bench::RecordWrappedRing(state, rig, rig.Path("Corvantis.tmp"), kRingSeconds, Fill))
            return;
        const CWaveRecorder::HeldSpan held = rig.rec->GetHeldSpan();
        if (held.end - held.first < static_cast<ULONGLONG>(kRingSeconds - 1) * 44100) {
            bench::Refuse(state, "the ring does not hold nine minutes");
            return;
        }
        rig.dlg->ShowWindow(SW_SHOW);
        rig.dlg->m_pRecorder = rig.rec.get();  // the view reads the dialog's recorder
        ok = true;
    }
    ~ViewRig()
    {
        if (rig.dlg->RingView())
            rig.dlg->RingView()->DestroyWindow();
        rig.dlg->m_pRecorder = nullptr;  // the rig owns it
    }
    QWidget* View() const { return rig.dlg->RingView() ? ui::WidgetOf(rig.dlg->RingView()->m_hWnd) : nullptr; }
};

void BM_ViewOpen(benchmark::State& state)
{
    ViewRig v(state);
    if (!v.ok)
        return;
    QWidget* dialog = ui::WidgetOf(v.rig.dlg->m_hWnd);
    QPixmap dialogTarget(dialog->size());
    double openSec = 0, dialogSec = 0;
    std::int64_t n = 0;
    int levels = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        v.rig.dlg->OnView();
        QWidget* view = v.View();
        QPixmap target(view->size());
        view->render(&target);
        const auto t1 = Clock::now();
        dialog->render(&dialogTarget);
        const auto t2 = Clock::now();
        if (n == 0)
            levels = LevelPixels(target.toImage());
        v.rig.dlg->RingView()->DestroyWindow();
        openSec += std::chrono::duration<double>(t1 - t0).count();
        dialogSec += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        ++n;
    }
    if (levels < 1000) {
        bench::Refuse(state, "the view's strip showed no levels");
        return;
    }
    state.counters["view_open_ms"] = 1e3 * openSec / static_cast<double>(n);
    state.counters["dialog_paint_ms"] = 1e3 * dialogSec / static_cast<double>(n);
    state.counters["open_vs_dialog_paint"] = openSec / dialogSec;
}
BENCHMARK(BM_ViewOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ViewRepaint(benchmark::State& state)
{
    ViewRig v(state);
    if (!v.ok)
        return;
    v.rig.dlg->OnView();
    QWidget* view = v.View();
    QWidget* dialog = ui::WidgetOf(v.rig.dlg->m_hWnd);
    QPixmap target(view->size()), dialogTarget(dialog->size());
    view->render(&target);
    if (LevelPixels(target.toImage()) < 1000) {
        bench::Refuse(state, "the view's strip showed no levels");
        return;
    }
    double viewSec = 0, dialogSec = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        view->render(&target);
        const auto t1 = Clock::now();
        dialog->render(&dialogTarget);
        const auto t2 = Clock::now();
        viewSec += std::chrono::duration<double>(t1 - t0).count();
        dialogSec += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        ++n;
    }
    state.counters["view_paint_ms"] = 1e3 * viewSec / static_cast<double>(n);
    state.counters["dialog_paint_ms"] = 1e3 * dialogSec / static_cast<double>(n);
    state.counters["view_vs_dialog_paint"] = viewSec / dialogSec;
    state.counters["view_px"] = view->width() * view->height();
}
BENCHMARK(BM_ViewRepaint)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

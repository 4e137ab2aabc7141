// A generator/verifier sweep over ring sizes that are not powers of two and random stop
// points: the WAVE file always holds exactly the last bytes that reached the ring file before
// the stop, in order: everything the device put into a buffer, the last one partly filled.
//
// CORV_SWEEP_SEED=n repeats a run; the seed is printed either way.

#include "tests/recorder/RecorderTestSupport.h"

#include <iostream>
#include <random>

namespace rectest {
namespace {

class RingSweepTest : public RecorderTest {
protected:
    // Dispatches at most n posted messages; returns how many were the recorder's buffers.
    int DispatchSome(int n)
    {
        int buffers = 0;
        MSG msg;
        for (int i = 0; i < n && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (msg.message == MM_WIM_DATA && msg.hwnd == rec->GetSafeHwnd())
                ++buffers;
            DispatchMessage(&msg);
        }
        return buffers;
    }
};

TEST_F(RingSweepTest, WaveFileHoldsTheLastBytesThatReachedTheRing)
{
    std::uint64_t seed = std::random_device{}();
    if (const char* env = std::getenv("CORV_SWEEP_SEED"))
        seed = std::strtoull(env, nullptr, 10);
    std::cout << "ring sweep seed: " << seed << " (CORV_SWEEP_SEED=" << seed << " repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);
    auto uniform = [&](std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
    };

    constexpr int kRounds = 150;
    for (int round = 0; round < kRounds; ++round) {
        const int seconds = static_cast<int>(uniform(0, 2));
        ASSERT_TRUE(StartRing(seconds));
        // Mostly a capacity of any size up to 40 buffers; often a whole number of buffers, or
        // one byte either side of it, where the wrap and the end of the copy are decided.
        switch (uniform(0, 3)) {
        case 0: break;
        case 1: rec->m_ring.SetLayout({0, static_cast<DWORD>(uniform(0, 40 * kBuf)), 0, 0}); break;
        default: {
            const DWORD whole = static_cast<DWORD>(uniform(0, 40)) * kBuf;
            const int offset = static_cast<int>(uniform(0, 2)) - 1;
            rec->m_ring.SetLayout({0, whole == 0 && offset < 0 ? 0 : whole + offset, 0, 0});
        }
        }
        const DWORD capacity = rec->m_dwRingSize;
        const DWORD ringLength = RingLength(capacity);
        const std::uint32_t firstFrame = static_cast<std::uint32_t>(uniform(0, 0xFFFFFFFFu));
        SCOPED_TRACE("round " + std::to_string(round) + ": capacity " + std::to_string(capacity) +
                     ", first frame " + std::to_string(firstFrame));

        // Feed up to three laps in pieces of any size, handling a random share of the
        // notifications after each piece; at the stop the device hands back what it holds, the
        // partly filled buffer too, and only what found no buffer is lost.
        const std::uint64_t total =
            uniform(0, 9) == 0 ? 0 : uniform(0, 3 * std::uint64_t{ringLength} + 5 * kBuf) & ~std::uint64_t{3};
        const std::string signal = CounterFrames(firstFrame, total / 4);
        std::uint64_t fed = 0, handled = 0;
        while (fed < total) {
            const std::uint64_t piece = std::min<std::uint64_t>(total - fed, uniform(1, 3 * kBuf));
            device->Feed(signal.data() + fed, piece);
            fed += piece;
            handled += DispatchSome(static_cast<int>(uniform(0, 12)));
        }
        if (uniform(0, 1) == 0)
            handled += DispatchSome(1 << 20);

        const std::string out = Path("sweep.wav");
        ProgressWatch watch;
        ASSERT_TRUE(rec->Save(out.c_str()));
        // One pass per block of the capacity, a remainder counting as a block; at least one.
        ASSERT_EQ(watch.positions.size(), RingBlocks(capacity));
        ASSERT_EQ(watch.positions.back(), static_cast<int>(ringLength));
        const std::uint64_t reached = fed - device->Pending();
        const std::uint64_t kept = std::min<std::uint64_t>(reached, ringLength);
        const std::string expected = signal.substr(reached - kept, kept);
        ASSERT_TRUE(SameBytes(ReadFile(out), FinishedWave(expected)))
            << handled << " buffers handled before the stop, " << fed << " bytes fed, " << reached << " reached";
        PumpMessages();
    }
}

}  // namespace
}  // namespace rectest

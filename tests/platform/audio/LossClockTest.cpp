#include "platform/audio/LossClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using corv::audio_detail::LossClock;

namespace {

constexpr std::int64_t kRate = LossClock::kBytesPerSecond;
constexpr std::int64_t kTickUs = 100000;

// A stream driven tick by tick: each step is a stretch of time, with what the stream delivered
// over it and whether it is caught up at its end. Returns every loss reported.
struct Step {
    std::int64_t us;         // time passed
    std::int64_t delivered;  // bytes delivered meanwhile
    bool caughtUp = true;
};

std::vector<std::int64_t> Losses(const std::vector<Step>& steps)
{
    LossClock clock;
    std::int64_t now = 1000000;
    clock.Start(now);
    std::vector<std::int64_t> losses;
    for (const Step& s : steps) {
        now += s.us;
        clock.Delivered(s.delivered);
        if (std::int64_t lost = clock.Tick(now, s.caughtUp)) {
            losses.push_back(lost);
            clock.Delivered(lost);  // the silence put in
        }
    }
    return losses;
}

// n ticks of live sound at rate * speed.
void Live(std::vector<Step>& steps, int n, double speed = 1.0)
{
    for (int i = 0; i < n; ++i)
        steps.push_back({kTickUs, static_cast<std::int64_t>(kRate * speed / 10) / 4 * 4});
}

}  // namespace

TEST(LossClock, TellsOnlySoundThatWasDropped)
{
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::int64_t> losses;
    };
    std::vector<Case> cases;
    {
        // Start-up latency: nothing for 0.8 s, then the stream runs.
        Case c{"start-up latency", {}, {}};
        for (int i = 0; i < 8; ++i)
            c.steps.push_back({kTickUs, 0});
        Live(c.steps, 50);
        cases.push_back(c);
    }
    {
        // The program stood still 30 s; the server held 24 s, which comes in a burst while the
        // stream is behind, then the stream is live again: 6 s lost.
        Case c{"long freeze", {}, {}};
        Live(c.steps, 20);
        c.steps.push_back({30 * 1000000, 0, false});
        for (int i = 0; i < 24; ++i)
            c.steps.push_back({kTickUs / 10, kRate, false});
        Live(c.steps, 10);
        // 24 bursts took 0.24 s of clock and delivered 24 s of sound as well.
        c.losses = {kRate * 30 + kRate * 24 / 100 - 24 * kRate};
        cases.push_back(c);
    }
    {
        // A short freeze: the server held everything, which comes in late.
        Case c{"short freeze", {}, {}};
        Live(c.steps, 20);
        c.steps.push_back({3 * 1000000, 0, true});  // late tick, nothing readable yet
        c.steps.push_back({kTickUs / 10, 3 * kRate, false});
        Live(c.steps, 10);
        cases.push_back(c);
    }
    {
        // A pipe that pauses by itself and comes back fast: no loss.
        Case c{"source pauses", {}, {}};
        Live(c.steps, 10, 10.0);
        for (int i = 0; i < 30; ++i)
            c.steps.push_back({kTickUs, 0});
        Live(c.steps, 10, 10.0);
        cases.push_back(c);
    }
    {
        // A sound clock 0.5 % slow over ten minutes: drift, re-anchored all along.
        Case c{"clock drift", {}, {}};
        Live(c.steps, 6000, 0.995);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const std::vector<std::int64_t> got = Losses(c.steps);
        ASSERT_EQ(got.size(), c.losses.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.losses[i], kRate / 20) << c.name;
            EXPECT_EQ(got[i] % LossClock::kFrameBytes, 0) << c.name;
        }
    }
}

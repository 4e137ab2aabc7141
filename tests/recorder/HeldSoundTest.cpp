// What a view of the running recording reads from the recorder: the frames the ring holds,
// counted from Start through New and a keep; the levels summed up as the sound came; the marks
// at their frames; a stretch kept by its frames; and playback of a stretch from the ring.

#include "tests/recorder/RecorderTestSupport.h"

#include "platform/audio/ScriptedWaveOut.h"

#include <cerrno>

namespace rectest {
namespace {

const char* const kSecondRing = "Corvantis-2.tmp";
constexpr ULONGLONG kF = kFramesPerBuf;
// A ring of 1 s is 11 buffers, one of 10 s is 108.
constexpr ULONGLONG k1sHeld = 11 * kF;
constexpr ULONGLONG k10sHeld = 108 * kF;

using Span = std::pair<ULONGLONG, ULONGLONG>;
Span SpanOf(const CWaveRecorder& rec)
{
    const CWaveRecorder::HeldSpan s = rec.GetHeldSpan();
    return {s.first, s.end};
}

std::vector<std::pair<ULONGLONG, std::string>> MarksOf(const CWaveRecorder& rec)
{
    std::vector<std::pair<ULONGLONG, std::string>> marks;
    for (const CWaveRecorder::ViewMark& m : rec.GetMarks())
        marks.emplace_back(m.frame, std::to_string(m.nNumber) + ":" + m.strText);
    return marks;
}

// Frames of silence with a peak at chosen frames: {frame, left, right}.
struct Peak {
    std::uint32_t frame;
    std::int16_t left, right;
};
std::string SilenceWith(std::size_t frames, std::initializer_list<Peak> peaks)
{
    std::string bytes(frames * 4, '\0');
    for (const Peak& p : peaks) {
        std::memcpy(&bytes[p.frame * 4], &p.left, 2);
        std::memcpy(&bytes[p.frame * 4 + 2], &p.right, 2);
    }
    return bytes;
}

TEST_F(RecorderTest, TheHeldSpanCountsFramesFromStartThroughTheRingsTurnAndNew)
{
    EXPECT_EQ(SpanOf(*rec), Span(0, 0)) << "idle";
    EXPECT_EQ(rec->GetRecordingId(), 0u);
    ASSERT_TRUE(StartRing(1));
    const ULONGLONG id = rec->GetRecordingId();
    EXPECT_NE(id, 0u);
    Capture(0, 5);
    EXPECT_EQ(SpanOf(*rec), Span(0, 5 * kF));
    ASSERT_TRUE(rec->Mark("early"));
    Capture(5, 20);
    // Past the ring's length: only its last 11 buffers, and the mark on overwritten sound is gone.
    EXPECT_EQ(SpanOf(*rec), Span(25 * kF - k1sHeld, 25 * kF));
    EXPECT_TRUE(rec->GetMarks().empty());
    ASSERT_TRUE(rec->Mark("before new"));
    EXPECT_EQ(MarksOf(*rec), (std::vector<std::pair<ULONGLONG, std::string>>{{25 * kF, "2:before new"}}));

    // New: the frames count on; what is held begins at the cut, and the marks went with the file.
    ASSERT_EQ(rec->Cut(Path("one.wav").c_str(), kSecondRing, 1), CWaveRecorder::CutResult::Cut)
        << rec->m_strError.GetString();
    EXPECT_EQ(SpanOf(*rec), Span(25 * kF, 25 * kF));
    EXPECT_TRUE(rec->GetMarks().empty());
    Capture(25, 3);
    ASSERT_TRUE(rec->Mark("after"));
    EXPECT_EQ(SpanOf(*rec), Span(25 * kF, 28 * kF));
    EXPECT_EQ(MarksOf(*rec), (std::vector<std::pair<ULONGLONG, std::string>>{{28 * kF, "1:after"}}));
    EXPECT_EQ(rec->GetRecordingId(), id) << "New goes on with the same recording";

    ASSERT_TRUE(rec->Save(Path("two.wav").c_str()));
    EXPECT_EQ(SpanOf(*rec), Span(0, 0));
    EXPECT_EQ(rec->GetRecordingId(), 0u);
    // A new Start is another recording, counted from 0 again.
    ASSERT_TRUE(StartRing(1));
    EXPECT_NE(rec->GetRecordingId(), id);
    Capture(0, 2);
    EXPECT_EQ(SpanOf(*rec), Span(0, 2 * kF));
}

// During a keep the stretch is in two rings; the frames read across them are the recording's,
// and afterwards the ring holds its last lap of them.
TEST_F(RecorderTest, TheHeldSpanAndItsFramesDuringAndAfterAKeep)
{
    ASSERT_TRUE(StartRing(10));
    Capture(0, 120);
    EXPECT_EQ(SpanOf(*rec), Span(120 * kF - k10sHeld, 120 * kF));

    std::uint32_t fed = 0;
    Span during;
    std::string across;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        if (fed < 4)
            FeedOnly(CounterBuffers(120 + fed++, 1));
        during = SpanOf(*rec);
        std::string frames(16 * 4, '\0');
        if (during.second >= 121 * kF && across.empty() && rec->ReadHeld(120 * kF - 8, 16, frames.data()))
            across = frames;
    };
    ASSERT_EQ(rec->Keep(Path("kept.wav").c_str(), kSecondRing, 0), CWaveRecorder::KeepResult::Kept)
        << rec->m_strError.GetString();
    EXPECT_EQ(fed, 4u);
    EXPECT_EQ(during.first, 120 * kF - k10sHeld) << "the kept ring and the spill ring together";
    EXPECT_GE(during.second, 121 * kF);
    EXPECT_TRUE(SameBytes(across, CounterFrames(120 * kF - 8, 16))) << "read across the two rings";
    EXPECT_TRUE(SameBytes(Read(Path("kept.wav")).data, CounterFrames(120 * kF - k10sHeld, k10sHeld)));

    // Put back: the ring holds its last lap again, and its frames are where they were.
    EXPECT_EQ(SpanOf(*rec), Span(124 * kF - k10sHeld, 124 * kF));
    std::string frames(100 * 4, '\0');
    ASSERT_TRUE(rec->ReadHeld(124 * kF - 100, 100, frames.data()));
    EXPECT_TRUE(SameBytes(frames, CounterFrames(124 * kF - 100, 100)));
    EXPECT_FALSE(rec->ReadHeld(124 * kF - k10sHeld - 1, 2, frames.data())) << "overwritten";
    EXPECT_FALSE(rec->ReadHeld(124 * kF - 1, 2, frames.data())) << "not captured yet";
}

// New fails after the cut (the file cannot take its name): the sound since goes back behind
// the ring's, and so do its frames and marks.
TEST_F(RecorderTest, AFailedNewPutsTheHeldSpanAndMarksBack)
{
    ASSERT_TRUE(StartRing(10));
    Capture(0, 30);
    ASSERT_TRUE(rec->Mark("m"));
    fs::create_directory(dir / "sub");
    std::uint32_t next = 30;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        if (next < 32)
            FeedOnly(CounterBuffers(next++, 1));
        if (fs::exists(dir / "sub"))
            fs::rename(dir / "sub", dir / "gone");
    };
    EXPECT_EQ(rec->Cut((dir / "sub" / "take.wav").string().c_str(), kSecondRing, 10), CWaveRecorder::CutResult::Failed);
    EXPECT_EQ(next, 32u);
    EXPECT_EQ(SpanOf(*rec), Span(0, 32 * kF));
    EXPECT_EQ(MarksOf(*rec), (std::vector<std::pair<ULONGLONG, std::string>>{{30 * kF, "1:m"}}));
    std::string frames(10 * 4, '\0');
    ASSERT_TRUE(rec->ReadHeld(30 * kF - 5, 10, frames.data()));
    EXPECT_TRUE(SameBytes(frames, CounterFrames(30 * kF - 5, 10)));
    BYTE left[32], right[32];
    rec->GetLevels(0, 32 * kF, 32, left, right);
    // The counter's left sample is its frame's low 16 bits: buffer n's peak is known.
    EXPECT_EQ(left[8], 128);
    EXPECT_EQ(left[30], 32) << "captured during the write-out";
    EXPECT_EQ(left[31], 16);
}

// New fails while more comes in than its one-second next ring holds: the ring put back holds
// its own sound, a gap, then the next ring's. What is held in order begins after the gap.
TEST_F(RecorderTest, AFailedNewWhoseNextRingTurnedHoldsNothingBeforeTheGap)
{
    ASSERT_TRUE(StartRing(10));
    Capture(0, 30);
    fs::create_directory(dir / "sub");
    std::uint32_t next = 30;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        while (next < 45)
            FeedOnly(CounterBuffers(next++, 1));
        if (fs::exists(dir / "sub"))
            fs::rename(dir / "sub", dir / "gone");
    };
    EXPECT_EQ(rec->Cut((dir / "sub" / "take.wav").string().c_str(), kSecondRing, 1), CWaveRecorder::CutResult::Failed);
    ASSERT_EQ(next, 45u);
    EXPECT_EQ(SpanOf(*rec), Span(45 * kF - k1sHeld, 45 * kF));
    std::string frames(k1sHeld * 4, '\0');
    ASSERT_TRUE(rec->ReadHeld(45 * kF - k1sHeld, static_cast<DWORD>(k1sHeld), frames.data()));
    EXPECT_TRUE(SameBytes(frames, CounterFrames(45 * kF - k1sHeld, k1sHeld)));
}

// Columns of 2560 frames (ten blocks of the summary): a peak lands in the column of its frame,
// on its channel; frames the ring no longer holds, or does not hold yet, read as 0.
TEST_F(RecorderTest, LevelsOfAKnownSignalLandOnTheirColumnsAndChannels)
{
    ASSERT_TRUE(StartRing(1));
    // 15 loud buffers, then 11 quiet ones with a few peaks: the ring holds the quiet ones, and
    // the summary, which keeps two rings' worth, has turned over slots the loud ones had.
    std::string loud(15 * kF * 4, '\0');
    for (std::size_t at = 0; at < loud.size(); at += 256 * 4)
        loud.replace(at, 4, "\xff\x7f\xff\x7f");
    device->Feed(loud.data(), loud.size());
    constexpr std::uint32_t b = 15 * kF;
    const std::string quiet = SilenceWith(11 * kF, {{10 * 2560 + 5, 16384, 0},
                                                    {10 * 2560 + 2559, 0, -32768},
                                                    {15 * 2560, 256, 255},
                                                    {17 * 2560 + 100, -256, 0}});
    device->Feed(quiet.data(), quiet.size());
    PumpMessages();
    ASSERT_EQ(SpanOf(*rec), Span(b, b + k1sHeld));

    constexpr int kColumns = 24;
    BYTE left[kColumns], right[kColumns];
    rec->GetLevels(b, b + kColumns * 2560, kColumns, left, right);
    for (int c = 0; c < kColumns; ++c) {
        const int wantLeft = c == 10 ? 64 : c == 15 ? 1 : c == 17 ? 1 : 0;
        const int wantRight = c == 10 ? 128 : 0;
        EXPECT_EQ(left[c], wantLeft) << "column " << c;
        EXPECT_EQ(right[c], wantRight) << "column " << c;
    }

    // One column over all that is held, through the summary's coarser blocks; one over the
    // overwritten sound; more columns than frames (a frame each).
    rec->GetLevels(b, b + k1sHeld, 1, left, right);
    EXPECT_EQ(left[0], 64);
    EXPECT_EQ(right[0], 128);
    rec->GetLevels(0, b, 3, left, right);
    EXPECT_EQ(left[0] + left[1] + left[2], 0) << "overwritten sound reads as 0";
    rec->GetLevels(b + 10 * 2560 + 4, b + 10 * 2560 + 6, 4, left, right);
    EXPECT_EQ(left[0], 64);
    EXPECT_EQ(left[3], 64) << "a block counts whole";
}

// A stretch kept by its frames: those frames exactly, clamped to what the ring holds, with the
// marks inside at their frames from the file's start.
struct StretchCase {
    const char* name;
    ULONGLONG first, end;
    ULONGLONG wantFirst, wantEnd;  // 0, 0: refused
};
void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }
class KeepStretchTest : public RecorderTest, public ::testing::WithParamInterface<StretchCase> {};

constexpr ULONGLONG kNow = 120 * kF + 1000;  // a part buffer is in the device at the command
constexpr ULONGLONG kMark1 = 50 * kF, kMark2 = 60 * kF;

TEST_P(KeepStretchTest, TheFileHoldsExactlyTheStretchWithItsMarks)
{
    const StretchCase c = GetParam();
    ASSERT_TRUE(StartRing(10));
    Capture(0, 50);
    ASSERT_TRUE(rec->Mark("one"));
    Capture(50, 10);
    ASSERT_TRUE(rec->Mark("two"));
    Capture(60, 60);
    FeedOnly(CounterFrames(120 * kF, 1000));

    const std::string out = Path("stretch.wav");
    const auto result = rec->KeepStretch(out.c_str(), kSecondRing, c.first, c.end);
    EXPECT_FALSE(fs::exists(Path(kSecondRing)));
    if (c.wantEnd == 0) {
        EXPECT_EQ(result, CWaveRecorder::KeepResult::NotHeld);
        EXPECT_FALSE(rec->m_strError.IsEmpty());
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(device->IsCapturing()) << "the recording goes on";
        return;
    }
    ASSERT_EQ(result, CWaveRecorder::KeepResult::Kept) << rec->m_strError.GetString();
    const ReadWave wave = Read(out);
    EXPECT_TRUE(SameBytes(wave.data, CounterFrames(c.wantFirst, c.wantEnd - c.wantFirst)));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cues;
    for (const auto& [number, frame] : {std::pair<std::uint32_t, ULONGLONG>{1, kMark1}, {2, kMark2}})
        if (frame >= c.wantFirst && frame <= c.wantEnd)
            cues.emplace_back(number, static_cast<std::uint32_t>(frame - c.wantFirst));
    EXPECT_EQ(wave.cues, cues);
    EXPECT_EQ(SpanOf(*rec), Span(kNow - k10sHeld, kNow)) << "the recording untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepStretchTest,
    ::testing::Values(StretchCase{"BetweenTheMarksAndAround", kMark1 - 777, kMark2 + 3, kMark1 - 777, kMark2 + 3},
                      StretchCase{"FromTheSecondMarkOn", kMark2, kMark2 + 5 * kF, kMark2, kMark2 + 5 * kF},
                      StretchCase{"PartlyOverwritten", 0, kNow - k10sHeld + 10, kNow - k10sHeld, kNow - k10sHeld + 10},
                      StretchCase{"EndingPastNow", kNow - 3000, kNow + 44100, kNow - 3000, kNow},
                      StretchCase{"AllOverwritten", 0, kNow - k10sHeld, 0, 0},
                      StretchCase{"NotCapturedYet", kNow + 10, kNow + 20, 0, 0},
                      StretchCase{"Empty", kMark1, kMark1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Playback from the ring on the scripted output, which the test drains as a sound server would.
const std::string kLead(CRingPlayer::kLeadFrames * 4, '\0');
class RingPlayerTest : public RecorderTest {
protected:
    // Takes and hears what is queued until playback ends, capturing `capture` more buffers on
    // the way (one per round, from buffer `next`); what the output received.
    std::string PlayOut(std::uint32_t& next, int capture)
    {
        for (int round = 0; rec->Player().IsPlaying() && round < 1000; ++round) {
            Hear(44100);
            if (capture-- > 0)
                Capture(next++, 1);
            PumpMessages();
        }
        return heard;
    }
    // The output takes up to cb bytes and they are heard.
    void Hear(std::size_t cb)
    {
        const std::vector<char> got = output.Consume(cb);
        heard.append(got.begin(), got.end());
        output.Play(static_cast<std::int64_t>(heard.size()));
    }
    std::string heard;  // since the output was opened
    ScriptedWaveOut output;
};

TEST_F(RingPlayerTest, PlaysExactlyTheStretchInOrderWhileCaptureGoesOn)
{
    ASSERT_TRUE(StartRing(10));
    Capture(0, 40);
    const ULONGLONG first = 5 * kF + 3, end = 30 * kF + 11;
    ASSERT_TRUE(rec->Player().Play(first, end)) << rec->Player().m_strError.GetString();
    EXPECT_TRUE(rec->Player().IsPlaying());
    EXPECT_EQ(rec->Player().GetPlayHead(), first);
    std::uint32_t next = 40;
    const std::string heard = PlayOut(next, 30);
    EXPECT_FALSE(rec->Player().IsPlaying());
    EXPECT_TRUE(SameBytes(heard, kLead + CounterFrames(first, end - first)));
    EXPECT_EQ(rec->Player().GetPlayHead(), end);
    EXPECT_TRUE(rec->Player().m_strStopped.IsEmpty());
    EXPECT_FALSE(output.IsOpen());

    // Capture lost nothing meanwhile.
    ASSERT_TRUE(rec->Save(Path("all.wav").c_str()));
    EXPECT_TRUE(SameBytes(Read(Path("all.wav")).data, CounterBuffers(0, next)));
}

// A keep copies the ring that playback reads, and capture goes into the spill ring meanwhile:
// each reads and writes where it was, whatever the other did in between.
TEST_F(RingPlayerTest, PlaysOnThroughAKeepOfTheSameRing)
{
    ASSERT_TRUE(StartRing(10));
    Capture(0, 100);
    const ULONGLONG first = 10 * kF, end = 60 * kF;
    ASSERT_TRUE(rec->Player().Play(first, end));
    std::uint32_t next = 100;
    int steps = 0;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        ++steps;
        Hear(kBuf);
        if (next < 110)
            FeedOnly(CounterBuffers(next++, 1));
    };
    ASSERT_EQ(rec->Keep(Path("kept.wav").c_str(), kSecondRing, 0), CWaveRecorder::KeepResult::Kept);
    EXPECT_GE(ULONGLONG(steps) * kF, end - first) << "playback is to run during the copy";
    PlayOut(next, 0);
    EXPECT_TRUE(SameBytes(heard, kLead + CounterFrames(first, end - first)));
    EXPECT_TRUE(SameBytes(Read(Path("kept.wav")).data, CounterBuffers(0, 100)));
    ASSERT_TRUE(rec->Save(Path("all.wav").c_str()));
    const std::string all = Read(Path("all.wav")).data;
    EXPECT_TRUE(SameBytes(all, CounterFrames(next * kF - all.size() / 4, all.size() / 4)));
}

TEST_F(RingPlayerTest, SoundOverwrittenBeforeItIsReadStopsPlaybackWithWhy)
{
    ASSERT_TRUE(StartRing(1));
    Capture(0, 11);
    ASSERT_TRUE(rec->Player().Play(0, 11 * kF));
    // A whole lap comes in before the output takes anything: what was read plays, then it stops.
    Capture(11, 11);
    std::uint32_t next = 22;
    const std::string heard = PlayOut(next, 0);
    EXPECT_FALSE(rec->Player().IsPlaying());
    // The lead of silence, then the three buffers of sound queued with it.
    const ULONGLONG queued = (CRingPlayer::kBufferCount - 1) * CRingPlayer::kBufferFrames;
    EXPECT_TRUE(SameBytes(heard, kLead + CounterFrames(0, queued)));
    EXPECT_FALSE(rec->Player().m_strStopped.IsEmpty());
}

TEST_F(RingPlayerTest, RefusedWithWhyAndStoppedAtOnce)
{
    EXPECT_FALSE(rec->Player().Play(0, 100)) << "idle";
    EXPECT_FALSE(rec->Player().m_strError.IsEmpty());
    ASSERT_TRUE(StartRing(1));
    Capture(0, 20);
    EXPECT_FALSE(rec->Player().Play(0, 2 * kF)) << "overwritten";
    EXPECT_FALSE(rec->Player().m_strError.IsEmpty());
    EXPECT_FALSE(output.IsOpen());
    output.FailOpen(MMSYSERR_NODRIVER);
    EXPECT_FALSE(rec->Player().Play(10 * kF, 20 * kF)) << "no output";
    EXPECT_FALSE(rec->Player().m_strError.IsEmpty());

    ASSERT_TRUE(rec->Player().Play(10 * kF, 20 * kF));
    const std::size_t cb = kLead.size() + 4000;
    EXPECT_EQ(output.Consume(cb).size(), cb);
    output.Play(static_cast<std::int64_t>(cb));
    PumpMessages();
    rec->Player().Stop();
    EXPECT_FALSE(rec->Player().IsPlaying());
    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(rec->Player().GetPlayHead(), 10 * kF + 1000);
    EXPECT_TRUE(rec->Player().m_strStopped.IsEmpty());

    // New ends playback of the recording cut off, and says so.
    ASSERT_TRUE(rec->Player().Play(10 * kF, 20 * kF));
    ASSERT_EQ(rec->Cut(Path("one.wav").c_str(), kSecondRing, 1), CWaveRecorder::CutResult::Cut);
    EXPECT_FALSE(rec->Player().IsPlaying());
    EXPECT_FALSE(rec->Player().m_strStopped.IsEmpty());
}

}  // namespace
}  // namespace rectest

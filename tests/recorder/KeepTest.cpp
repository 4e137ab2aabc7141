// Save and keep: the last seconds of the running recording are written while it goes on; the
// ring keeps them, so Stop writes them again; what comes in during the copy, however long it
// takes, is lost nowhere. Marks go into each file whose stretch holds them.

#include "tests/recorder/RecorderTestSupport.h"

#include "platform/file/CFile.h"

#include <cerrno>
#include <cstring>
#include <sndfile.h>

namespace rectest {
namespace {

constexpr DWORD k60sBlocks = 646;
const char* const kSpillRing = "Corvantis-2.tmp";

struct KeepCase {
    const char* name;
    DWORD captured;    // whole buffers before the keep
    int seconds;       // 0: all
    DWORD duringCopy;  // buffers the device hands back while the stretch is copied
};
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class KeepTest : public RecorderTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepTest, TheStretchEndsAtTheCommandAndTheRecordingLosesNothing)
{
    const KeepCase c = GetParam();
    ASSERT_TRUE(StartRing(60));
    Capture(0, c.captured);
    // Sound the device holds at the command, a buffer only partly filled: the stretch's end.
    const std::uint32_t partial = 1000;
    FeedOnly(CounterFrames(c.captured * kFramesPerBuf, partial));
    std::uint32_t frames = c.captured * kFramesPerBuf + partial;

    // Capture goes on during the copy, up to a whole lap: more than the ring could take
    // without writing over the oldest sound kept.
    DWORD fed = 0;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        for (int k = 0; k < 8 && fed < c.duringCopy; ++k, ++fed) {
            FeedOnly(CounterFrames(frames, kFramesPerBuf));
            frames += kFramesPerBuf;
        }
    };
    const std::string kept = Path("kept.wav");
    const std::uint32_t atCommand = c.captured * kFramesPerBuf + partial;
    ASSERT_EQ(rec->Keep(kept.c_str(), kSpillRing, c.seconds), CWaveRecorder::KeepResult::Kept)
        << rec->m_strError.GetString();
    EXPECT_EQ(fed, c.duringCopy) << "the copy took fewer steps than the test feeds";
    EXPECT_EQ(watch.shown, 1);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_FALSE(fs::exists(Path(kSpillRing)));
    EXPECT_TRUE(rec->m_file.IsSameFile(RingPath().c_str()));

    // The file: consecutive frames that end with the last one before the command.
    const std::string data = Read(kept).data;
    const std::uint32_t keptFrames = static_cast<std::uint32_t>(data.size() / 4);
    const std::uint32_t wanted = c.seconds ? std::min<std::uint32_t>(atCommand, c.seconds * 44100) : atCommand;
    if (c.seconds == 0 && c.captured > k60sBlocks)
        EXPECT_GE(keptFrames, 60u * 44100) << "a whole ring";
    else
        EXPECT_EQ(keptFrames, wanted);
    EXPECT_TRUE(SameBytes(data, CounterFrames(atCommand - keptFrames, keptFrames)));
    EXPECT_EQ(rec->m_cbWritten, data.size());
    // The bar spans the stretch kept, not the ring's capacity.
    EXPECT_EQ(watch.maximum, static_cast<int>(data.size()));

    // Then Stop: the ring's last lap, every frame since in order, the kept ones again.
    FeedOnly(CounterFrames(frames, 77));
    frames += 77;
    const std::string stopped = Path("stopped.wav");
    ASSERT_TRUE(rec->Save(stopped.c_str())) << rec->m_strError.GetString();
    const std::string all = Read(stopped).data;
    const std::uint32_t allFrames = static_cast<std::uint32_t>(all.size() / 4);
    EXPECT_TRUE(SameBytes(all, CounterFrames(frames - allFrames, allFrames)))
        << "frames " << frames << ", the file's first " << testsupport::LE32(all, 0) << " and last "
        << testsupport::LE32(all, all.size() - 4);
    EXPECT_GE(allFrames, std::min<std::uint32_t>(frames, 60 * 44100));
    EXPECT_FALSE(fs::exists(RingPath()));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepTest,
                         ::testing::Values(KeepCase{"Last5sOfAWrappedRing", k60sBlocks + 10, 5, 3},
                                           KeepCase{"AllOfAWrappedRingWithALapDuringTheCopy", k60sBlocks + 10, 0, k60sBlocks},
                                           KeepCase{"MoreThanAnUnwrappedRingHolds", 100, 1000, 2},
                                           KeepCase{"NothingBeforeButAPartBuffer", 0, 30, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, AKeepThatCannotBeWrittenLeavesTheRecordingAsItWas)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 50);
    fs::create_directory(dir / "sub");
    const std::string inFolder = Path("sub/kept.wav");
    WriteFile(inFolder, "older");
    // The disk fills during the copy.
    ProgressWatch watch;
    watch.onPosition = [&](int) { SetWriteFailureAfter(0, ENOSPC); };
    FeedOnly(CounterBuffers(50, 2));
    EXPECT_EQ(rec->Keep(inFolder.c_str(), kSpillRing, 10), CWaveRecorder::KeepResult::Failed);
    ClearFileFaults();
    watch.onPosition = nullptr;
    EXPECT_FALSE(rec->m_strError.IsEmpty());
    EXPECT_TRUE(SameBytes(ReadFile(inFolder), "older"));
    EXPECT_EQ(fs::directory_iterator(dir / "sub")->path().filename(), "kept.wav") << "nothing hidden is left";
    EXPECT_FALSE(fs::exists(Path(kSpillRing)));
    // A name that cannot be made at all: refused before anything, the second ring not kept.
    EXPECT_EQ(rec->Keep(Path("missing/kept.wav").c_str(), kSpillRing, 10), CWaveRecorder::KeepResult::Failed);
    EXPECT_FALSE(fs::exists(Path(kSpillRing)));
    // The second ring's name taken by someone's file: nothing done, that file untouched.
    WriteFile(Path(kSpillRing), "theirs");
    EXPECT_EQ(rec->Keep(Path("k.wav").c_str(), kSpillRing, 10), CWaveRecorder::KeepResult::NoSpillRing);
    EXPECT_TRUE(SameBytes(ReadFile(Path(kSpillRing)), "theirs"));
    fs::remove(Path(kSpillRing));

    Capture(52, 3);
    ASSERT_TRUE(rec->Save(Path("all.wav").c_str())) << rec->m_strError.GetString();
    EXPECT_TRUE(SameBytes(Read(Path("all.wav")).data, CounterBuffers(0, 55)));
}

TEST_F(RecorderTest, MarksGoIntoEveryFileWhoseStretchHoldsThem)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 10);                     // 40960 frames
    ASSERT_TRUE(rec->Mark("一"));       // at frame 40960
    FeedOnly(CounterFrames(40960, 500));
    ASSERT_TRUE(rec->Mark(""));         // at 41460: the part-filled buffer counts
    EXPECT_EQ(rec->m_nLastMark, 2u);
    Capture(11, 20);                    // ... the device's next buffer starts after the part
    // The last 1 s: holds neither mark; all: both.
    ASSERT_EQ(rec->Keep(Path("last1s.wav").c_str(), kSpillRing, 1), CWaveRecorder::KeepResult::Kept);
    EXPECT_TRUE(Read(Path("last1s.wav")).cues.empty());
    EXPECT_EQ(ReadFile(Path("last1s.wav")).find("cue "), std::string::npos) << "a file without marks has no cue chunk";
    ASSERT_EQ(rec->Keep(Path("all.wav").c_str(), kSpillRing, 0), CWaveRecorder::KeepResult::Kept);
    const ReadWave all = Read(Path("all.wav"));
    EXPECT_EQ(all.cues, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 40960}, {2, 41460}}));

    // New: a mark before the cut goes into the first file only; the next recording's marks
    // are counted from 1 and lie in its own file.
    ASSERT_TRUE(rec->Mark("cut"));
    const std::uint32_t atMark3 = static_cast<std::uint32_t>(Read(Path("all.wav")).data.size() / 4);
    ASSERT_EQ(rec->Cut(Path("first.wav").c_str(), kSpillRing, 60), CWaveRecorder::CutResult::Cut);
    const ReadWave first = Read(Path("first.wav"));
    ASSERT_EQ(first.cues.size(), 3u);
    EXPECT_EQ(first.cues[2], (std::pair<std::uint32_t, std::uint32_t>{3, atMark3}));
    Capture(100, 4);
    ASSERT_TRUE(rec->Mark("next"));
    Capture(104, 1);
    ASSERT_TRUE(rec->Save(Path("second.wav").c_str()));
    EXPECT_EQ(Read(Path("second.wav")).cues,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 4 * kFramesPerBuf}}));

    // libsndfile reads the labels' marks back at those frames.
    SF_INFO info{};
    SNDFILE* sf = sf_open(Path("all.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    SF_CUES cues{};
    ASSERT_EQ(sf_command(sf, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    EXPECT_EQ(cues.cue_points[1].sample_offset, 41460u);
    sf_close(sf);
}

TEST_F(RecorderTest, MarksGoIntoACompressedFileAsChaptersThatMetaflacLists)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 20);
    ASSERT_TRUE(rec->Mark("拍手"));  // at frame 81920: 1.858 s
    Capture(20, 5);
    const std::string flac = Path("kept.flac");
    ASSERT_EQ(rec->Keep(flac.c_str(), kSpillRing, 0), CWaveRecorder::KeepResult::Kept) << rec->m_strError.GetString();
    std::string listed;
    if (FILE* pipe = ::popen(("metaflac --export-tags-to=- '" + flac + "'").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            listed.append(chunk, n);
        ::pclose(pipe);
    }
    EXPECT_NE(listed.find("CHAPTER001=00:00:01.858\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("CHAPTER001NAME=拍手\n"), std::string::npos) << listed;
}

TEST_F(RecorderTest, MarksAreRefusedWithoutCaptureAndBoundedInNumber)
{
    EXPECT_FALSE(rec->Mark("idle"));
    EXPECT_FALSE(rec->m_strError.IsEmpty());
    ASSERT_TRUE(StartRing(60));
    Capture(0, 1);
    for (std::size_t i = 0; i < CWaveRecorder::kMaxMarks; ++i)
        ASSERT_TRUE(rec->Mark(std::string(300, 'x').c_str()));
    EXPECT_FALSE(rec->Mark("one too many"));
    EXPECT_FALSE(rec->m_strError.IsEmpty());
    ASSERT_TRUE(rec->Save(Path("marks.wav").c_str()));
    EXPECT_EQ(Read(Path("marks.wav")).cues.size(), CWaveRecorder::kMaxMarks);
}

}  // namespace
// The marks of a killed recording are kept with its ring: the leftover's file carries those
// whose sound it still holds at their frames, a mark overwritten by the ring's turn is left
// out, and a marks tag that is damaged or cut short is not trusted in any part.
TEST_F(RecorderTest, MarksKeptWithTheRingReachTheLeftoversFileAtTheirFrames)
{
    using Cues = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    ASSERT_TRUE(StartRing(60));
    Capture(0, 10);
    ASSERT_TRUE(rec->Mark("overwritten"));  // at buffer 10, which the ring's turn overwrites
    Capture(10, 300);
    ASSERT_TRUE(rec->Mark("拍手"));  // at buffer 310
    FeedOnly(CounterFrames(310 * kFramesPerBuf, 500));
    ASSERT_TRUE(rec->Mark(""));  // 500 frames on: the part-filled buffer counts
    Capture(311, 389);           // 700 buffers in a ring of 646: buffer 10 is long gone
    rec = std::make_unique<CWaveRecorder>(dlg.get());
    PumpMessages();

    BYTE bytes[4096];
    const int n = CFile::GetTag(RingPath().c_str(), CRingFile::kMarksTagName, bytes, sizeof bytes);
    ASSERT_GT(n, 8);
    const std::string tag(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    const std::string ring = ReadFile(RingPath());
    BYTE layout[32];
    const int nLayout = CFile::GetTag(RingPath().c_str(), CRingFile::kTagName, layout, sizeof layout);
    ASSERT_GT(nLayout, 0);
    // The ring as the kill left it, with marks tagged so; each write-out removes it.
    auto writeOut = [&](const std::string& marks) {
        WriteFile(RingPath(), ring);
        {
            CFile file;
            EXPECT_TRUE(file.Open(RingPath().c_str(), CFile::modeReadWrite | CFile::typeBinary));
            EXPECT_TRUE(file.SetTag(CRingFile::kTagName, layout, static_cast<UINT>(nLayout)));
            EXPECT_TRUE(file.SetTag(CRingFile::kMarksTagName, marks.data(), static_cast<UINT>(marks.size())));
        }
        rec = std::make_unique<CWaveRecorder>(dlg.get());
        EXPECT_TRUE(rec->SaveLeftover("Corvantis.tmp", "out.wav")) << rec->m_strError.str();
        return Read(Path("out.wav"));
    };
    const ReadWave out = writeOut(tag);
    // Each mark at the frame that follows it: the counter's value there is known.
    auto frameOf = [&](std::uint32_t counter) {
        for (std::size_t i = 0; i + 4 <= out.data.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, out.data.data() + i, 4);
            if (v == counter)
                return static_cast<std::uint32_t>(i / 4);
        }
        return ~0u;
    };
    ASSERT_EQ(frameOf(311 * kFramesPerBuf) - frameOf(310 * kFramesPerBuf), 500u);
    EXPECT_EQ(out.cues, (Cues{{2, frameOf(310 * kFramesPerBuf)}, {3, frameOf(311 * kFramesPerBuf)}}));
    EXPECT_NE(ReadFile(Path("out.wav")).find("拍手"), std::string::npos);

    // Damaged: cut short, one byte more, a count too large, a mark off a frame or past the file.
    std::string longer = tag + "x", counted = tag, offFrame = tag, past = tag;
    counted[4] = static_cast<char>(counted[4] + 1);
    offFrame[8] = static_cast<char>(offFrame[8] | 1);
    past[11] = '\x7f';
    for (const std::string& bad : {tag.substr(0, tag.size() - 1), tag.substr(0, 6), longer, counted, offFrame, past}) {
        SCOPED_TRACE(bad.size());
        const ReadWave damaged = writeOut(bad);
        EXPECT_TRUE(SameBytes(damaged.data, out.data));
        EXPECT_TRUE(damaged.cues.empty());
    }
}

// New's next ring keeps its own marks, counted from 1; the cut-off ring's went with its file.
TEST_F(RecorderTest, TheNextRingOfNewKeepsItsOwnMarksForTheLeftover)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 10);
    ASSERT_TRUE(rec->Mark("before"));
    ASSERT_EQ(rec->Cut(Path("first.wav").c_str(), kSpillRing, 60), CWaveRecorder::CutResult::Cut);
    EXPECT_EQ(Read(Path("first.wav")).cues.size(), 1u);
    Capture(10, 4);
    ASSERT_TRUE(rec->Mark("after"));
    Capture(14, 2);
    rec = std::make_unique<CWaveRecorder>(dlg.get());
    PumpMessages();
    ASSERT_TRUE(rec->SaveLeftover(kSpillRing, Path("next.wav").c_str())) << rec->m_strError.str();
    const ReadWave next = Read(Path("next.wav"));
    EXPECT_TRUE(SameBytes(next.data, CounterBuffers(10, 6)));
    EXPECT_EQ(next.cues, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 4 * kFramesPerBuf}}));
}

// A mark made while a keep is copied lies in the second ring; the sound put back behind the
// ring's own takes it along, to the frame it marked.
TEST_F(RecorderTest, AMarkDuringAKeepFollowsItsSoundBackIntoTheRing)
{
    ASSERT_TRUE(StartRing(60));
    Capture(0, 10);
    bool marked = false;
    ProgressWatch watch;
    watch.onPosition = [&](int) {
        if (marked)
            return;
        marked = true;
        FeedOnly(CounterBuffers(10, 2));
        EXPECT_TRUE(rec->Mark("during"));  // after buffer 11
        FeedOnly(CounterBuffers(12, 1));
    };
    ASSERT_EQ(rec->Keep(Path("kept.wav").c_str(), kSpillRing, 0), CWaveRecorder::KeepResult::Kept);
    ASSERT_TRUE(marked);
    Capture(13, 2);
    rec = std::make_unique<CWaveRecorder>(dlg.get());
    PumpMessages();
    ASSERT_TRUE(rec->SaveLeftover("Corvantis.tmp", Path("left.wav").c_str())) << rec->m_strError.str();
    const ReadWave left = Read(Path("left.wav"));
    EXPECT_TRUE(SameBytes(left.data, CounterBuffers(0, 15)));
    EXPECT_EQ(left.cues, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 12 * kFramesPerBuf}}));
}

}  // namespace rectest

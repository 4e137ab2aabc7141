#pragma once
// Names typed into the file field and pressed Stop on: each one either gives a correct WAVE
// file or a clear message, and the recording in progress is never destroyed.

#include "tests/faults/FaultsFixture.h"

namespace faults {

struct NameCase {
    // NoName: refused as no name at all, with the recording going on.
    enum Outcome { File, Message, NoName };
    const char* label;
    // Prepares what the case needs in the working folder (the recording already runs) and
    // returns the name to type.
    std::function<std::string()> prepare;
    Outcome outcome;
    // File: where the WAVE file must appear. Message: a file that must stay as it was (or none).
    std::string path;
    // Message: a part of the message besides the name.
    const char* reason = "";
};

inline void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class NameTest : public DialogFixture, public ::testing::WithParamInterface<NameCase> {
protected:
    static constexpr std::uint32_t kCaptured = 20;

    void RunCase()
    {
        const NameCase c = GetParam();
        Record("take.wav");
        Feed(0, kCaptured);
        const std::string ring = ReadFile(m_dir / "Corvantis.tmp");
        const std::string name = c.prepare();
        const std::string guarded = c.outcome == NameCase::Message && !c.path.empty() ? ReadFile(c.path) : std::string();

        SetName(name);
        auto boxes = ClickAnswering(IDOK);
        // Writing over an existing file is asked first (and agreed to here).
        std::erase_if(boxes, [](const Box& b) { return b.question; });

        if (c.outcome == NameCase::NoName) {
            ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
            EXPECT_EQ(boxes[0].text, "ファイルを指定してください");
            EXPECT_TRUE(StillRecording());
            EXPECT_TRUE(Untouched(m_dir / "Corvantis.tmp", ring)) << "the recording in progress";
            EXPECT_EQ(m_device->Calls(corv::audio_detail::WaveInCall::Stop), 0) << "capture was stopped";
            SetName("good.wav");
            boxes = ClickAnswering(IDOK);
            EXPECT_TRUE(boxes.empty()) << Describe(boxes);
            EXPECT_TRUE(KeptInFull(m_dir / "good.wav", 0, kCaptured));
            return;
        }

        if (c.outcome == NameCase::File) {
            EXPECT_TRUE(boxes.empty()) << Describe(boxes);
            EXPECT_TRUE(KeptInFull(m_dir / c.path, 0, kCaptured));
            EXPECT_TRUE(Idle());
            EXPECT_FALSE(fs::exists(m_dir / "Corvantis.tmp"));
            return;
        }

        if (!c.path.empty()) {
            EXPECT_TRUE(Untouched(c.path, guarded));
        }
        ASSERT_EQ(boxes.size(), 1u) << "expected a message, got " << Describe(boxes);
        EXPECT_TRUE(Untouched(m_dir / "Corvantis.tmp", ring)) << "the recording in progress";
        // Every name here is refused before capture stops, so that a refusal costs no sound.
        EXPECT_EQ(m_device->Calls(corv::audio_detail::WaveInCall::Stop), 0) << "capture was stopped";
        EXPECT_EQ(boxes[0].title, "Corvantis");
        // A long name is shortened in its middle; its end stays, and the line stays short.
        const std::string base = name.substr(name.rfind('/') + 1);
        const std::string shown = name.size() <= 40 ? name : base.substr(base.size() - std::min<std::size_t>(base.size(), 20));
        EXPECT_TRUE(Contains(boxes[0].text, shown + "\" を書き出せませんでした")) << boxes[0].text;
        const std::string firstLine = boxes[0].text.substr(0, boxes[0].text.find('\n'));
        EXPECT_LE(QString::fromStdString(firstLine).size(), 90) << firstLine;
        EXPECT_TRUE(Contains(boxes[0].text, c.reason)) << boxes[0].text;
        EXPECT_TRUE(StillRecording());

        SetName("good.wav");
        boxes = ClickAnswering(IDOK);
        EXPECT_TRUE(boxes.empty()) << Describe(boxes);
        // Capture went on after the failed write-out: the file holds what came after it too.
        EXPECT_TRUE(WholeFramesInOrder(m_dir / "good.wav", 0, kCaptured * kFramesPerBuf));
        EXPECT_TRUE(Idle());
    }
};

}  // namespace faults

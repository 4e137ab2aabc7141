// The file chooser behind "ファイル": what it starts with, what a choice or a cancel does to the
// edit field, the file-name member and the trackbar.

#include <QFileDialog>
#include <QLineEdit>
#include <QSlider>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/app/MainDialogFixture.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// What the chooser showed when it opened.
struct Opened {
    bool shown = false;
    QString name;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    bool modal = false;
};

class FileChooserTest : public MainDialogTest {
protected:

    // Clicks "ファイル"; in the chooser, types `name` (a bare name in the test folder) and accepts,
    // or cancels when name is null. Message boxes, which must not come, are caught and counted.
    Opened Choose(const char* name, const char* filter = nullptr)
    {
        Opened opened;
        testsupport::BoxAnswerer boxes;
        uitest::OnWindow act([] { return static_cast<QWidget*>(uitest::ShownWindow<QFileDialog>()); },
                             [&](QWidget* w) {
                                 auto* chooser = static_cast<QFileDialog*>(w);
                                 auto* nameEdit = chooser->findChild<QLineEdit*>("fileNameEdit");
                                 opened.shown = true;
                                 opened.name = nameEdit ? nameEdit->text() : QString();
                                 opened.filters = chooser->nameFilters();
                                 opened.mode = chooser->acceptMode();
                                 opened.modal = QApplication::activeModalWidget() == chooser;
                                 if (!name || !nameEdit) {
                                     chooser->reject();
                                     return;
                                 }
                                 chooser->setDirectory(QString::fromStdString(m_dir.string()));
                                 if (filter)
                                     chooser->selectNameFilter(QString::fromUtf8(filter));
                                 nameEdit->setText(QString::fromUtf8(name));
                                 static_cast<QDialog*>(chooser)->accept();  // what the Open button does
                             });
        QTest::mouseClick(Item(IDC_SELECT_FILE), Qt::LeftButton);
        EXPECT_TRUE(opened.shown) << "no chooser opened";
        EXPECT_TRUE(boxes.boxes.empty()) << "unexpected " << testsupport::Describe(boxes.boxes);
        EXPECT_EQ(uitest::ShownWindow<QFileDialog>(), nullptr) << "the chooser stayed open";
        return opened;
    }

    void ExpectOpenedAsExpected(const Opened& o)
    {
        EXPECT_EQ(o.name, "Corvantis");
        // Every format, WAVE first, then all of them together.
        EXPECT_EQ(o.filters, (QStringList{"Wave File (*.wav)", "FLAC File (*.flac)", "Opus File (*.opus)",
                                          "Ogg Vorbis File (*.ogg)", "MP3 File (*.mp3)",
                                          "対応しているすべての形式 (*.wav *.flac *.opus *.ogg *.mp3)"}));
        EXPECT_EQ(o.mode, QFileDialog::AcceptOpen);
        EXPECT_TRUE(o.modal) << "the chooser is not modal over the dialog";
    }

    testsupport::TempFolder m_folder{"chooser"};
    const fs::path& m_dir = m_folder.path();
};

TEST_F(FileChooserTest, CancelChangesNeitherTheFieldNorTheMember)
{
    Run([&] {
        m_dlg.SetDlgItemText(IDC_FILENAME, "typed.wav");
        m_dlg.m_strFileName = "member.wav";
        ExpectOpenedAsExpected(Choose(nullptr));
        EXPECT_EQ(ItemText(IDC_FILENAME), "typed.wav");
        EXPECT_EQ(m_dlg.m_strFileName, "member.wav");
        m_dlg.EndDialog(IDCANCEL);
    });
}

struct ChoiceCase {
    const char* label;
    const char* typed;
    bool exists;          // a file of the typed name is there before
    const char* chosen;   // the name that comes back
    const char* filter = nullptr;  // the filter chosen, when not the first
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.label; }

class FileChoiceTest : public FileChooserTest, public ::testing::WithParamInterface<ChoiceCase> {};

// A choice fills the field and the member at once, with the full path; the trackbar keeps the
// position the user gave it, since no data exchange runs.
TEST_P(FileChoiceTest, FillsTheFieldAndTheMemberAndLeavesTheTrackbar)
{
    const ChoiceCase c = GetParam();
    if (c.exists)
        std::ofstream(m_dir / c.typed) << "RIFF";
    Run([&] {
        m_dlg.SetDlgItemText(IDC_FILENAME, "old-name.wav");
        auto* slider = Item<QSlider>(IDC_DURATION);
        slider->setValue(4);  // as the user drags it

        ExpectOpenedAsExpected(Choose(c.typed, c.filter));

        const std::string want = (m_dir / c.chosen).string();
        EXPECT_EQ(m_dlg.m_strFileName.str(), want);
        EXPECT_EQ(ItemText(IDC_FILENAME).str(), want);
        EXPECT_EQ(slider->value(), 4);
        EXPECT_EQ(m_dlg.m_nDuration, 9);
        EXPECT_EQ(fs::exists(m_dir / c.chosen), c.exists) << "the chooser touched the disk";

        // The next opening starts from the program's name again, not from the choice.
        ExpectOpenedAsExpected(Choose(nullptr));
        EXPECT_EQ(ItemText(IDC_FILENAME).str(), want);
        m_dlg.EndDialog(IDCANCEL);
    });
}

INSTANTIATE_TEST_SUITE_P(Names, FileChoiceTest,
                         ::testing::Values(ChoiceCase{"BareNameGetsWav", "take1", false, "take1.wav"},
                                           ChoiceCase{"NewFileAccepted", "new.wav", false, "new.wav"},
                                           ChoiceCase{"ExistingFileNoQuestion", "old.wav", true, "old.wav"},
                                           ChoiceCase{"JapaneseName", "録音テスト", false, "録音テスト.wav"},
                                           ChoiceCase{"BareNameGetsTheChosenFiltersExtension", "take2", false,
                                                      "take2.flac", "FLAC File (*.flac)"},
                                           ChoiceCase{"TypedExtensionWinsOverTheFilter", "take3.ogg", false,
                                                      "take3.ogg", "MP3 File (*.mp3)"},
                                           ChoiceCase{"AllFormatsGivesWav", "take4", false, "take4.wav",
                                                      "対応しているすべての形式 (*.wav *.flac *.opus *.ogg *.mp3)"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

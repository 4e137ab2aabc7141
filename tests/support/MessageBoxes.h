#pragma once
// Answering the program's message boxes in headless tests: every box that opens while an
// answerer exists, nested ones too, is noted and closed with OK (a question with Yes, unless
// the answerer is told otherwise), so a test can run a command that shows boxes from inside its
// own loop and check afterwards what they said. The answerer lives on the test's stack, so it
// never answers a later test's boxes.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct Box {
    std::string title;
    std::string text;
    bool question = false;  // a Yes/No box
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Yes) : answer(answer)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A modal box first; else a notice, which leaves its window usable.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* notice = qobject_cast<QMessageBox*>(w); !box && notice && notice->isVisible())
                    box = notice;
            }
            if (box) {
                const bool question = box->button(QMessageBox::Yes) != nullptr;
                boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), question, box->icon(),
                                 static_cast<int>(box->buttons().size())});
                if (box->isModal() || box == QApplication::activeModalWidget())
                    box->done(question ? this->answer : QMessageBox::Ok);
                else
                    box->close();
            }
        });
        m_timer.start();
    }

    std::vector<Box> boxes;
    QMessageBox::StandardButton answer;  // for Yes/No boxes

private:
    QTimer m_timer;
};

// Runs action and returns the boxes that opened meanwhile; questions get answer.
inline std::vector<Box> AnswerBoxes(const std::function<void()>& action,
                                    QMessageBox::StandardButton answer = QMessageBox::Yes)
{
    BoxAnswerer answerer(answer);
    action();
    return answerer.boxes;
}

// Boxes as one printable string, for failure messages.
inline std::string Describe(const std::vector<Box>& boxes)
{
    std::string s = std::to_string(boxes.size()) + " box(es)";
    for (const Box& b : boxes)
        s += "\n  [" + b.title + "] " + b.text;
    return s;
}

}  // namespace testsupport

#pragma once
// What a step has made so far, undone in reverse order when it returns early or throws; each
// undo is pushed right after the thing it undoes is made. Dismissed once the step has succeeded.
// The recorder's one way to take back a half-done step.

#include <functional>
#include <utility>
#include <vector>

class UndoSteps {
public:
    UndoSteps() = default;
    UndoSteps(const UndoSteps&) = delete;
    UndoSteps& operator=(const UndoSteps&) = delete;
    ~UndoSteps()
    {
        for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step)
            (*step)();
    }
    void Push(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    void Dismiss() { m_steps.clear(); }

private:
    std::vector<std::function<void()>> m_steps;
};

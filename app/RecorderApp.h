#pragma once

#include "platform/ui/WinApp.h"

// The application: runs the main dialog modally and ends when it ends.
class CRecorderApp : public CWinApp {
public:
    CRecorderApp() = default;
    ~CRecorderApp() override = default;

    BOOL InitInstance() override;
    const MessageMap& GetMessageMap() const override;

protected:
    // Help, except while a recording is written out: its box would hold the copy up.
    void OnHelp();
};

// The application's message loop and the executable's name on Linux.

#include "platform/ui/WinApp.h"

#include <QApplication>
#include <QFileInfo>
#include <unistd.h>

#include "platform/ui/detail/AppLoop.h"

CString ui::ExecutableTitle()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return CString("Corvantis");
    path[n] = '\0';
    return CString(QFileInfo(QString::fromUtf8(path)).completeBaseName().toStdString());
}

int CWinApp::Run() { return QApplication::exec(); }

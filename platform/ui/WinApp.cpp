#include "platform/ui/WinApp.h"

#include <QApplication>
#include <QFont>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <csignal>
#include <unistd.h>

#include "platform/ui/Gdi.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiTestSupport.h"
#include "platform/ui/detail/Bridge.h"

namespace {
CWinApp* g_app = nullptr;

CString ExecutableTitle()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return CString("Corvantis");
    path[n] = '\0';
    return CString(QFileInfo(QString::fromUtf8(path)).completeBaseName().toStdString());
}
}  // namespace

const char* const g_helpText =
    "使い方\n\n"
    "1. 録音したいファイル名を入力するか、「ファイル」で選びます。\n"
    "2. スライダーで残す長さ（1分～9分）を選びます。\n"
    "3. 「録音」を押すと録音が始まり、最新の音だけが保持されます。\n"
    "4. 「停止」を押すと、保持している音をファイルに書き出します。\n"
    "5. 「新規」を押すと、書き出してすぐ次の録音を始め、ファイル名の番号を1つ進めます。";

CWinApp::CWinApp(LPCSTR appName)
{
    g_app = this;
    if (appName) {
        m_appName = appName;
        m_pszAppName = m_appName;
    }
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::Run() { return QApplication::exec(); }

HICON CWinApp::LoadIcon(UINT id) const { return LoadIconResource(id); }

void CWinApp::OnHelp()
{
    AfxMessageBox(g_helpText, MB_ICONINFORMATION);
}

CWinApp* AfxGetApp() { return g_app; }

const char* AfxGetAppName()
{
    static CString title;
    if (g_app && g_app->m_pszAppName)
        return g_app->m_pszAppName;
    if (title.IsEmpty()) {
        const char* fromTable = FindStringResource(AFX_IDS_APP_TITLE);
        title = fromTable ? CString(fromTable) : ExecutableTitle();
    }
    return title;
}

void AfxEnableControlContainer() {}
BOOL Enable3dControlsStatic() { return TRUE; }

namespace ui {

void InitToolkit()
{
    // The dialogs name a Windows face; IPA P Gothic has the same metrics class and the glyphs.
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
    QFont::insertSubstitution(QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"));
    QApplication::setFont(QFont(QStringLiteral("IPAPGothic"), 9));
    QApplication::setQuitOnLastWindowClosed(false);
    // The program speaks Japanese whatever the system's locale: Qt's own texts (the file
    // chooser, the buttons of message boxes) too, when Qt's translations are installed.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    InstallDialogKeys();
    InstallQueueWake();
}

}  // namespace ui

int AfxWinMain(int argc, char** argv)
{
    // A write past the file-size limit must fail with an error the program reports, not
    // kill the process and lose the recording.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    ui::InitToolkit();
    CWinApp* theApp = AfxGetApp();
    if (!theApp)
        return 1;
    theApp->m_pszAppName = AfxGetAppName();
    int code = 0;
    if (theApp->InitInstance())
        code = theApp->Run();
    else
        code = theApp->ExitInstance();
    return code;
}

#include "platform/ui/detail/Toolkit.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/ui/Messages.h"
#include "platform/ui/detail/DialogWidget.h"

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

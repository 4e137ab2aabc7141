// Preloaded into the program by the end-to-end harness (LD_PRELOAD): appends the title and text
// of every message box the program makes to the file named by CORV_E2E_BOX_LOG, one line each
// ("title<TAB>text", line breaks as \n), so that a test can check what a box says; over X only
// its title can be read. It stands in front of the two ways the program can give a box its text
// and passes each call on unchanged; a box of a class derived from QMessageBox constructs its base
// through the base-object constructor, which is hooked as well.
#include <QMessageBox>
#include <QString>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Log(const QString& title, const QString& text)
{
    const char* path = std::getenv("CORV_E2E_BOX_LOG");
    if (!path)
        return;
    QString flat = text;
    flat.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const QByteArray line = (title + QLatin1Char('\t') + flat + QLatin1Char('\n')).toUtf8();
    if (FILE* f = std::fopen(path, "a")) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), f);
        std::fclose(f);
    }
}

template <typename Fn>
Fn Next(const char* symbol)
{
    void* fn = dlsym(RTLD_NEXT, symbol);
    if (!fn) {
        std::fprintf(stderr, "box_log: no %s after the preloaded library\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Fn>(fn);
}

#define BOX_CTOR "_ZN11QMessageBoxC1ENS_4IconERK7QStringS3_6QFlagsINS_14StandardButtonEEP7QWidgetS4_IN2Qt10WindowTypeEE"
#define BOX_BASE_CTOR "_ZN11QMessageBoxC2ENS_4IconERK7QStringS3_6QFlagsINS_14StandardButtonEEP7QWidgetS4_IN2Qt10WindowTypeEE"
#define BOX_SET_TEXT "_ZN11QMessageBox7setTextERK7QString"

}  // namespace

// QMessageBox::QMessageBox(Icon, const QString& title, const QString& text, StandardButtons,
// QWidget*, Qt::WindowFlags) and QMessageBox::setText(const QString&), by their linkage names: the
// flags are classes around one int, passed as an int.
extern "C" void BoxConstructor(void* self, int icon, const QString& title, const QString& text, int buttons,
                               void* parent, int flags) __asm__(BOX_CTOR);
extern "C" void BoxBaseConstructor(void* self, int icon, const QString& title, const QString& text, int buttons,
                                   void* parent, int flags) __asm__(BOX_BASE_CTOR);
extern "C" void BoxSetText(void* self, const QString& text) __asm__(BOX_SET_TEXT);

extern "C" void BoxConstructor(void* self, int icon, const QString& title, const QString& text, int buttons,
                               void* parent, int flags)
{
    static auto next = Next<void (*)(void*, int, const QString&, const QString&, int, void*, int)>(BOX_CTOR);
    next(self, icon, title, text, buttons, parent, flags);
    Log(title, text);
}

extern "C" void BoxBaseConstructor(void* self, int icon, const QString& title, const QString& text, int buttons,
                                   void* parent, int flags)
{
    static auto next = Next<void (*)(void*, int, const QString&, const QString&, int, void*, int)>(BOX_BASE_CTOR);
    next(self, icon, title, text, buttons, parent, flags);
    Log(title, text);
}

extern "C" void BoxSetText(void* self, const QString& text)
{
    static auto next = Next<void (*)(void*, const QString&)>(BOX_SET_TEXT);
    next(self, text);
    Log(static_cast<QWidget*>(static_cast<QMessageBox*>(self))->windowTitle(), text);
}

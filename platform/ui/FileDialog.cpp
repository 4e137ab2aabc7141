#include "platform/ui/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

#include "platform/ui/Resources.h"
#include "platform/ui/detail/Handles.h"
#include "platform/ui/detail/QtText.h"

using namespace ui;

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter, CWnd* parent)
    : m_open(openFileDialog), m_defExt(defExt), m_fileName(fileName), m_flags(flags), m_filter(filter), m_parent(parent)
{
}

INT_PTR CFileDialog::DoModal()
{
    QWidget* parent = m_parent ? WidgetOf(m_parent->m_hWnd) : nullptr;
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The program passes no title: the chooser gets a Japanese one, and room for its columns.
    dialog.setWindowTitle(ToQString(FindStringResource(m_open ? IDS_UI_OPEN_TITLE : IDS_UI_SAVE_TITLE)));
    dialog.resize(std::max(dialog.width(), 800), std::max(dialog.height(), 480));
    if (auto* view = dialog.findChild<QTreeView*>()) {
        // Name, size, type, date: all but the name as wide as what they show.
        for (int column = 1; column < view->header()->count(); ++column)
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        view->header()->setStretchLastSection(false);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Neither "file must exist" nor "path must exist": a new name is accepted.
    dialog.setFileMode((m_flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!(m_flags & OFN_OVERWRITEPROMPT) || m_open)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // "Name (*.ext)|*.ext|" pairs; the display text carries the pattern for Qt.
    QStringList filters;
    QStringList patterns;
    const QStringList parts = ToQString(m_filter).split('|', Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts[i];
        patterns << parts[i + 1];
    }
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!m_fileName.IsEmpty())
        dialog.selectFile(ToQString(m_fileName));
    if (parent)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return IDCANCEL;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return IDCANCEL;
    // A name typed without an extension gets the chosen filter's, when it names one, else the
    // default extension.
    QString path = chosen.first();
    QString ext = ToQString(m_defExt);
    const qsizetype chosenFilter = filters.indexOf(dialog.selectedNameFilter());
    if (chosenFilter >= 0) {
        const QString pattern = patterns[chosenFilter];
        if (pattern.startsWith("*.") && !pattern.contains(';') && pattern.lastIndexOf('*') == 0)
            ext = pattern.mid(2);
    }
    if (!ext.isEmpty() && !QFileInfo(path).fileName().contains('.'))
        path += "." + ext;
    m_pathName = CString(ToBytes(path).toStdString());
    return IDOK;
}

#pragma once
// The main dialog run modally, as the program runs it, under the program's application object.

#include <gtest/gtest.h>

#include <QDialog>
#include <QtTest/QTest>

#include "app/RecorderApp.h"
#include "app/RecorderDlg.h"
#include "res/resource.h"
#include "tests/platform/ui/UiDriver.h"

// The application object of the program, titled as the real executable is. Made again when
// another test program fixture has made its own object current since; never destroyed, since
// the other fixtures keep using whichever object is current.
inline CRecorderApp& CurrentRecorderApp()
{
    static CRecorderApp* app = nullptr;
    if (!app || AfxGetApp() != app) {
        app = new CRecorderApp;
        app->m_pszAppName = "Corvantis";
    }
    return *app;
}

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { CurrentRecorderApp().m_pMainWnd = &m_dlg; }

    void TearDown() override
    {
        CurrentRecorderApp().m_pMainWnd = nullptr;
        PumpMessages();
        EXPECT_EQ(uitest::ShownWindow<QWidget>(), nullptr) << "a window was left open";
    }

    // Runs the main dialog modally with body acting inside its loop; body must end it.
    INT_PTR Run(const std::function<void()>& body) { return uitest::RunModal(m_dlg, body); }

    QWidget* Dialog() const { return uitest::WidgetOf(m_dlg); }
    template <class T = QWidget>
    T* Item(int id) const
    {
        return uitest::ItemWidget<T>(m_dlg, id);
    }
    CString ItemText(int id) const
    {
        CString s;
        m_dlg.GetDlgItemText(id, s);
        return s;
    }

    // The toolkit must be up before the dialog loads its icon.
    struct Toolkit {
        Toolkit() { InitUiForTests(); }
    } m_toolkit;
    CRecorderDlg m_dlg;
};

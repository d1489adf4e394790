// The application object's start-up step: it names the settings location,
// runs the main dialog as the main window, and returns false once the
// dialog is closed by its caption's OK button or by Escape.

#include "CIoPanelApp.h"
#include "CWnd.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

namespace {

enum class Closing { CaptionOkButton, EscapeKey };

struct ClosingRow {
    const char* name;
    Closing closing;
};

// Rows print as their names in test listings.
void PrintTo(const ClosingRow& row, std::ostream* out)
{
    *out << row.name;
}

class AppStartupTest : public testing::TestWithParam<ClosingRow> {};

TEST_P(AppStartupTest, StartUpStepRunsThePanelAndReturnsFalseWhenItCloses)
{
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr) << "the program's application object";
    QString shownTitle;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        CWnd* main = app->GetMainWnd();
        ASSERT_NE(main, nullptr);
        ASSERT_NE(main->Window(), nullptr);
        ASSERT_EQ(QApplication::activeModalWidget(), main->Window()) << "the main window runs modally";
        shownTitle = main->Window()->windowTitle();
        if (GetParam().closing == Closing::CaptionOkButton)
            main->Window()->close();
        else
            QTest::keyClick(main->Window()->focusWidget(), Qt::Key_Escape);
    });

    EXPECT_FALSE(app->InitInstance());

    EXPECT_EQ(shownTitle, "Ostrel");
    EXPECT_EQ(app->GetMainWnd(), nullptr) << "the main window is gone with the dialog";
    EXPECT_TRUE(app->RegistryKey() == u"Local AppWizard-Generated Applications");
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << "a window remains: " << widget->windowTitle().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Closings, AppStartupTest,
                         testing::Values(ClosingRow{"CaptionOkButton", Closing::CaptionOkButton},
                                         ClosingRow{"EscapeKey", Closing::EscapeKey}),
                         [](const testing::TestParamInfo<ClosingRow>& info) { return info.param.name; });

} // namespace

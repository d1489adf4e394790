// Whole runs of the program through its entry point, as the process starts
// it: Qt gets no command-line argument but the program's name, the panel is
// shown and closed as the operator closes it, the run returns 0, and nothing
// is written to the user's settings, data or state folders.
//
// This binary has no QApplication of its own: each run creates one. A Qt
// start-up hook watches every run and closes the panel once it is shown.

#include "QtPrinters.h"
#include "RunApplication.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// What a run looked like while the panel was up.
struct Observed {
    QStringList arguments;
    bool rightToLeft = false;
    QString title;
    QString version;
    QString organization;
};

Observed observed;

class PanelCloser final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && window != nullptr && window->isWindow() &&
            qobject_cast<QMessageBox*>(window) == nullptr) {
            QTimer::singleShot(0, window, [window] {
                observed.rightToLeft = QGuiApplication::isRightToLeft();
                observed.title = window->windowTitle();
                observed.version = QCoreApplication::applicationVersion();
                observed.organization = QCoreApplication::organizationName();
                window->close();
            });
        }
        return false;
    }
};

void WatchRun()
{
    observed.arguments = QCoreApplication::arguments();
    qApp->installEventFilter(new PanelCloser(qApp));
}

Q_COREAPP_STARTUP_FUNCTION(WatchRun)

// A home of its own for the run: HOME and every XDG folder in a fresh
// temporary folder, and a backplane of its own for the library.
class WholeRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = home.filePath(QString::fromLatin1(name).toLower());
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            setenv(name, qPrintable(folder), 1);
        }
        setenv("ZELSDK_BACKPLANE", qPrintable(backplane.filePath("backplane")), 1);
        observed = {};
    }

    // Every file under the temporary home.
    QStringList FilesWritten() const
    {
        QStringList files;
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(home.path()).relativeFilePath(it.next());
        return files;
    }

    QTemporaryDir home;
    QTemporaryDir backplane;
};

TEST_F(WholeRunTest, RunShowsThePanelTakesNoArgumentsAndWritesNothing)
{
    char name[] = "iopanel";
    char reverse[] = "-reverse";
    char slotOption[] = "--slot";
    char slot[] = "3";
    char* argv[] = {name, reverse, slotOption, slot, nullptr};

    EXPECT_EQ(RunApplication(4, argv), 0);

    EXPECT_EQ(observed.title, "Ostrel");
    EXPECT_EQ(observed.arguments, QStringList{"iopanel"});
    EXPECT_FALSE(observed.rightToLeft) << "-reverse reached Qt";
    EXPECT_EQ(observed.version, "1.0.0.1");
    EXPECT_EQ(observed.organization, "Local AppWizard-Generated Applications");
    EXPECT_EQ(FilesWritten(), QStringList());
}

TEST_F(WholeRunTest, RunStartedWithoutEvenAProgramName)
{
    char* argv[] = {nullptr};

    EXPECT_EQ(RunApplication(0, argv), 0);

    EXPECT_EQ(observed.title, "Ostrel");
}

} // namespace

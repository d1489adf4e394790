// Linked only into the start-up benchmark's builds of a program, never into
// the shipped one. Once the program's first window has painted, it writes one
// byte to the descriptor named by IOPANEL_BENCH_READY_FD and closes every
// window, so the program ends the way it does when the operator closes it.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>

namespace {

void SignalReady()
{
    const char* fd = std::getenv("IOPANEL_BENCH_READY_FD");
    if (fd == nullptr)
        return;
    const char ready = 'r';
    if (::write(std::atoi(fd), &ready, 1) != 1)
        std::abort();
}

class ShownProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            qApp->removeEventFilter(this);
            // After the paint has run to its end.
            QTimer::singleShot(0, qApp, [] {
                SignalReady();
                QApplication::closeAllWindows();
            });
        }
        return false;
    }
};

void InstallShownProbe()
{
    qApp->installEventFilter(new ShownProbe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallShownProbe)

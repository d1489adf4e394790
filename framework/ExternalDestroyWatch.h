#pragma once

// Internal to the framework: notices when the window system destroys a
// window's native window from outside the program, as another X11 client's
// XDestroyWindow does (`xdotool windowclose`). Qt sees such a window only
// become unexposed and goes on running it, so a modal run would never end.

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

class ExternalDestroyWatch final : public QAbstractNativeEventFilter {
public:
    // Watches `window` for as long as this object lives. `destroyed` runs
    // from the event loop, after the event that told of the destruction has
    // been handled.
    ExternalDestroyWatch(QWidget& window, std::function<void()> destroyed);
    ~ExternalDestroyWatch() override;
    ExternalDestroyWatch(const ExternalDestroyWatch&) = delete;
    ExternalDestroyWatch& operator=(const ExternalDestroyWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& window_;
    std::function<void()> destroyed_;
};

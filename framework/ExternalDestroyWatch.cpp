#include "ExternalDestroyWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>

#include <utility>

ExternalDestroyWatch::ExternalDestroyWatch(QWidget& window, std::function<void()> destroyed)
    : window_(window), destroyed_(std::move(destroyed))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ExternalDestroyWatch::~ExternalDestroyWatch()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ExternalDestroyWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Only X11 lets one client destroy another's window.
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Only the server's own notice counts: one sent by a client carries the
    // top bit of the type and is not taken for the real thing.
    if (event->response_type != XCB_DESTROY_NOTIFY)
        return false;
    const WId native = window_.internalWinId();
    if (native == 0 || reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window != native)
        return false;
    QMetaObject::invokeMethod(&window_, destroyed_, Qt::QueuedConnection);
    return false;
}

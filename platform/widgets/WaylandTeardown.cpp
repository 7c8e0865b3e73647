#include "platform/widgets/WaylandTeardown.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

wl_display* QtWaylandDisplay() noexcept
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
}

void FinishWaylandReads() noexcept
{
    if (wl_display* display = QtWaylandDisplay())
        wl_display_roundtrip(display);
}

// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/WaylandTeardown.h"

#include <QGuiApplication>

#include <wayland-client.h>

// Qt 6.5 made the Wayland display public; before it, only the platform plugin's interface has it.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
#define KV_PUBLIC_WAYLAND_DISPLAY 1
#include <QtGui/qguiapplication_platform.h>
#endif
#endif
#ifndef KV_PUBLIC_WAYLAND_DISPLAY
#include <qpa/qplatformnativeinterface.h>
#endif

// Null unless Qt runs a Wayland platform plugin. The display is then asked of Qt's public Wayland
// interface or, without it, of the native interface under the resource name "wl_display".
wl_display* QtWaylandDisplay() noexcept
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
#ifdef KV_PUBLIC_WAYLAND_DISPLAY
    auto* wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    return wayland ? wayland->display() : nullptr;
#else
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))
                  : nullptr;
#endif
}

void FinishWaylandReads() noexcept
{
    // wl_display_roundtrip blocks until the compositor has answered, so the prepared reads are
    // done before the application goes. Off Wayland nothing is done.
    if (wl_display* display = QtWaylandDisplay())
        wl_display_roundtrip(display);
}

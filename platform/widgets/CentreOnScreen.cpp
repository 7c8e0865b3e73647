// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/widgets/CentreOnScreen.h"

#include <QGuiApplication>
#include <QScreen>

void CentreOnScreen(QWidget& window)
{
    // With no primary screen, the window stays where it is.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Creating the native window first lets frameGeometry include the frame where the platform
    // knows it before the window is shown.
    window.winId();
    const QSize frame = window.frameGeometry().size();
    const QRect s = screen->geometry();
    window.move(s.x() + (s.width() - frame.width()) / 2, s.y() + (s.height() - frame.height()) / 2);
}

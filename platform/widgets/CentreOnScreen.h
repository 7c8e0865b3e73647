// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Places a window not yet shown in the middle of the primary screen, frame and all where the
// platform knows the frame before the window is mapped (elsewhere the frame's own size is off).
#include <QWidget>

void CentreOnScreen(QWidget& window);

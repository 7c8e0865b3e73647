// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What screen readers hear beside the controls' own names, states and events.
#include <QString>

class QObject;

namespace ScreenReader {
// Qt 6 on X11 can give a window the keyboard without making it the active window: when a dialog
// closes while a popup of it (the file name's completer) is still up, Qt takes the focus change
// for the popup's and drops it. The keys then reach the window, but no focus event leaves it, so
// a reader hears the window deactivate and then nothing on any key. From this call on, the window
// that has the keyboard is made the active one again once no popup is up; `owner` ends the watch.
void KeepActiveWindow(QObject* owner);

// Has readers say `text` now, such as how a command ended, or once a window of ours is active
// again when none is. Before Qt 6.8, which brings announcements, a notification says it.
void Announce(const QString& text);
}  // namespace ScreenReader

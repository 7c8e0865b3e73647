// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Qt 6.4's Wayland client can hang in its own teardown: when the last event loop pass has just
// handed its reader thread a prepared read, the thread may see the quit request first and leave
// without reading, and the frame queue's thread then waits in wl_display_read_events for that
// read forever while ~QGuiApplication waits for the thread. A roundtrip made before the
// application goes waits for every prepared read to be done, so none is left behind.
void FinishWaylandReads() noexcept;

struct wl_display;
// The Wayland connection Qt holds; null on any other platform.
wl_display* QtWaylandDisplay() noexcept;

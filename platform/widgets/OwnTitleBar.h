// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Qt's own window frame on Wayland, drawn where the compositor leaves frames to the program
// (weston, GNOME), gives every window minimize and maximize buttons whatever its flags. A
// minimized modal box is gone for good there, as xdg-shell has no request to bring a window
// back, and the window it blocks takes no input: the program is lost. And a window of fixed
// size offers a maximize that does nothing. So Qt draws no frames of its own (TApplication
// turns them off), and where the compositor draws none either, each window gets a title bar of
// its own: the caption, minimize where its flags ask for it, and close; never maximize. It is
// moved by dragging. Where the compositor or the window manager draws frames, they follow the
// flags, and all stays as it is.
class QDialog;
class QWidget;

// Tells Qt's Wayland client to draw no frames; before the application object is made.
void TurnOffQtWindowFrames();

// True on Wayland when the compositor draws no frames, so the windows draw their own.
bool WindowsDrawTheirOwnFrames();

// A box or dialog, where windows draw their own frames: its bar, over the top of its layout.
void UseOwnTitleBarWhereNeeded(QDialog& dialog);

// A bar across the top of `window`: the caption, minimize when the window's flags ask for it,
// and close. Gives back the bar's height, which the window's content leaves free.
int AddOwnTitleBar(QWidget& window);

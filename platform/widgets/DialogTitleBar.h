#pragma once
// Qt's own window frame on Wayland, drawn where the compositor leaves frames to the program
// (weston, GNOME), gives every window minimize and maximize buttons whatever its flags. A
// minimized modal box is gone for good there, as xdg-shell has no request to bring a window
// back, and the window it blocks takes no input: the program is lost. So there a box goes
// without Qt's frame and gets a title bar of its own: its caption and a close button, moved by
// dragging. Where the compositor or the window manager draws frames, they follow the box's
// flags (no minimize, no maximize), and this leaves the box as it is.
class QDialog;

void UseOwnTitleBarWhereQtDrawsFrames(QDialog& dialog);

// True on Wayland when the compositor draws no frames and Qt would draw its own.
bool QtDrawsWindowFrames();

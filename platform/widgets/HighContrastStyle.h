// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The application's style as Qt picks it, with frames that stay visible in a high-contrast
// palette (IsHighContrast in DesktopLook.h): Qt's own styles draw frames in shades of the
// palette's frame colours, and Fusion in a darker shade of the window, which on black is black.
// There the frames of buttons, lists and scroll bars are drawn in the text's colour, the palette's
// frame colours (Light, Mid, Dark, Shadow) are the text's too, and disabled texts a grey that still
// shows. In every palette the focus (of a button, a field, a list's line) is outlined in the
// highlight, darkened or lightened until it stands out of what is next to it at 3:1, and the
// edges of lists and fields as well, in the style's grey.

// Puts it over the style the application has; once the application object exists.
void UseHighContrastFrames();

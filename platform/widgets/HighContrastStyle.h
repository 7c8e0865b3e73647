// SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The application's style as Qt picks it, with frames that stay visible in a high-contrast
// palette (IsHighContrast in DesktopLook.h): Qt's own styles draw frames in shades of the
// palette's frame colours, and Fusion in a darker shade of the window, which on black is black.
// There the frames of buttons, lists and scroll bars are drawn in the text's colour and the focus
// frame in the highlight's, and the palette's frame colours (Light, Mid, Dark, Shadow) are the
// text's too. Other palettes get the style's own frames.

// Puts it over the style the application has; once the application object exists.
void UseHighContrastFrames();

#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""net_wm_ping.py WINDOW STOP SHOT.png: asks the X window WINDOW (a decimal id) the
window manager's _NET_WM_PING question every 0.2 s until the file STOP exists, and fails if any
answer takes a second or longer. Also pictures the window with each answer, says how many
different status bars it saw that differ from the one before the run, and saves one of those
pictures as SHOT.png. Python with ctypes and libX11 only."""
import ctypes
import ctypes.util
import os
import select
import struct
import sys
import time
import zlib

X = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
Window = Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = Window
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XInternAtom.restype = Atom
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
X.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
X.XConnectionNumber.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.POINTER(XImage)
X.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
X.XFree.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE, STRUCTURE_NOTIFY_MASK, Z_PIXMAP, ALL_PLANES = 33, 1 << 17, 2, 0xFFFFFFFF
# The 538 x 290 client area; its status bar is the bottom 19 rows.
WIDTH, HEIGHT, STRIP_TOP = 538, 290, 271


def picture(display, window):
    """The window's pixels as rows of 32-bit BGRX, or None."""
    image = X.XGetImage(display, window, 0, 0, WIDTH, HEIGHT, ALL_PLANES, Z_PIXMAP)
    if not image:
        return None
    img = image.contents
    width, height, stride = img.width, img.height, img.bytes_per_line
    data = ctypes.string_at(img.data, stride * height)
    X.XFree(ctypes.cast(img.data, ctypes.c_void_p))
    X.XFree(ctypes.cast(image, ctypes.c_void_p))
    return width, height, [data[y * stride:y * stride + width * 4] for y in range(height)]


def strip(p):
    return tuple(p[2][STRIP_TOP:]) if p else None


def save_png(path, picture):
    width, height, rows = picture
    raw = b"".join(b"\0" + bytes(b for i in range(0, len(r), 4) for b in (r[i + 2], r[i + 1], r[i]))
                   for r in rows)  # BGRX to RGB

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    window, stop, shot = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    display = X.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    root = X.XDefaultRootWindow(display)
    protocols = X.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ping = X.XInternAtom(display, b"_NET_WM_PING", 0)
    # The answer goes to the root window, to whoever listens there.
    X.XSelectInput(display, root, STRUCTURE_NOTIFY_MASK)
    idle = strip(picture(display, window))
    seen, saved, pings, slowest, stamp = set(), False, 0, 0.0, 1000
    while not os.path.exists(stop):
        stamp += 1
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.l[0], event.xclient.l[1], event.xclient.l[2] = ping, stamp, window
        sent = time.monotonic()
        X.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        X.XFlush(display)
        answered = False
        while not answered:
            left = sent + 5.0 - time.monotonic()
            if left <= 0:
                break
            if not X.XPending(display):
                select.select([X.XConnectionNumber(display)], [], [], min(left, 0.05))
                continue
            X.XNextEvent(display, ctypes.byref(event))
            c = event.xclient
            answered = event.type == CLIENT_MESSAGE and c.l[0] == ping and c.l[1] == stamp
        took = time.monotonic() - sent
        if not answered:
            sys.exit(f"FAIL: no answer to ping {pings + 1} within 5 s")
        pings += 1
        slowest = max(slowest, took)
        now = picture(display, window)
        if now and idle and strip(now) != idle:
            seen.add(hash(strip(now)))
            # A picture from well into the work, when the bar has something to show.
            if len(seen) == 5 and not saved:
                save_png(shot, now)
                saved = True
        time.sleep(0.2)
    print(f"pings {pings}, slowest answer {slowest * 1000:.0f} ms, {len(seen)} different status bars seen")
    if slowest >= 1.0:
        sys.exit("FAIL: an answer took a second or longer")
    if not pings:
        sys.exit("FAIL: no ping sent")


if __name__ == "__main__":
    main()

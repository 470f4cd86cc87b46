#!/usr/bin/env python3
# Clicks the main window's sidebar as an owner would and times each answer: a click goes to the window system
# (the XTEST extension), and it is answered once the top of the screen area beside the sidebar shows something
# other than it did before the click. The points clicked are sidebar rows that show different screens, in turn;
# a click waits for the one before to be answered, or for `giveUp` seconds. Prints one line per click,
#   click  seconds-after-launch  answered-after-ms (or "unanswered")
# and at the end the moment, in seconds after the window showed, from which every click was answered within
# 100 ms (the end of the last late answer; the end of the probe when the last click was never answered):
#   every-click-answered-after-show  seconds
# Usage: click-probe.py <window id> <launch time (epoch seconds)> <window shown (epoch seconds)> <seconds>
# CLICK_POINTS overrides the points, in window coordinates: "x,y;x,y;...".
import ctypes
import os
import sys
import time

answeredWithin = 0.100
giveUp = 3.0
pollEvery = 0.002

from xwindow import moveTo, press, x11


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]

ZPixmap = 2
AllPlanes = 0xFFFFFFFF


def main():
    window = int(sys.argv[1], 0)
    launched = float(sys.argv[2])
    shown = float(sys.argv[3])
    seconds = float(sys.argv[4])
    # In turn Decisions, the first product and Overview, where the window opens at 1280 by 820 with the setup
    # guide put away: each shows another screen than the one before it.
    points = [(90, 200), (90, 419), (90, 110)]
    if os.environ.get("CLICK_POINTS"):
        points = [tuple(int(v) for v in p.split(",")) for p in os.environ["CLICK_POINTS"].split(";") if p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")

    def capture():
        # The top of the screen area beside the sidebar, where each screen shows its title.
        image = x11.XGetImage(display, window, 260, 0, 900, 160, AllPlanes, ZPixmap)
        if not image:
            return None
        size = image.contents.bytes_per_line * image.contents.height
        data = ctypes.string_at(image.contents.data, size)
        x11.XFree(image.contents.data)
        x11.XFree(image)
        return data

    def click(x, y):
        moveTo(display, window, x, y)
        press(display)
        x11.XFlush(display)

    end = shown + seconds
    late_until = None  # the end of the last late answer, seconds after the window showed
    turn = 0
    while time.time() < end:
        before = capture()
        x, y = points[turn % len(points)]
        turn += 1
        posted = time.time()
        click(x, y)
        answered = None
        while time.time() - posted < giveUp:
            now_image = capture()
            if now_image is not None and now_image != before:
                answered = time.time() - posted
                break
            time.sleep(pollEvery)
        at = posted - launched
        if answered is None:
            print(f"click {at:.3f} unanswered", flush=True)
            late_until = time.time() - shown
        else:
            print(f"click {at:.3f} {1000 * answered:.0f}", flush=True)
            if answered > answeredWithin:
                late_until = posted + answered - shown
        # About every 50 ms, as the benchmark clicks.
        time.sleep(max(0.0, 0.050 - (time.time() - posted)))
    print(f"every-click-answered-after-show {0.0 if late_until is None else late_until:.3f}", flush=True)


if __name__ == "__main__":
    main()

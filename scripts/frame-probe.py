#!/usr/bin/env python3
# Times the first visit of screens as the X server sees them: a click on a sidebar row goes to the window system
# (the XTEST extension), and its frame is the first damage the X server reports (the DAMAGE extension) in the
# screen area beside the sidebar after the button's release. Before each click the pointer rests on the row
# (its hover is drawn and left out), and the probe waits for the window to go quiet. After each visit the
# screen's deferred work has `between` seconds before the next click. Prints one line per click,
#   frame  name  ms-from-release-to-first-damage  (or "unanswered")
# Usage: frame-probe.py <window id> <window shown (epoch seconds)> <start after (seconds after shown)>
#        [name:x,y ...]   (window coordinates; the default visits Roadmap, a product's page and Decisions, each
#        with the overview between, where the window opens at 1280 by 820 with the setup guide put away)
# FRAME_BETWEEN sets the seconds between clicks (default 2).
import ctypes
import os
import select
import sys
import time

contentLeft = 260  # the screen area begins right of the sidebar
giveUp = 3.0
quietFor = 0.25

from xwindow import moveTo, press, x11

xdamage = ctypes.cdll.LoadLibrary("libXdamage.so.1")


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("area", XRectangle), ("geometry", XRectangle)]


XEvent = ctypes.c_long * 24

x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]

XDamageReportRawRectangles = 0

defaultVisits = ["Roadmap:90,230", "Overview:90,110", "product:90,419", "Overview:90,110", "Decisions:90,200"]


def main():
    window = int(sys.argv[1], 0)
    shown = float(sys.argv[2])
    startAfter = float(sys.argv[3])
    visits = sys.argv[4:] or defaultVisits
    between = float(os.environ.get("FRAME_BETWEEN") or "2")
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    eventBase, errorBase = ctypes.c_int(), ctypes.c_int()
    if not xdamage.XDamageQueryExtension(display, ctypes.byref(eventBase), ctypes.byref(errorBase)):
        sys.exit("the X server has no DAMAGE extension")
    xdamage.XDamageCreate(display, window, XDamageReportRawRectangles)
    fd = x11.XConnectionNumber(display)
    event = XEvent()

    def contentDamaged():
        # Every event waiting; true when one of them is damage in the screen area.
        damaged = False
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
            notify = ctypes.cast(ctypes.byref(event), ctypes.POINTER(XDamageNotifyEvent)).contents
            if notify.type == eventBase.value and notify.area.x + notify.area.width > contentLeft:
                damaged = True
        return damaged

    def waitQuiet():
        # Until no damage came for `quietFor` seconds (or `giveUp` passed).
        began = time.time()
        last = time.time()
        while time.time() - last < quietFor and time.time() - began < giveUp:
            if contentDamaged():
                last = time.time()
            select.select([fd], [], [], 0.01)

    while time.time() < shown + startAfter:
        time.sleep(0.05)
        contentDamaged()
    for visit in visits:
        name, point = visit.split(":")
        x, y = (int(v) for v in point.split(","))
        moveTo(display, window, x, y)
        x11.XSync(display, 0)
        waitQuiet()
        press(display)
        x11.XSync(display, 0)
        released = time.perf_counter()
        answered = None
        while time.perf_counter() - released < giveUp:
            # What Xlib has already read first: a wait on the socket would not see it.
            if contentDamaged():
                answered = time.perf_counter() - released
                break
            select.select([fd], [], [], 0.01)
        print(f"frame {name} " + ("unanswered" if answered is None else f"{1000 * answered:.1f}"), flush=True)
        time.sleep(between)


if __name__ == "__main__":
    main()

"""How fast the main window answers a screen reader while it polls: the time of an AT-SPI read
of all its controls (every accessible's name, role, description and states, with the client's
cache off, so that each is a request to the program) and of one request (the Run button's
name), as medians, with the window stopped and polling.

usage: atspi_bench.py NIMBREL-PID LABEL [READS] [REQUESTS]
Run by bench/atspi_bench.sh on a private D-Bus session under Xvfb with openbox. Prints figures.
"""
import os
import statistics
import sys
import time

import pyatspi  # noqa: F401 (before gi's Atspi: it asks for the Atspi version first)
from gi.repository import Atspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "accessibility"))
from atspi_application import application  # noqa: E402

MAIN = "VOK HALVORA V1.0 27JUN03"


def main_window(app, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.name == MAIN:
                return w
        time.sleep(0.2)
    return None


def read_all(acc):
    """Reads one accessible and all below it; returns how many were read."""
    acc.get_name()
    acc.get_role()
    acc.get_description()
    acc.get_state_set()
    count = 1
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            count += read_all(child)
    return count


def find(acc, role, name):
    if acc.get_role() == role and " ".join((acc.get_name() or "").split()) == name:
        return acc
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            found = find(child, role, name)
            if found is not None:
                return found
    return None


def press(button):
    action = button.queryAction()
    action.doAction(0)


def measure(app, win, label, reads, requests):
    app.clear_cache()
    full = []
    controls = 0
    for _ in range(reads):
        app.clear_cache()
        t = time.perf_counter()
        controls = read_all(win)
        full.append(time.perf_counter() - t)
    run = find(win, Atspi.Role.PUSH_BUTTON, "Run") or find(win, Atspi.Role.PUSH_BUTTON, "Stop")
    single = []
    for _ in range(requests):
        app.clear_cache()
        t = time.perf_counter()
        run.get_name()
        single.append(time.perf_counter() - t)
    print(f"{label}: full read of {controls} accessibles median {statistics.median(full):.3f} s "
          f"(worst {max(full):.3f} s, {reads} reads); one request median "
          f"{statistics.median(single) * 1000:.1f} ms (worst {max(single) * 1000:.1f} ms, "
          f"{requests} requests)")
    sys.stdout.flush()


def main():
    pid = int(sys.argv[1])
    label = sys.argv[2]
    reads = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    requests = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    app = application(pid)
    if app is None:
        print("nimbrel never appeared on the accessibility bus")
        return 1
    app.set_cache_mask(Atspi.Cache.NONE)
    win = main_window(app)
    if win is None:
        print("no main window")
        return 1
    measure(app, win, f"{label}, stopped", reads, requests)
    run = find(win, Atspi.Role.PUSH_BUTTON, "Run")
    press(run)
    # Polling: the caption says Stop once the click has been handled.
    end = time.time() + 20
    while time.time() < end and find(win, Atspi.Role.PUSH_BUTTON, "Stop") is None:
        time.sleep(0.1)
    if find(win, Atspi.Role.PUSH_BUTTON, "Stop") is None:
        print("Run did not start polling")
        return 1
    time.sleep(1.0)  # the first frames are in
    measure(app, win, f"{label}, polling", reads, requests)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Reads Nimbrel's windows as a screen reader does, through AT-SPI, and checks that every control
a user can reach has a name, and that the names and descriptions a user needs are there.

usage: atspi_names.py NIMBREL-PID
Run by scripts/test-accessibility on a private D-Bus session under Xvfb, with nimbrel started
on the simulated unit. Opens the directory window, the graph window and the converter through
their buttons' AT-SPI actions. Prints one line per fault and exits 1; prints "ok: ..." and exits
0 when all holds.
"""
import sys
import time

import pyatspi

from atspi_application import application

# Roles a user reaches with the keyboard or a pointer and a screen reader announces by name.
CONTROL_ROLES = {
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_TREE, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_SCROLL_BAR,
    pyatspi.ROLE_PROGRESS_BAR,
}

# What the windows must say: (window caption, role name, accessible name, description or None).
EXPECTED = [
    ("VOK HALVORA V1.0 27JUN03", "text", "Humid now", None),
    ("VOK HALVORA V1.0 27JUN03", "text", "Humid max", None),
    ("VOK HALVORA V1.0 27JUN03", "text", "Barom min", None),
    ("VOK HALVORA V1.0 27JUN03", "text", "Wind E now", None),
    ("VOK HALVORA V1.0 27JUN03", "text", "Wind WE C +/-", None),
    ("VOK HALVORA V1.0 27JUN03", "slider", "N-S balance", None),
    ("VOK HALVORA V1.0 27JUN03", "slider", "W-E balance", None),
    ("VOK HALVORA V1.0 27JUN03", "list", "Sample rates",
     "Click on top line to add your own timings to this list"),
    ("VOK HALVORA V1.0 27JUN03", "push button", "Run", "Start/Stop live monitoring"),
    ("Halvora, Folder and Directory File Selection", "text", "History", None),
    ("Halvora, Folder and Directory File Selection", "list", "Folders", None),
    ("Halvora, Folder and Directory File Selection", "list", "Files", None),
    ("Halvora, Folder and Directory File Selection", "text", "Prefix sequence",
     "Enter you prefix sequence here"),
    ("Halvora, Folder and Directory File Selection", "push button", "NOTES",
     "Detailed notes about this screen"),
    ("Halvora, Folder and Directory File Selection", "text", "Selected file",
     "Double-click to show full path name"),
]

faults = []


def fault(text):
    faults.append(text)


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)
            if app.getChildAtIndex(i) is not None]


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def window(app, caption, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        for w in windows(app):
            if w.name == caption and showing(w):
                return w
        time.sleep(0.2)
    return None


def spoken(acc):
    """The name as a listener hears it: a caption that wraps ("Show\\nGraph") is one name."""
    return " ".join((acc.name or "").split())


def window_with(app, role, name, seconds=10):
    """The showing window that holds a control of `role` named `name`, once it is there."""
    end = time.time() + seconds
    while time.time() < end:
        for w in windows(app):
            if showing(w) and any(a.getRole() == role and spoken(a) == name for a in walk(w)):
                return w
        time.sleep(0.2)
    return None


def press(win, name):
    for acc in walk(win):
        if acc.getRole() == pyatspi.ROLE_PUSH_BUTTON and spoken(acc) == name:
            action = acc.queryAction()
            for k in range(action.nActions):
                if action.getName(k) in ("Press", "press", "click", "SetFocus") or k == 0:
                    action.doAction(k)
                    return True
    fault(f"{win.name}: no button {name!r} to press")
    return False


def labelled(acc):
    """Whether a caption labels the control (a screen reader then says the caption)."""
    try:
        return any(r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                   for r in acc.getRelationSet())
    except Exception:
        return False


def check_names(win):
    """Every showing control of the window has a name; returns how many were read."""
    count = 0
    for acc in walk(win):
        if acc.getRole() not in CONTROL_ROLES or not showing(acc):
            continue
        count += 1
        if not (acc.name or "").strip() and not labelled(acc):
            fault(f"{win.name}: a {acc.getRoleName()} without a name "
                  f"(description {acc.description!r})")
    return count


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if app is None:
        print("nimbrel never appeared on the accessibility bus")
        return 1
    main_window = window(app, "VOK HALVORA V1.0 27JUN03")
    if main_window is None:
        print("no main window")
        return 1
    read = {"main": check_names(main_window)}

    # The directory window, through the Directory button.
    if press(main_window, "Directory"):
        directory = window(app, "Halvora, Folder and Directory File Selection")
        if directory is None:
            fault("the Directory button showed no directory window")
        else:
            read["directory"] = check_names(directory)
            press(directory, "EXIT")

    # The converter, through the Hex button.
    if press(main_window, "Hex"):
        converter = window_with(app, pyatspi.ROLE_TEXT, "Value to convert")
        if converter is None:
            fault("the converter's entry box has no name 'Value to convert' (or no converter)")
        else:
            read["converter"] = check_names(converter)

    # What a user must hear, read from every window there is.
    for caption, role, name, description in EXPECTED:
        found = None
        for w in windows(app):
            if w.name != caption:
                continue
            for acc in walk(w):
                if acc.getRoleName() == role and acc.name == name:
                    found = acc
                    break
            if found:
                break
        if found is None:
            fault(f"{caption}: no {role} named {name!r}")
        elif description is not None and found.description != description:
            fault(f"{caption}: {name!r} is described {found.description!r}, not {description!r}")

    # The calibration boxes are locked outside the settings mode, and a screen reader says so.
    for acc in walk(main_window):
        if acc.getRole() == pyatspi.ROLE_TEXT and acc.name == "Humid max":
            if not acc.getState().contains(pyatspi.STATE_READ_ONLY):
                fault("Humid max is not read-only outside the settings mode")

    # The download window, through Start Record and Yes to the question.
    if press(main_window, "Start Record"):
        question = window_with(app, pyatspi.ROLE_PUSH_BUTTON, "Yes")
        if question is None:
            fault("Start Record asked no question")
        elif press(question, "Yes"):
            download = window(app, "VOK HALVORA OCX Serial Input")
            if download is None:
                fault("Yes to the question showed no download window")
            else:
                read["download"] = check_names(download)

    # The graph window, through Show Graph (last: it polls the simulated unit, and the main
    # window's Run button then says Stop).
    if press(main_window, "Show Graph"):
        graph = window(app, "VOK HALVORA Nimbrel Graph")
        if graph is None:
            fault("the Show Graph button showed no graph window")
        else:
            read["graph"] = check_names(graph)

    for f in faults:
        print(f)
    if faults:
        return 1
    print("ok: " + ", ".join(f"{k} {v} controls" for k, v in read.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())

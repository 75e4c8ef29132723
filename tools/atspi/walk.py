#!/usr/bin/env python3
"""Opens the catalog window as a screen reader user would, through AT-SPI, and checks what
assistive technology gets: every control a user can reach has a name, the search answers.

Run by tools/atspi-check.sh inside its own X server and D-Bus session; not alone.
usage: walk.py PROGRAM ROOT
"""
import os
import subprocess
import sys
import time

import pyatspi

PROGRAM, ROOT = sys.argv[1], sys.argv[2]
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_LIST, pyatspi.ROLE_TOGGLE_BUTTON,
}
failures = []


def wait(what, find, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    raise SystemExit(f"atspi: no {what} within {seconds} s (applications: {app_names()})")


def nodes(acc):
    stack = [acc]
    while stack:
        a = stack.pop()
        if a is None:
            continue
        yield a
        try:
            stack.extend(a[i] for i in range(a.childCount))
        except Exception:
            pass


def app_named(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop[i]
        if app is not None and app.name.lower() == name.lower():
            return app
    return None


def app_names():
    desktop = pyatspi.Registry.getDesktop(0)
    return [desktop[i].name for i in range(desktop.childCount) if desktop[i] is not None]


def find(root, role, name=None):
    for a in nodes(root):
        if a.getRole() == role and (name is None or a.name == name):
            return a
    return None


def window(app, name):
    for i in range(app.childCount):
        if app[i] is not None and app[i].name == name:
            return app[i]
    return None


def showing(a):
    return a.getState().contains(pyatspi.STATE_SHOWING)


def unnamed(window):
    out = []
    for a in nodes(window):
        if a.getRole() in INTERACTIVE and showing(a) and not a.name.strip():
            out.append(f"{a.getRoleName()} under {a.parent.getRoleName()} '{a.parent.name}'")
    return out


# The registry answers before the program starts: a program that finds no accessibility bus
# at its start never joins it.
wait("accessibility registry", lambda: pyatspi.Registry.getDesktop(0) or None)
proc = subprocess.Popen([PROGRAM], stdout=subprocess.DEVNULL)
try:
    app = wait("application", lambda: app_named("vellomar") or app_named("Vellomar"))
    main = wait("main window", lambda: window(app, "Vellomar"))
    button = wait("目录库 button", lambda: find(main, pyatspi.ROLE_PUSH_BUTTON, "目录库"))
    failures += [f"main window: unnamed {u}" for u in unnamed(main)]
    button.queryAction().doAction(0)
    catalog = wait("catalog window", lambda: window(app, "目录库"))
    time.sleep(1)
    failures += [f"catalog window: unnamed {u}" for u in unnamed(catalog)]
    for required in ("搜索", "卷和扫描", "搜索结果"):
        if not any(a.name == required for a in nodes(catalog)):
            failures.append(f"catalog window: nothing named {required}")
    names = sorted({f"{a.getRoleName()}: {a.name}" for a in nodes(catalog)
                    if a.getRole() in INTERACTIVE and showing(a)})
    print("atspi: the catalog window's controls as a screen reader finds them:")
    for n in names:
        print("   ", n)

    # Scan the main window's root, then search for a file by typing into the box named 搜索.
    scan = find(catalog, pyatspi.ROLE_PUSH_BUTTON, "扫描当前目录")
    scan.queryAction().doAction(0)
    status = wait("a finished scan", lambda: next(
        (a for a in nodes(catalog) if a.getRole() == pyatspi.ROLE_LABEL and "已存入目录库" in a.name), None), 60)
    print("atspi: status after the scan:", status.name)
    box = wait("search box", lambda: next(
        (a for a in nodes(catalog) if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and a.name == "搜索"), None))
    box.queryEditableText().setTextContents("notes")
    count = wait("result count", lambda: next(
        (a for a in nodes(catalog) if a.getRole() == pyatspi.ROLE_LABEL and a.name == "共1项"), None))
    table = find(catalog, pyatspi.ROLE_TABLE, "搜索结果")
    cell = table.queryTable().getAccessibleAt(0, 0) if table else None
    print("atspi: results:", count.name, "first cell:", cell.name if cell else None)
    if cell is None or cell.name != "notes.doc":
        failures.append(f"the results table's first cell reads {cell.name if cell else None!r}, not 'notes.doc'")
finally:
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()

for f in failures:
    print("atspi: FAIL", f)
sys.exit(1 if failures else 0)

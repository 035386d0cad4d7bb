#!/usr/bin/env python3
"""Every focusable control of the main window and of the options dialog has a non-empty accessible
name, read back through the AT-SPI bus, so a screen reader user hears what each control is.

Usage: atspi_names.py <atspi_host program> <product folder> <speech double>
Runs the program on a private desktop (xvfb_session.py)."""

import os
import subprocess
import sys
import time

import xvfb_session

DEADLINE = time.monotonic() + 90


def fail(text):
    print("FAIL: " + text, flush=True)
    sys.exit(1)


def main():
    host, product, speech = sys.argv[1:4]
    with xvfb_session.session(product, speech) as (env, children):
        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        program = subprocess.Popen([host], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(program)

        import pyatspi  # connects to the session bus named above

        def windows():
            found = {}
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is None:
                    continue
                for j in range(app.childCount):
                    win = app.getChildAtIndex(j)
                    if win is not None:
                        found[win.name] = win
            return found

        wanted = ("Tavrel", "オプションの設定")
        while True:
            if program.poll() is not None:
                fail("the program ended with %d" % program.returncode)
            if time.monotonic() > DEADLINE:
                fail("windows not found on the accessibility bus: %s" % sorted(windows()))
            try:
                found = windows()
            except Exception:  # the bus is still starting
                found = {}
            if all(name in found for name in wanted):
                break
            time.sleep(0.3)
        time.sleep(0.5)  # the dialog's controls are laid out

        unnamed, checked = [], 0

        def walk(node, path):
            nonlocal checked
            if node is None:
                return
            states = node.getState()
            if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
                checked += 1
                print("  %s %r" % (node.getRoleName(), node.name), flush=True)
                if not (node.name or "").strip():
                    unnamed.append("%s/%s" % (path, node.getRoleName()))
            for k in range(min(node.childCount, 500)):
                walk(node.getChildAtIndex(k), path + "/" + node.getRoleName())

        for name in wanted:
            walk(found[name], name)
        if checked < 8:
            fail("only %d focusable controls were seen" % checked)
        if unnamed:
            fail("focusable controls without a name: " + ", ".join(unnamed))
        print("ok: %d focusable controls, all named" % checked)


if __name__ == "__main__":
    main()

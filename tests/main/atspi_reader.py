#!/usr/bin/env python3
"""What a screen reader meets, read on the AT-SPI bus: the program (screen_test's reader steps) goes
through the mail list, the viewer, the compose window and its exit question (whose discard choice
the check presses, as a screen reader does), the address book and the shortcut book. At each step
exactly one object claims the focus (in a list its current row, not the list or another list's row
as well), focusable objects and column headers are named, and the viewer's and the compose window's
bodies are named text whose caret follows the keys.

Usage: atspi_reader.py <screen_test program> <product folder> <speech double>"""

import os
import subprocess
import sys
import time

import xvfb_session

failures = []


def check(ok, text):
    if not ok:
        failures.append(text)
        print("FAIL: " + text, flush=True)


def main():
    program_path, product, speech = sys.argv[1:4]
    with xvfb_session.session(product, speech) as (env, children):
        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        env["TAVREL_ATSPI_STEPS"] = "1"
        program = subprocess.Popen([program_path, "--gtest_filter=ScreenTest.StepsForTheScreenReaderCheck"], env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        children.append(program)

        import pyatspi
        from gi.repository import GLib

        def pump(seconds):
            loop = GLib.MainLoop()
            GLib.timeout_add(int(seconds * 1000), loop.quit)
            loop.run()

        def next_step():
            while True:
                line = program.stdout.readline()
                if not line:
                    print("program output ended; code %s" % program.wait(), flush=True)
                    sys.exit(1)
                print("  program: " + line.rstrip(), flush=True)
                if line.startswith("step "):
                    return line.split()[1]

        def app():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == program.pid:
                    return a
            return None

        def walk(node, visit, depth=0):
            if node is None or depth > 40:
                return
            visit(node)
            for k in range(min(node.childCount, 400)):
                walk(node.getChildAtIndex(k), visit, depth + 1)

        def focused_objects():
            found = []
            walk(app(), lambda n: found.append(n) if n.getState().contains(pyatspi.STATE_FOCUSED) else None)
            return found

        def go_on():
            program.stdin.write("next\n")
            program.stdin.flush()

        def one_focused(step):
            """Exactly one object claims the focus: in a list its current cell, not the list as well,
            nor the current item of another list."""
            found = focused_objects()
            check(len(found) == 1, "%s: %d objects claim the focus: %s" % (
                step, len(found), [(n.getRoleName(), n.name) for n in found]))
            return found[0] if found else None

        def focused_list(step):
            """The list around the one focused cell."""
            cell = one_focused(step)
            if cell is None or cell.getRoleName() not in ("table cell", "list item"):
                check(False, "%s: the focus is on %s, not on a row" % (step, cell and cell.getRoleName()))
                return None
            return cell.parent

        def all_named(step):
            unnamed = []

            def visit(n):
                s = n.getState()
                if s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_FOCUSABLE) and \
                        n.getRoleName() not in ("table cell", "list item") and not (n.name or "").strip():
                    unnamed.append(n.getRoleName())
                if n.getRoleName() == "column header" and s.contains(pyatspi.STATE_SHOWING) and \
                        not (n.name or "").strip():
                    unnamed.append("column header")
            for k in range(app().childCount):
                w = app().getChildAtIndex(k)
                if w is not None and w.getState().contains(pyatspi.STATE_ACTIVE):
                    walk(w, visit)
            check(not unnamed, "%s: unnamed focusable objects or column headers: %s" % (step, unnamed))

        while True:
            step = next_step()
            pump(1.0)
            deadline = time.monotonic() + 30
            while app() is None and time.monotonic() < deadline:
                pump(0.3)
            if app() is None:
                check(False, "the program is not on the accessibility bus")
                break
            if step in ("list", "list-down"):
                one = focused_list(step)
                check(one is not None and one.getRoleName() == "table" and one.name == "受信ボックス",
                      "after Tab a row of the list named after its box has the focus: %s" % (
                          one and (one.getRoleName(), one.name),))
            elif step in ("viewer", "viewer-down"):
                body = one_focused(step)
                if body is not None:
                    check(body.getRoleName() == "text" and body.name, "the body: %s %r" % (body.getRoleName(), body.name))
                    text = body.queryText()
                    whole = text.getText(0, -1)
                    check("第1行　本文の確認をお願いします\n第2行" in whole, "the body's text: %r" % whole[:60])
                    caret = text.caretOffset
                    line = text.getTextAtOffset(caret, pyatspi.TEXT_BOUNDARY_LINE_START)[0]
                    wanted = "題名" if step == "viewer" else "差出人"
                    check(line.startswith(wanted), "%s: the caret's line %r (offset %d)" % (step, line, caret))
            elif step == "compose":
                body = one_focused(step)
                check(body is not None and body.getRoleName() == "text" and body.name == "本文作成",
                      "the compose body: %s" % (body and (body.getRoleName(), body.name),))
            elif step == "question":
                pump(1.0)
                buttons = []
                walk(app(), lambda n: buttons.append(n) if n.getRoleName() == "push button" and
                     n.name == "破棄しますか" else None)
                check(len(buttons) == 1, "the exit question's discard choice: %d found" % len(buttons))
                if buttons:
                    action = buttons[0].queryAction()
                    names = [action.getName(i) for i in range(action.nActions)]
                    check("Press" in names, "the choice's actions: %s" % names)
                    if "Press" in names:
                        action.doAction(names.index("Press"))
                    pump(1.5)
                    windows = [app().getChildAtIndex(i).name for i in range(app().childCount)]
                    check(not any(w and w.startswith("メール作成") for w in windows),
                          "a press on the discard choice closes the compose window: %s" % windows)
            elif step == "shortcuts":
                one = focused_list(step)
                check(one is not None and one.name, "%s: the focused list %r" % (step, one and one.name))
            elif step == "addressbook":
                one = one_focused(step)
                check(one is not None and (one.name or (one.parent and one.parent.name)),
                      "%s: the focused object %r" % (step, one and one.name))
            all_named(step)
            go_on()
            if step == "shortcuts":
                break
        program.stdin.close()
        code = program.wait(timeout=30)
        check(code == 0, "the program ended with %d" % code)

    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()

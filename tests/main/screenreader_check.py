#!/usr/bin/env python3
"""Tavrel beside the screen reader: Orca and Tavrel on one private speech-dispatcher, which logs every
message with the client that sent it. The main road is driven by keys (list rows, the viewer, the
compose window's exit question left without a choice, the options dialog) and the log must show:
each focus change spoken by one client only, the viewer's first body line, the exit question whole,
and no message of Tavrel cancelled by anybody but Tavrel.

Usage: screenreader_check.py <screenreader_host program> <product folder> [--keep]
Skips (exit 77) when Orca is not installed. Every process it starts is ended."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE = time.monotonic() + 200
SKIP = 77


DIAGNOSTICS = []  # files whose tails are printed when the check fails


def fail(text):
    print("FAIL: " + text, flush=True)
    for path in DIAGNOSTICS:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                tail = f.read().splitlines()[-15:]
        except OSError:
            continue
        print("--- %s" % path)
        print("\n".join(tail), flush=True)
    raise SystemExit(1)


def wait_for(what, check, seconds):
    end = min(time.monotonic() + seconds, DEADLINE)
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class SpeechLog:
    """The messages of a speech-dispatcher log (level 5): per connection its client name, every SPEAK
    text and every CANCEL."""

    DATA = re.compile(r"speechd:\s+(\d+):DATA:\|(.*)$")

    def __init__(self, path):
        self.path = path

    def events(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                lines = log.read().splitlines()
        except OSError:
            return []
        clients, events, speaking = {}, [], {}
        for line in lines:
            m = self.DATA.search(line)
            if not m:
                continue
            fd, data = m.group(1), m.group(2)
            if fd in speaking:
                if data == ".":
                    text = re.sub(r"<[^>]*>", "", " ".join(speaking.pop(fd)))
                    events.append((clients.get(fd, "?"), "speak", " ".join(text.split())))
                else:
                    speaking[fd].append(data[1:] if data.startswith("..") else data)
                continue
            command = data.upper()
            if command.startswith("SET SELF CLIENT_NAME"):
                clients[fd] = data.split(None, 3)[3].strip('"').lower()
            elif command == "SPEAK":
                speaking[fd] = []
            elif command.startswith("CANCEL"):
                events.append((clients.get(fd, "?"), "cancel", command))
        return events

    def spoken(self, client_part):
        return [text for who, kind, text in self.events() if kind == "speak" and client_part in who]


# Orca's own words for keys it echoes; they are Orca's, not a second reading of Tavrel's text.
KEY_ECHO = {"return", "escape", "tab", "left tab", "down", "up", "alt", "control", "shift", "space"}


def overlaps(a, b):
    a, b = "".join(a.split()), "".join(b.split())
    return len(a) >= 2 and len(b) >= 2 and (a in b or b in a)


class Step:
    """The speech of one key's answer: what each client said after the key."""

    def __init__(self, log, name):
        self.log, self.name, self.start = log, name, len(log.events())

    def events(self):
        return self.log.events()[self.start:]

    def said(self, client):
        return [t for who, kind, t in self.events() if kind == "speak" and client in who and t]

    def wait_said(self, client, needle, seconds=10):
        """needle: the text, or the text and its reading (Tavrel hands a synthesizer without a
        Japanese dictionary the readings of kanji)."""
        needles = needle if isinstance(needle, tuple) else (needle,)
        return wait_for("%s: %s says %r" % (self.name, client, needles),
                        lambda: any(n in t for t in self.said(client) for n in needles), seconds)

    def check_once(self):
        """No focus change of this step is spoken by both clients."""
        tavrel = self.said("tavrel")
        for text in self.said("orca"):
            if text.lower() in KEY_ECHO:
                continue
            for mine in tavrel:
                if overlaps(text, mine):
                    fail("%s: spoken by Orca and Tavrel: %r / %r" % (self.name, text, mine))

    def check_no_foreign_cancel(self):
        for who, kind, text in self.events():
            if kind == "cancel" and text != "CANCEL SELF":
                fail("%s: %s sent %s" % (self.name, who, text))


def press(*keys, pause=1.5):
    """Each key as a person types it: modifiers held a moment before the key (the screen reader
    looks at every key before the program gets it)."""
    for key in keys:
        *modifiers, last = key.split("+")
        for m in modifiers:
            subprocess.run(["xdotool", "keydown", m], check=True)
            time.sleep(0.2)
        subprocess.run(["xdotool", "key", last], check=True)
        time.sleep(0.2)
        for m in reversed(modifiers):
            subprocess.run(["xdotool", "keyup", m], check=True)
    time.sleep(pause)


def activate(name):
    def found():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
        return out.stdout.split()
    window = wait_for("a window named " + name, found, 40)[-1]
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    time.sleep(1)


def main_road(log):
    activate("^Tavrel$")
    press("4")  # the inbox

    step = Step(log, "Tab into the list")
    press("Tab")
    step.wait_said("tavrel", ("会議の件", "かいぎのけん"))
    step.check_once()

    step = Step(log, "Up to the next row")
    press("Up")
    step.wait_said("tavrel", ("出張報告", "しゅっちょうほうこく"))
    step.check_once()

    step = Step(log, "Enter opens the viewer")
    press("Return", pause=3)
    step.wait_said("tavrel", ("報告書を送ります", "ほうこくしょをおくります"))
    step.check_once()
    step.check_no_foreign_cancel()

    step = Step(log, "Escape closes the viewer")
    press("Escape", pause=3)
    step.wait_said("tavrel", ("出張報告", "しゅっちょうほうこく"))
    # The row announced after the window closed is not cut off by anybody.
    after = step.events()
    spoken = [i for i, (who, kind, t) in enumerate(after)
              if "tavrel" in who and kind == "speak" and ("出張報告" in t or "しゅっちょうほうこく" in t)]
    if any(kind == "cancel" and ("tavrel" in who or t != "CANCEL SELF") for who, kind, t in after[spoken[-1] + 1:]):
        fail("the row announced after the viewer closed was cancelled: %r" % after[spoken[-1]:])
    step.check_once()

    press("shift+Tab")  # the accounts and boxes, whose menu holds the options
    step = Step(log, "the options dialog")
    press("alt+m", pause=1)
    press("o", pause=3)
    press("Tab")
    press("Tab")
    step.check_once()
    step = Step(log, "the options dialog closes")
    press("Escape", pause=1)
    step.wait_said("tavrel", ("受信ボックス", "じゅしんボックス"))  # the focused box is named again
    step.check_once()

    step = Step(log, "Tab back into the list")
    press("Tab", pause=1)
    step.wait_said("tavrel", ("出張報告", "しゅっちょうほうこく"))
    press("Down")
    press("Up")  # the row is selected as well as focused
    step = Step(log, "Ctrl+R opens the compose window")
    press("ctrl+r", pause=1)
    step.wait_said("tavrel", ("返信", "へんしん"))
    time.sleep(2)
    step.check_once()
    press("x")
    step = Step(log, "Escape asks how to end")
    press("Escape", pause=3)
    step.wait_said("tavrel", ("作成した内容は", "さくせいしたないようは"))
    time.sleep(1)
    after = step.events()
    asked = [i for i, (who, kind, t) in enumerate(after)
             if "tavrel" in who and ("作成した内容は" in t or "さくせいしたないようは" in t)][-1]
    if any(kind == "cancel" for who, kind, t in after[asked + 1:]):
        fail("the exit question was cut off: %r" % after[asked:])
    step.check_once()
    step.check_no_foreign_cancel()
    step = Step(log, "Escape leaves the question without a choice")
    press("Escape", pause=2)
    step.check_once()


# Orca's own launcher, run without its search for other Orcas of the user: `orca` refuses to start
# beside the user's Orca, and `--replace` kills every Orca of the user on the machine. This one keeps
# its own process name (python3), so neither a later `orca --replace` of the user's nor the user's
# next plain start counts it.
PRIVATE_ORCA = """
import sys
launcher = {"__name__": "tavrel_check_orca", "__file__": "/usr/bin/orca"}
with open("/usr/bin/orca", encoding="utf-8") as source:
    exec(compile(source.read(), "/usr/bin/orca", "exec"), launcher)
launcher["otherOrcas"] = lambda: []
launcher["cleanup"] = lambda sigval: None
launcher["setProcessName"] = lambda name: None
sys.argv[0] = "orca"
sys.exit(launcher["main"]())
"""


def start_sentinel(root, start):
    """A process named orca, as the user's screen reader is: it must outlive the check."""
    named = os.path.join(root, "orca")
    shutil.copy(shutil.which("sleep"), named)
    return start([named, "600"])


def main():
    if not all(shutil.which(p) for p in ("orca", "xdotool", "openbox")):
        print("SKIP: Orca, xdotool or openbox is not installed")
        return SKIP
    host, product = (os.path.abspath(a) for a in sys.argv[1:3])
    keep = "--keep" in sys.argv
    root = tempfile.mkdtemp(prefix="tavrel-sr-")
    children = []

    def start(args, **kw):
        child = subprocess.Popen(args, start_new_session=True, **kw)
        children.append(child)
        return child

    try:
        for sub in ("config", "data", "runtime", "speechd/conf", "speechd/log"):
            os.makedirs(os.path.join(root, sub), mode=0o700)
        runtime = os.path.join(root, "runtime")

        # The display and the session bus (which starts the accessibility bus on demand).
        read_fd, write_fd = os.pipe()
        start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
              pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        display = os.read(read_fd, 64).decode().strip()
        if not display:
            fail("Xvfb did not start")
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            fail("no session bus")

        env = dict(os.environ)
        for name in ("TAVREL_SPEECH_MODULE", "TAVREL_MAILLIST_MODULE", "TAVREL_COMPOSE_MODULE", "SPEECHD_ADDRESS"):
            env.pop(name, None)
        env.update({
            "DISPLAY": ":" + display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "HOME": root,
            "LANG": "C.UTF-8",
            "GTK_MODULES": "gail:atk-bridge",
            "NO_AT_BRIDGE": "0",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "ASAN_OPTIONS": "detect_leaks=0",
        })

        # The window manager first, as on a desktop: a window mapped while one starts may stay unmapped.
        start(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: subprocess.run(
            ["xdotool", "get_num_desktops"], env=env, capture_output=True).returncode == 0, 20)

        # A private speech server that logs every message (dummy voice, no sound device needed).
        conf = os.path.join(root, "speechd", "conf")
        logdir = os.path.join(root, "speechd", "log")
        for name in os.listdir("/etc/speech-dispatcher"):
            source = os.path.join("/etc/speech-dispatcher", name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(conf, name))
        with open(os.path.join(conf, "speechd.conf"), "w", encoding="utf-8") as c:
            c.write('LogLevel 5\nLogDir "%s"\nTimeout 600\nAudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                    'AddModule "dummy" "sd_dummy" "dummy.conf"\nDefaultModule dummy\nDefaultLanguage "ja"\n'
                    % logdir)
        start(["speech-dispatcher", "-s", "-t", "600", "-C", conf, "-c", "unix_socket", "-l", "5", "-L", logdir],
              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = os.path.join(runtime, "speech-dispatcher", "speechd.sock")
        wait_for("the speech server", lambda: os.path.exists(socket), 20)
        log = SpeechLog(os.path.join(logdir, "speech-dispatcher.log"))

        # Orca first, as a user has it, then Tavrel.
        orca_log = open(os.path.join(root, "orca.log"), "w")
        DIAGNOSTICS.extend([os.path.join(root, "orca.log"), os.path.join(root, "tavrel.log")])
        sentinel = start_sentinel(root, start)
        start([sys.executable, "-c", PRIVATE_ORCA, "--debug-file=" + os.path.join(root, "orca-debug.txt")],
              env=env, stdout=orca_log, stderr=subprocess.STDOUT)
        wait_for("Orca on the speech server", lambda: any("orca" in who for who, _, _ in log.events()), 60)

        os.environ["DISPLAY"] = env["DISPLAY"]
        program_env = dict(env, TAVREL_PRODUCT_DIR=product)
        program = start([host], env=program_env, stdout=open(os.path.join(root, "tavrel.log"), "w"),
                        stderr=subprocess.STDOUT)
        wait_for("Tavrel on the speech server", lambda: any("tavrel" in who for who, _, _ in log.events()), 30)
        scripts = os.path.join(root, "data", "orca", "orca-scripts")
        wait_for("Tavrel's Orca script installed", lambda: os.path.exists(os.path.join(scripts, "Tavrel.py")), 10)

        if not keep:
            main_road(log)
            if sentinel.poll() is not None:
                fail("the check ended a process named orca that it did not start as its screen reader")
            for who, kind, text in log.events():
                print("%-24s %-6s %s" % (who, kind, text))
            print("PASS")
        else:
            print("kept running: DISPLAY=:%s root=%s; Ctrl+C ends" % (display, root), flush=True)
            while program.poll() is None:
                time.sleep(1)
        return 0
    finally:
        for child in reversed(children):
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for child in children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
        if not keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tavrel beside the screen reader, as a user in ja_JP.UTF-8 has them: Orca and Tavrel on one private
speech-dispatcher (espeak-ng playing into a private PulseAudio's null sink, so that every message
takes its real time), which logs every message with the client that sent it and its begin, end and
cancel events. The road is driven by keys: a first start (the welcome heard once), then with an
account: receiving (the result heard whole), the rows, the viewer, Ctrl+R and the reply-to choice,
the compose window's exit question, then a menu, the options dialog and the delete question (each
read by Orca), and the address book's new entry (its result heard whole). "Once" means exactly one client spoke it; silence fails.

Usage: screenreader_check.py <screenreader_host program> <product folder> [--keep]
Skips (exit 77) when Orca, PulseAudio or the Japanese locale's sources are not installed. Every
process it starts is ended; another Orca of the user is never touched."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE = time.monotonic() + 400
SKIP = 77


DIAGNOSTICS = []  # files whose tails are printed when the check fails
LOG = None  # the speech log, printed when the check fails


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
    if LOG:
        print("--- Orca spoke %d messages in all" % len([e for e in LOG.events() if "orca" in e[0] and e[1] == "speak"]))
        print("--- speech, last 40 messages")
        for e in LOG.events()[-40:]:
            print(describe(e))
    raise SystemExit(1)


def wait_for(what, check, seconds):
    end = min(time.monotonic() + seconds, DEADLINE)
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class Message:
    """One SPEAK: its client, text and what became of it."""

    def __init__(self, who, text):
        self.who, self.text = who, text
        self.id = None
        self.begun = self.ended = self.canceled = False

    def whole(self):
        return self.begun and self.ended and not self.canceled


def describe(event):
    who, kind, text, message = event
    state = ""
    if message:
        state = "canceled" if message.canceled else "ended" if message.ended else "begun" if message.begun else "queued"
    return "%-20s %-6s %-8s %s" % (who, kind, state, text)


class SpeechLog:
    """The messages of a speech-dispatcher log (level 5): per connection its client name, every SPEAK
    with its text and events (701 begin, 702 end, 703 canceled, by message id), and every CANCEL."""

    DATA = re.compile(r"speechd:\s+(\d+):DATA:\|(.*)$")
    REPLY = re.compile(r"speechd:\s+(\d+):REPLY:\|(\d{3})-(\d+)$")

    def __init__(self, path):
        self.path = path

    def events(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                lines = log.read().splitlines()
        except OSError:
            return []
        clients, events, speaking, waiting, messages = {}, [], {}, {}, {}
        for line in lines:
            r = self.REPLY.search(line)
            if r:
                fd, code, number = r.group(1), r.group(2), int(r.group(3))
                if code == "225" and fd in waiting:
                    message = waiting.pop(fd)
                    message.id = number
                    messages[number] = message
                elif code in ("701", "702", "703") and number in messages:
                    message = messages[number]
                    message.begun |= code == "701"
                    message.ended |= code == "702"
                    message.canceled |= code == "703"
                continue
            m = self.DATA.search(line)
            if not m:
                continue
            fd, data = m.group(1), m.group(2)
            if fd in speaking:
                if data == ".":
                    text = re.sub(r"<[^>]*>", "", " ".join(speaking.pop(fd)))
                    message = Message(clients.get(fd, "?"), " ".join(text.split()))
                    waiting[fd] = message
                    events.append((message.who, "speak", message.text, message))
                else:
                    speaking[fd].append(data[1:] if data.startswith("..") else data)
                continue
            command = data.upper()
            if command.startswith("SET SELF CLIENT_NAME"):
                clients[fd] = data.split(None, 3)[3].strip('"').lower()
            elif command == "SPEAK":
                speaking[fd] = []
            elif command.startswith("CANCEL"):
                events.append((clients.get(fd, "?"), "cancel", command, None))
        return events


# Orca's own words for keys it echoes; they are Orca's, not a second reading of Tavrel's text.
KEY_ECHO = {"return", "escape", "tab", "left tab", "down", "up", "alt", "control", "shift", "space"}


def overlaps(a, b):
    a, b = "".join(a.split()), "".join(b.split())
    return len(a) >= 2 and len(b) >= 2 and (a in b or b in a)


def needles_of(needle):
    """The text, or the text and its reading (Tavrel hands a synthesizer without a Japanese
    dictionary the readings of kanji)."""
    return needle if isinstance(needle, tuple) else (needle,)


class Step:
    """The speech of one key's answer: what each client said after the key."""

    def __init__(self, log, name):
        self.log, self.name, self.start = log, name, len(log.events())

    def events(self):
        return self.log.events()[self.start:]

    def messages(self, needle, client=""):
        needles = needles_of(needle)
        return [m for who, kind, t, m in self.events()
                if kind == "speak" and client in who and any(n in t for n in needles)]

    def said(self, client):
        return [t for who, kind, t, m in self.events() if kind == "speak" and client in who and t]

    def wait_said(self, client, needle, seconds=10):
        return wait_for("%s: %s says %r" % (self.name, client, needles_of(needle)),
                        lambda: self.messages(needle, client), seconds)

    def orca_reads(self, needle, seconds=20):
        """Orca presents this step's words (its key echo of the letters typed never counts)."""
        return self.wait_said("orca", needle, seconds)

    def heard_whole_once(self, client, needle, seconds=20):
        """Exactly one client spoke the text, in one message, and it played to its end."""
        self.wait_said(client, needle, seconds)
        wait_for("%s: the message %r ends" % (self.name, needles_of(needle)),
                 lambda: all(m.ended or m.canceled for m in self.messages(needle)), seconds)
        found = self.messages(needle)
        speakers = sorted({m.who for m in found})
        if len(found) != 1:
            fail("%s: %r spoken %d times (by %s)" % (self.name, needles_of(needle)[0], len(found), speakers))
        if found[0].who.find(client) < 0:
            fail("%s: %r spoken by %s" % (self.name, needles_of(needle)[0], found[0].who))
        if not found[0].whole():
            fail("%s: %r was cut off" % (self.name, needles_of(needle)[0]))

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
        for who, kind, text, _ in self.events():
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


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "60", text], check=True)
    time.sleep(0.5)


def activate(name):
    def found():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
        return out.stdout.split()
    window = wait_for("a window named " + name, found, 40)[-1]
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    time.sleep(1)


RECEIVED = ("件のメールを受信しました", "けんのメールをじゅしんしました", "けんのめーるをじゅしんしました")
ROWS = {"会議": ("会議の件", "かいぎのけん"), "出張": ("出張報告", "しゅっちょうほうこく")}


def first_start(step):
    """The welcome of a first start, spoken by Tavrel alone, whole; Enter closes its message box."""
    activate("^Tavrel$")
    step.heard_whole_once("tavrel", ("お買い上げ", "おかいあげ"), seconds=40)
    step.check_once()
    press("Return")


def answer(log, name, keys, needle, pause=1.5, whole=False, seconds=20):
    """Types the keys and waits for Tavrel's answer (heard whole, when asked); nothing of it is spoken
    by Orca as well."""
    step = Step(log, name)
    press(*keys, pause=pause)
    if whole:
        step.heard_whole_once("tavrel", needle, seconds=seconds)
    else:
        step.wait_said("tavrel", needle, seconds)
    step.check_once()
    return step


def main_road(log):
    activate("^Tavrel$")
    # Heard whole and once, by Tavrel alone: the box list's focus announcement waits for it.
    step = Step(log, "F5 receives")
    press("F5", pause=1)
    step.heard_whole_once("tavrel", RECEIVED, seconds=40)
    step.check_once()

    press("4")  # the inbox
    answer(log, "Tab into the list", ["Tab"], ROWS["会議"])
    answer(log, "Up to the next row", ["Up"], ROWS["出張"])
    answer(log, "Enter opens the viewer", ["Return"], ("報告書を送ります", "ほうこくしょをおくります"), pause=1,
           whole=True).check_no_foreign_cancel()
    answer(log, "Escape closes the viewer", ["Escape"], ROWS["出張"], pause=3, whole=True)
    answer(log, "Ctrl+R asks whom to reply to", ["ctrl+r"], ("返信先の選択", "へんしんさきのせんたく"), pause=2)
    answer(log, "Enter replies to the sender", ["Return"], ("本文", "ほんぶん"), pause=3)  # the compose body
    press("x")
    answer(log, "Escape asks how to end", ["Escape"], ("作成した内容は", "さくせいしたないようは"), pause=1,
           whole=True).check_no_foreign_cancel()
    answer(log, "the discard choice", ["Down", "Down", "Down"], ("破棄", "はき"), pause=1)
    answer(log, "the compose window closes", ["Return"], ROWS["出張"], pause=3)

    # What Tavrel does not speak is Orca's: a menu, the options dialog and the delete question. Each
    # is waited for by its words, each key's end by what it leads to; a key echo never counts.
    step = Step(log, "a menu")
    press("alt+m", pause=2)  # the list's mail menu
    step.orca_reads(("参照する", "さんしょうする"))
    step.check_once()
    answer(log, "the menu closes", ["Escape", "Escape"], ROWS["出張"], pause=2)

    # The accounts and boxes, whose menu holds the options.
    answer(log, "Shift+Tab to the boxes", ["shift+Tab"], ("ボックス選択", "ボックスせんたく"))
    step = Step(log, "the options dialog")
    press("alt+m", pause=0)
    step.orca_reads(("メールアドレスの設定", "めーるあどれすのせってい"))
    press("o", pause=2)
    step.orca_reads(("オプションの設定", "おぷしょんのせってい"))
    step.check_once()
    step = Step(log, "Tab in the options dialog")
    press("Tab", pause=2)
    step.orca_reads(("日本語入力", "にほんごにゅうりょく"))
    step.check_once()
    answer(log, "the options dialog closes", ["Escape"], ("受信ボックス", "じゅしんボックス"), pause=2)

    answer(log, "Tab back into the list", ["Tab"], ROWS["出張"], pause=2)
    step = Step(log, "the delete question")
    press("Delete", pause=2)
    step.orca_reads(("削除", "さくじょ"))
    step.check_once()
    answer(log, "Escape keeps the mail", ["Escape"], ROWS["出張"], pause=2)

    # The address book: F2 opens it, F2 again its entry form; the last field's Enter asks to add.
    answer(log, "F2 opens the address book", ["F2"], ("アドレス", "アドレス"), pause=3)
    answer(log, "F2 adds an entry", ["F2"], ("追加入力", "ついかにゅうりょく"), pause=2)
    type_text("suzuki")  # the reading (typed kana may lose characters under load)
    press("Return")
    type_text("suzuki")
    press("Tab")
    type_text("suzuki@example.jp")
    press("Return", "Return", "Return", pause=1)
    step = Step(log, "the last field's Enter asks to add")
    press("Return", pause=2)
    step.orca_reads(("追加しますか", "ついかしますか"))
    step.check_once()
    # The result is heard whole and once, by Tavrel alone (Orca leaves the notification to Tavrel's
    # voice), and the new entry is announced in the list after it.
    step = Step(log, "Yes adds the entry")
    press("Return", pause=1)
    step.heard_whole_once("tavrel", ("追加しました", "ついかしました"))
    step.wait_said("tavrel", "suzuki@example.jp")
    time.sleep(2)
    step.heard_whole_once("tavrel", ("追加しました", "ついかしました"))  # and not repeated later
    step.check_once()
    press("Escape", pause=2)  # the address book closes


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


def orca_interpreter():
    """The Python that Orca's launcher names (the one with Orca's modules)."""
    with open("/usr/bin/orca", encoding="utf-8") as launcher:
        first = launcher.readline()
    return first[2:].split()[0] if first.startswith("#!") else "/usr/bin/python3"


def start_sentinel(root, start):
    """A process named orca, as the user's screen reader is: it must outlive the check."""
    named = os.path.join(root, "orca")
    shutil.copy(shutil.which("sleep"), named)
    return start([named, "600"])


def make_locale(root):
    """ja_JP.UTF-8 compiled into a private folder (LOCPATH): the system's locale setup stays as it is."""
    folder = os.path.join(root, "locale")
    os.makedirs(folder)
    made = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", os.path.join(folder, "ja_JP.UTF-8")],
                          capture_output=True, text=True)
    if not os.path.isdir(os.path.join(folder, "ja_JP.UTF-8")):
        fail("localedef could not make ja_JP.UTF-8: " + made.stderr[-400:])
    return folder


def main():
    global LOG
    if not all(shutil.which(p) for p in ("orca", "xdotool", "openbox", "pulseaudio", "localedef")) or \
            not os.path.exists("/usr/share/i18n/locales/ja_JP"):
        print("SKIP: Orca, xdotool, openbox, PulseAudio or the locales package is not installed")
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
        for sub in ("config", "data", "runtime", "speechd/conf", "speechd/modules", "speechd/log"):
            os.makedirs(os.path.join(root, sub), mode=0o700)
        runtime = os.path.join(root, "runtime")
        locales = make_locale(root)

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
        for name in ("TAVREL_SPEECH_MODULE", "TAVREL_MAILLIST_MODULE", "TAVREL_COMPOSE_MODULE", "SPEECHD_ADDRESS",
                     "LC_ALL", "LANGUAGE", "PULSE_RUNTIME_PATH"):
            env.pop(name, None)
        pulse = os.path.join(root, "pulse.sock")
        env.update({
            "DISPLAY": ":" + display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "HOME": root,
            "LANG": "ja_JP.UTF-8",
            "LOCPATH": locales,
            "PULSE_SERVER": "unix:" + pulse,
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

        # A private sound server with a null sink: speech takes its real time without a sound card.
        start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "-L", "module-null-sink sink_name=tvsink", "-L",
               "module-native-protocol-unix socket=%s auth-anonymous=1" % pulse],
              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the sound server", lambda: os.path.exists(pulse), 20)

        # A private speech server with espeak-ng that logs every message and its events.
        conf = os.path.join(root, "speechd", "conf")
        logdir = os.path.join(root, "speechd", "log")
        os.makedirs(os.path.join(conf, "modules"))
        shutil.copy("/etc/speech-dispatcher/modules/espeak-ng.conf", os.path.join(conf, "modules"))
        with open(os.path.join(conf, "speechd.conf"), "w", encoding="utf-8") as c:
            c.write('LogLevel 5\nLogDir "%s"\nTimeout 600\nAudioOutputMethod "pulse"\n'
                    'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\nDefaultModule espeak-ng\n'
                    'LanguageDefaultModule "ja" "espeak-ng"\nDefaultLanguage "ja"\n' % logdir)
        start(["speech-dispatcher", "-s", "-t", "600", "-C", conf, "-c", "unix_socket", "-l", "5", "-L", logdir],
              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = os.path.join(runtime, "speech-dispatcher", "speechd.sock")
        wait_for("the speech server", lambda: os.path.exists(socket), 20)
        log = LOG = SpeechLog(os.path.join(logdir, "speech-dispatcher.log"))

        # Orca first, as a user has it, then Tavrel.
        orca_log = open(os.path.join(root, "orca.log"), "w")
        DIAGNOSTICS.extend([os.path.join(root, n) for n in ("orca.log", "orca-debug.txt", "tavrel.log")])
        sentinel = start_sentinel(root, start)
        start([orca_interpreter(), "-c", PRIVATE_ORCA, "--debug-file=" + os.path.join(root, "orca-debug.txt")],
              env=env, stdout=orca_log, stderr=subprocess.STDOUT)
        wait_for("Orca on the speech server", lambda: any("orca" in e[0] for e in log.events()), 60)

        os.environ["DISPLAY"] = env["DISPLAY"]
        program_env = dict(env, TAVREL_PRODUCT_DIR=product)
        tavrel_log = open(os.path.join(root, "tavrel.log"), "w")
        scripts = os.path.join(root, "data", "orca", "orca-scripts")
        if keep:
            program = start([host], env=program_env, stdout=tavrel_log, stderr=subprocess.STDOUT)
            print("kept running: DISPLAY=:%s root=%s; Ctrl+C ends" % (display, root), flush=True)
            while program.poll() is None:
                time.sleep(1)
            return 0

        welcome = Step(log, "the welcome")
        first = start([host, "first"], env=program_env, stdout=tavrel_log, stderr=subprocess.STDOUT)
        wait_for("Tavrel's Orca script installed", lambda: os.path.exists(os.path.join(scripts, "Tavrel.py")), 30)
        first_start(welcome)
        os.killpg(first.pid, signal.SIGKILL)  # kill -9: its state file stays for the next start to remove
        first.wait()
        program = start([host], env=program_env, stdout=tavrel_log, stderr=subprocess.STDOUT)
        main_road(log)
        if program.poll() is not None:
            fail("Tavrel ended during the road (code %s)" % program.returncode)
        if sentinel.poll() is not None:
            fail("the check ended a process named orca that it did not start as its screen reader")
        stale = os.path.join(runtime, "tavrel-screenreader", str(first.pid))
        if os.path.exists(stale):
            fail("the state file of the killed first start is still there")
        for event in log.events():
            print(describe(event))
        print("PASS")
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

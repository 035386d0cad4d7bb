"""A private desktop for tests that read the screen or the accessibility bus: Xvfb, a session bus
(which starts the accessibility bus on demand) and temporary XDG folders. Tavrel's programs started
with session.env find the product folder and the speech double."""

import contextlib
import os
import shutil
import subprocess
import tempfile


@contextlib.contextmanager
def session(product, speech, screen="1280x1024x24"):
    root = tempfile.mkdtemp(prefix="tavrel-xvfb-")
    children = []
    try:
        for sub in ("config", "data", "runtime"):
            os.makedirs(os.path.join(root, sub), mode=0o700)
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        children.append(xvfb)
        os.close(write_fd)
        display = os.read(read_fd, 64).decode().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        children.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("no session bus")
        env = dict(os.environ)
        env.update({
            "DISPLAY": ":" + display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
            "HOME": root,
            "TAVREL_PRODUCT_DIR": product,
            "TAVREL_SPEECH_MODULE": speech,
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        env.pop("TAVREL_MAILLIST_MODULE", None)
        yield env, children
    finally:
        for child in reversed(children):
            child.kill()
            child.wait()
        shutil.rmtree(root, ignore_errors=True)

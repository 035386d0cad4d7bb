# Tavrel screen reader script, version 2 (installed by Tavrel; a changed copy is kept)
"""Orca's script for Tavrel's programs (tavrel, tvmailwt, docpicker; Orca names scripts after the
programs' application names Tavrel, TvMailWt and docpicker).

Tavrel speaks for itself in its list views, edit views, run windows, speaking controls and the
choices of the dialogs that speak their question; menus, ordinary dialogs, forms and message boxes
are Orca's. Each Tavrel process publishes, in "$XDG_RUNTIME_DIR/tavrel-screenreader/<pid>", one
line "focus=<0|1> voice=<0|1> start=<ticks>": whether the focused control speaks for itself
(derived from the focus at every change), whether Tavrel's own voice reaches the speech server, and
the process's start time. While that voice is heard and the focused control speaks for itself,
this script leaves focus, caret, text, selection and notification events of that process to Tavrel.
A file whose process is gone, or whose pid now belongs to a later process, is ignored. Without
Tavrel's voice Orca presents everything, including Tavrel's notifications of results.
"""

import os

import orca.debug as debug
import orca.orca as orca
import pyatspi

from orca.scripts.toolkits.Qt import Script as QtScript

_STATE_FOLDER = "tavrel-screenreader"


def _startTime(pid):
    """The process's start time (field 22 of /proc/<pid>/stat), None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            fields = stat.read(4096).rpartition(")")[2].split()
        return int(fields[19])
    except (OSError, ValueError, IndexError):
        return None


def _readState(pid):
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if not runtime or not pid:
        return None
    try:
        pid = int(pid)
        with open(os.path.join(runtime, _STATE_FOLDER, str(pid)), encoding="ascii") as stateFile:
            line = stateFile.readline(200)
    except (OSError, ValueError, UnicodeDecodeError):
        return None
    state = {}
    for part in line.split():
        key, _, value = part.partition("=")
        try:
            state[key] = int(value)
        except ValueError:
            return None
    if "start" not in state or state["start"] != _startTime(pid):
        return None  # left by a process that is gone, or its pid was taken by a later one
    return state


def _processOf(obj):
    try:
        return obj.getApplication().get_process_id()
    except Exception:
        return None


def _ownVoice(obj):
    state = _readState(_processOf(obj))
    return bool(state) and state.get("voice") == 1


def _speaksForItself(obj):
    state = _readState(_processOf(obj))
    if not state or state.get("voice") != 1:
        return False
    return state.get("focus") == 1


def _leave(what, obj):
    debug.println(debug.LEVEL_INFO, "TAVREL: %s left to Tavrel: %s" % (what, obj), True)


class Script(QtScript):

    def locusOfFocusChanged(self, event, oldLocusOfFocus, newLocusOfFocus):
        if newLocusOfFocus is not None and _speaksForItself(newLocusOfFocus):
            _leave("focus", newLocusOfFocus)
            return
        super().locusOfFocusChanged(event, oldLocusOfFocus, newLocusOfFocus)

    def onWindowActivated(self, event):
        if _speaksForItself(event.source):
            _leave("window", event.source)
            orca.setLocusOfFocus(event, event.source, notifyScript=False)
            return
        super().onWindowActivated(event)

    def _quietEvent(self, name, event):
        if _speaksForItself(event.source):
            _leave(name, event.source)
            return True
        return False

    def onCaretMoved(self, event):
        if not self._quietEvent("caret", event):
            super().onCaretMoved(event)

    def onTextInserted(self, event):
        if not self._quietEvent("text", event):
            super().onTextInserted(event)

    def onTextDeleted(self, event):
        if not self._quietEvent("text", event):
            super().onTextDeleted(event)

    def onTextSelectionChanged(self, event):
        if not self._quietEvent("selection", event):
            super().onTextSelectionChanged(event)

    def onSelectionChanged(self, event):
        if not self._quietEvent("selection", event):
            super().onSelectionChanged(event)

    def onSelectedChanged(self, event):
        if not self._quietEvent("selection", event):
            super().onSelectedChanged(event)

    def onActiveDescendantChanged(self, event):
        if not self._quietEvent("descendant", event):
            super().onActiveDescendantChanged(event)

    def onNameChanged(self, event):
        if not self._quietEvent("name", event):
            super().onNameChanged(event)

    def onValueChanged(self, event):
        if not self._quietEvent("value", event):
            super().onValueChanged(event)

    def onShowingChanged(self, event):
        # Tavrel speaks its results itself; its notifications are for Orca alone.
        try:
            notification = event.source.getRole() == pyatspi.ROLE_NOTIFICATION
        except Exception:
            notification = False
        if notification and _ownVoice(event.source):
            _leave("notification", event.source)
            return
        super().onShowingChanged(event)

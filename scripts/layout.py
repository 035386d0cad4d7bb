#!/usr/bin/env python3
"""The layering of Tavrel's folders: one table, the README's "Layout" table made from it, and the check.

    layout.py check [ROOT]    checks the tree at ROOT (default: this repository); prints every
                              offence and exits 1 when there is one
    layout.py readme [ROOT]   writes the table into ROOT/README.md

The check:
  - every folder holding C++ sources is covered by a row of the table;
  - every #include ("…", <…> and ../ alike) that resolves to a file of the tree names a file of a
    folder the including folder may include (the longest row prefix decides for both);
  - a "…" include that resolves nowhere is an offence (only generated headers made from a .in file are
    known);
  - the window-free targets' sources, and every file of the tree they include, directly or not, include
    Qt Core and Qt Network headers only;
  - the window-free targets reach no Qt Gui, Widgets or PrintSupport through what they link
    (target_link_libraries and module LIBS of the CMakeLists.txt files, followed transitively);
  - README.md holds the table as this script writes it.
"""

import os
import re
import subprocess
import sys

# Named groups of folders (ending in "/") and single files, used in the allow-lists below.
GROUPS = {
    "platform core": ["platform/archive/", "platform/codepage/", "platform/dao/", "platform/inetpost/",
                      "platform/os/", "platform/profile/", "platform/registry/", "platform/ui/Contrast.h",
                      "platform/ui/MessageIds.h", "platform/ui/QtText.h"],
    "shared core": ["shared/AddressList.h", "shared/ComposeProtocol.h", "shared/IniProfile.h", "shared/SpokenDate.h",
                    "shared/SpokenWords.h"],
    "text model": ["editor/CodeConv.h", "editor/SjisJis.h", "editor/SjisText.h", "editor/VelByteBuffer.h",
                   "editor/VelParaText.h", "editor/VelParaList.h", "editor/VelLineList.h", "editor/VelEditDoc.h",
                   "editor/VelUndoMgr.h", "editor/VelRegex.h"],
}
ABOVE_MAIN = ["platform/", "shared/", "editor/", "engine/", "pmx/", "pmxform/"]
EVERYTHING = "*"
WINDOW_FREE_QT = ["QtCore", "QtNetwork"]

# (rows, targets, may include beside itself, Qt modules allowed (None: any), why it may include what
# its place in the list would not give it). A row is a folder (ending in "/"), a single file or a group;
# a file belongs to the longest row that holds it, and a row may always include itself and what lies
# below it.
TABLE = [
    (["platform/"], "`libtvplatform.so`: windows, fonts, input method, keys, printing, sound, dial-up; "
     "`tvreading`: readings of Japanese text from MeCab, for the IME bridge and the speech modules; the "
     "speech modules `vxspusr.so`, `zoruusr.so`", [], None, ""),
    (["platform core"], "`libtvplatformcore.so`: code page, SQLite data access and its call wrappers, mail "
     "protocols, files, profiles, registry", [], WINDOW_FREE_QT, ""),
    (["shared/"], "`tvshared`: speech binding, settings, dialog base, message box, keyboard operation, "
     "speaking controls", ["platform/"], None, ""),
    (["shared core"], "`tvsharedcore`: address lists, the compose hand-over, INI files, spoken dates",
     ["platform core"], WINDOW_FREE_QT, ""),
    (["editor/"], "`tveditctl`: the speaking editor control and its dialogs", ["platform/", "shared/"], None, ""),
    (["text model"], "`tveditor`: the text model, code conversion, regex", ["platform core"], WINDOW_FREE_QT, ""),
    (["engine/archive/"], "`tvarchive`: the archive stream of attachment and recent lists", ["platform core"],
     WINDOW_FREE_QT, ""),
    (["engine/api/"], "header only: the engine module's entry points, events and notifications",
     ["platform core"], WINDOW_FREE_QT, ""),
    (["engine/core/"], "`tvenginecore`: store, accounts, receive, send and compaction runs as tasks",
     ["platform core", "engine/archive/"], WINDOW_FREE_QT, ""),
    (["engine/ui/"], "`tvengine`: the engine's windows and the commands that open them",
     ["platform/", "shared/", "engine/api/", "engine/archive/", "engine/core/"], None, ""),
    (["engine/pvqs/"], "`PVQS.so`, the engine module behind `PVQS_Event`",
     ["platform/", "shared/", "engine/"], None, ""),
    (["pmx/", "pmxform/"], "`tvpmx`, `tvpmxform`: the plug-in framework (frames, title bar, splitter, list, "
     "edit and form views, the reading aids of mail editors, adding an address to the book)",
     ["platform/", "shared/", "editor/", "engine/archive/", "pmx/"], None, ""),
    (["main/"], "`tavrel` and its libraries", ABOVE_MAIN, None, ""),
    (["mllist/core/"], "`tvmllistcore`: rows, spoken texts, the compose hand-over, attachment files",
     ["platform core", "shared core", "text model", "engine/api/", "engine/core/", "shared/PmxSettings.h"],
     WINDOW_FREE_QT, "`shared/PmxSettings.h`: the stored option records (`PmxContOption`), declared without window types"),
    (["mllist/"], "`tvmllist`, `TvMlList.so`", ABOVE_MAIN, None, ""),
    (["mlwrite/core/"], "`tvmlwritecore`: request fields, address rows, the hand-over to the engine, "
     "signatures, date texts", ["platform core", "shared core", "engine/api/", "engine/core/"], WINDOW_FREE_QT, ""),
    (["mlwrite/"], "`tvmlwrite`, `TvMlWrit.so`", ABOVE_MAIN, None, ""),
    (["adlist/"], "`tvadlist`, `tvadlistui`, `TvAdList.so`", ["platform/", "shared/", "editor/", "pmx/", "pmxform/"],
     None, "`pmxform/`: the entry form is a form view"),
    (["adlist/tools/"], "the seed tool of the address book file", ["platform/", "shared/", "adlist/"], None,
     "builds the seed file with the address book's own code"),
    (["shlist/"], "`tvshlist`, `TvShList.so`",
     ["platform/", "shared/", "editor/", "pmx/", "adlist/AddressDatabase.h", "adlist/AddressNames.h"], None,
     "`adlist/`: the shortcut book reads the address book's entries and names through `tvadlist`"),
    (["mailwt/", "manual/", "imectl/", "instext/"], "`tvmailwt`, `docpicker`, `TVIMECTL.so`, `QrwInst.so`",
     ABOVE_MAIN, None, ""),
    (["tests/", "bench/"], "tests (CTest) and benchmarks", [EVERYTHING], None, ""),
]

# Targets without window code: their sources' includes and their links reach no Qt Gui or Widgets.
WINDOW_FREE_TARGETS = ["tvplatformcore", "tvarchive", "tvenginecore", "tveditor", "tvsharedcore",
                       "tvmllistcore", "tvmlwritecore"]
WINDOW_LINKS = {"Qt6::Gui", "Qt6::Widgets", "Qt6::PrintSupport", "Qt6::OpenGL", "Qt6::OpenGLWidgets"}

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".c", ".cc")
SKIP_DIRS = {".git", ".ccache"}
README_BEGIN = "<!-- layout table: made by scripts/check-layout.sh --readme from scripts/layout.py -->"
README_END = "<!-- end of the layout table -->"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def paths_of(name):
    return GROUPS.get(name, [name])


def holds(path, prefix):
    return path == prefix or (prefix.endswith("/") and path.startswith(prefix))


def row_of(path):
    """The index of the table entry whose row holds a repository path (the longest row), or None."""
    best, length = None, -1
    for index, (rows, *_) in enumerate(TABLE):
        for row in rows:
            for prefix in paths_of(row):
                if holds(path, prefix) and len(prefix) > length:
                    best, length = index, len(prefix)
    return best


def allowed(index, path, target_index, target_path):
    if index == target_index:
        return True
    rows, _, may, _, _ = TABLE[index]
    if any(holds(target_path, p) and p.endswith("/") and holds(path, p) for row in rows for p in paths_of(row)):
        return True  # below the including row
    return any(m == EVERYTHING or any(holds(target_path, p) for p in paths_of(m)) for m in may)


def readme_table():
    def names(items):
        return ", ".join(f"`{i}`" if i not in GROUPS else i for i in items)

    lines = ["| folder | targets | may include | Qt | why |", "|---|---|---|---|---|"]
    for rows, targets, may, qt, why in TABLE:
        may_text = "everything" if may == [EVERYTHING] else names(may) or "the system only"
        lines.append(f"| {names(rows)} | {targets} | {may_text} | {'any' if qt is None else ', '.join(qt)} | {why} |")
    lines += ["", "| group | folders and files |", "|---|---|"]
    lines += [f"| {name} | {names(paths)} |" for name, paths in GROUPS.items()]
    return "\n".join(lines)


def is_build_dir(root, rel):
    return os.path.exists(os.path.join(root, rel, "CMakeCache.txt"))


def source_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        rel = "" if rel == "." else rel + "/"
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not is_build_dir(root, rel + d))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield rel + name


def qt_modules(qt_include):
    """Header name -> Qt module, for the class headers (<QWidget>) and the module headers (<QtWidgets>)."""
    modules = {}
    if os.path.isdir(qt_include):
        for module in sorted(os.listdir(qt_include)):
            modules.setdefault(module, module)
            folder = os.path.join(qt_include, module)
            if os.path.isdir(folder):
                for name in os.listdir(folder):
                    modules.setdefault(name, module)
    return modules


class Checker:
    def __init__(self, root):
        self.root = root
        self.offences = []
        qt_include = os.environ.get("QT_INCLUDE")
        if not qt_include:
            try:
                qt_include = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"], capture_output=True,
                                            text=True, check=True).stdout.strip()
            except (OSError, subprocess.CalledProcessError):
                qt_include = "/usr/include/x86_64-linux-gnu/qt6"
        self.qt = qt_modules(qt_include)
        if "QWidget" not in self.qt:
            self.offences.append(f"no Qt headers at {qt_include} (set QT_INCLUDE)")
        self.includes = {}

    def fail(self, text):
        self.offences.append(text)

    def exists(self, rel):
        return os.path.isfile(os.path.join(self.root, rel))

    def resolve(self, path, kind, name):
        """(tree path or None, Qt module or None, unresolved)."""
        if name.startswith("Qt") and "/" in name and name.split("/")[0] in self.qt:
            return None, name.split("/")[0], False
        here = os.path.dirname(path)
        candidates = ([os.path.normpath(os.path.join(here, name))] if kind == '"' or name.startswith(".") else [])
        candidates.append(os.path.normpath(name))
        for c in candidates:
            if c.startswith(".."):
                continue
            if self.exists(c):
                return c, None, False
            if self.exists(c + ".in"):
                return c + ".in", None, False
        if kind == "<" and "/" not in name and name in self.qt:
            return None, self.qt[name], False
        return None, None, kind == '"'

    def file_includes(self, path):
        if path not in self.includes:
            found = []
            with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        found.append((number, m.group(1), m.group(2)) + self.resolve(path, m.group(1), m.group(2)))
            self.includes[path] = found
        return self.includes[path]

    def check_includes(self, files):
        unknown_folders = set()
        for path in files:
            row = row_of(path)
            if row is None:
                unknown_folders.add(os.path.dirname(path) + "/")
                continue
            qt_allowed = TABLE[row][3]
            row_name = ", ".join(TABLE[row][0])
            for number, kind, name, target, module, unresolved in self.file_includes(path):
                where = f"{path}:{number}: {kind}{name}{'>' if kind == '<' else kind}"
                if unresolved:
                    self.fail(f"{where}: names no file of the tree")
                elif target is not None:
                    target_row = row_of(target)
                    if target_row is None:
                        self.fail(f"{where}: includes a folder the layout table does not name")
                    elif not allowed(row, path, target_row, target):
                        self.fail(f"{where}: {row_name} may not include {target}")
                elif module is not None and qt_allowed is not None and module not in qt_allowed:
                    self.fail(f"{where}: {row_name} is window-free and may use {', '.join(qt_allowed)} only")
        for folder in sorted(unknown_folders):
            self.fail(f"{folder}: a folder the layout table does not name")

    def cmake_targets(self):
        """target -> (folder, sources), and target -> linked names, from every CMakeLists.txt of the tree."""
        sources, links = {}, {}
        for folder, dirs, files in os.walk(self.root):
            rel = os.path.relpath(folder, self.root)
            rel = "" if rel == "." else rel + "/"
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not is_build_dir(self.root, rel + d)]
            if "CMakeLists.txt" not in files:
                continue
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                text = re.sub(r"#[^\n]*", "", f.read())
            for command, body in re.findall(r"(\w+)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)", text):
                words = body.split()
                if not words:
                    continue
                name, rest = words[0], words[1:]
                if command in ("tavrel_static_library", "add_library", "tavrel_program", "tavrel_test"):
                    sources[name] = (rel, [w for w in rest if w.endswith(SOURCE_SUFFIXES)])
                elif command == "tavrel_module":
                    part, srcs, libs = None, [], []
                    for w in rest:
                        if w in ("SOURCES", "EXPORTS", "LIBS"):
                            part = w
                        elif part == "SOURCES":
                            srcs.append(w)
                        elif part == "LIBS":
                            libs.append(w)
                    sources[name] = (rel, srcs)
                    links.setdefault(name, []).extend(libs)
                elif command == "target_link_libraries":
                    links.setdefault(name, []).extend(
                        w for w in rest if w not in ("PUBLIC", "PRIVATE", "INTERFACE"))
        return sources, links

    def check_window_free(self):
        sources, links = self.cmake_targets()
        for target in WINDOW_FREE_TARGETS:
            if target not in sources:
                self.fail(f"{target}: a window-free target no CMakeLists.txt defines")
                continue
            # Links, transitively.
            seen, stack = set(), [target]
            while stack:
                for linked in links.get(stack.pop(), []):
                    if linked not in seen:
                        seen.add(linked)
                        stack.append(linked)
            for window in sorted(seen & WINDOW_LINKS):
                self.fail(f"{target}: window-free but links {window} through "
                          f"{', '.join(sorted(t for t in seen if window in links.get(t, [])))}")
            # Includes, transitively.
            folder, srcs = sources[target]
            stack = [os.path.normpath(folder + s) for s in srcs]
            stack = [s for s in stack if self.exists(s)]
            reached = set(stack)
            while stack:
                path = stack.pop()
                for number, kind, name, inc, module, _ in self.file_includes(path):
                    if module is not None and module not in WINDOW_FREE_QT:
                        self.fail(f"{path}:{number}: <{name}> is {module}, reached from the window-free {target}")
                    if inc is not None and inc not in reached:
                        reached.add(inc)
                        stack.append(inc)

    def check_readme(self):
        try:
            with open(os.path.join(self.root, "README.md"), encoding="utf-8") as f:
                text = f.read()
        except OSError:
            self.fail("README.md: missing")
            return
        wanted = f"{README_BEGIN}\n{readme_table()}\n{README_END}"
        if wanted not in text:
            self.fail("README.md: the layout table is not the one scripts/layout.py makes "
                      "(run scripts/check-layout.sh --readme)")


def write_readme(root):
    path = os.path.join(root, "README.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    begin, end = text.index(README_BEGIN), text.index(README_END) + len(README_END)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:begin] + f"{README_BEGIN}\n{readme_table()}\n{README_END}" + text[end:])


def main(argv):
    command = argv[1] if len(argv) > 1 else "check"
    root = os.path.abspath(argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(__file__), ".."))
    if command == "readme":
        write_readme(root)
        return 0
    if command != "check":
        print(__doc__, file=sys.stderr)
        return 2
    checker = Checker(root)
    checker.check_includes(list(source_files(root)))
    checker.check_window_free()
    checker.check_readme()
    for offence in checker.offences:
        print(f"layout: {offence}", file=sys.stderr)
    return 1 if checker.offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env bash
# Runs scripts/check-layout.sh on a copy of the tree: it must pass as it is and fail on each planted
# violation, each planted alone in a fresh copy.
set -euo pipefail
source=${1:?the source tree}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tracked and new files of the tree (outside a git checkout its sources, scripts and README),
# without build folders.
mkdir "$work/tree"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$source" ls-files -co --exclude-standard -z | (cd "$source" && xargs -0 cp --parents -t "$work/tree")
else
  (cd "$source" && find . -type d \( -name .git -o -exec test -e '{}/CMakeCache.txt' \; \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.in' \
    -o -name 'CMakeLists.txt' -o -path './scripts/*' -o -name README.md \) -print0 |
    xargs -0 cp --parents -t "$work/tree")
fi

failures=0
check() { "$work/tree/scripts/check-layout.sh" "$1" >"$work/out" 2>&1; }

if ! check "$work/tree"; then
  echo "FAIL: the unchanged tree does not pass:"
  cat "$work/out"
  failures=1
fi

# plant NAME FILE LINE [EXTRA]: appends LINE to FILE (made when missing) in a fresh copy, with the file
# EXTRA made too; the check must fail.
plant() {
  local name=$1 file=$2 line=$3 extra=${4:-}
  rm -rf "$work/copy"
  cp -a "$work/tree" "$work/copy"
  if [ -n "$extra" ]; then
    mkdir -p "$(dirname "$work/copy/$extra")"
    : >"$work/copy/$extra"
  fi
  mkdir -p "$(dirname "$work/copy/$file")"
  printf '%s\n' "$line" >>"$work/copy/$file"
  if check "$work/copy"; then
    echo "FAIL: passed with $name ($file: $line)"
    failures=1
  else
    echo "ok: $name: $(head -1 "$work/out")"
  fi
}
# edit NAME FILE SED: edits FILE with the sed expression in a fresh copy; the check must fail.
edit() {
  local name=$1 file=$2 expression=$3
  rm -rf "$work/copy"
  cp -a "$work/tree" "$work/copy"
  sed -i "$expression" "$work/copy/$file"
  if cmp -s "$work/tree/$file" "$work/copy/$file"; then
    echo "FAIL: $name changed nothing in $file"
    failures=1
  elif check "$work/copy"; then
    echo "FAIL: passed with $name ($file)"
    failures=1
  else
    echo "ok: $name: $(head -1 "$work/out")"
  fi
}

plant "an angle include of a window layer" engine/core/Box.cpp '#include <engine/ui/AccountDlg.h>'
plant "a relative include of a window layer" engine/core/Box.cpp '#include "../ui/AccountDlg.h"'
plant "a folder the table does not name" newpart/Part.cpp '#include "platform/os/Paths.h"'
plant "an include of a file outside every row" shared/AddressList.cpp '#include "vendor/table.inc"' vendor/table.inc
plant "an include that names no file" shared/AddressList.cpp '#include "nowhere/Missing.h"'
plant "Qt Gui by module path in a window-free core" mllist/core/ItemSpeech.cpp '#include <QtGui/QColor>'
plant "Qt Widgets by class name in a window-free core" engine/core/Box.cpp '#include <QWidget>'
plant "Qt Widgets in a window-free target outside a window-free row" editor/VelEditDoc.cpp '#include <QWidget>'
plant "the address book including the engine" adlist/AdDialogs.cpp '#include "engine/core/Box.h"'
plant "the mail list including the compose module" mllist/MlListView.cpp '#include "mlwrite/MlWriteUi.h"'
plant "the compose core including the mail list" mlwrite/core/AddressRow.cpp '#include "mllist/core/MailRow.h"'
edit "a window-free core linking window code" mllist/CMakeLists.txt \
  's/target_link_libraries(tvmllistcore PUBLIC/target_link_libraries(tvmllistcore PUBLIC tvshared/'
edit "a README table that is not the script's" README.md 's/| `engine\/ui\/` | `tvengine`/| `engine\/ui\/` | `tvengine2`/'

exit $failures

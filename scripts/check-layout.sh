#!/usr/bin/env bash
# Checks that the folders keep their layering (see "Layout" in README.md):
#   - engine/core/ includes no window code: no engine/ui, engine/pvqs, shared, pmx or window layer of
#     platform/, and no Qt Widgets or Qt Gui header;
#   - adlist/ includes nothing under engine/;
#   - mlwrite/ and mllist/ include nothing of each other.
# Prints every offending include and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

QT_INCLUDE=${QT_INCLUDE:-$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)}
status=0

fail() {
  echo "layout: $1" >&2
  status=1
}

# file:line:text of every #include in the folder's C++ sources.
includes() { grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.cpp' --include='*.h' "$1" || true; }

while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$hit")
  case "$target" in
    engine/core/* | engine/archive/*) ;;
    platform/archive/* | platform/codepage/* | platform/dao/* | platform/inetpost/* | platform/os/* | \
      platform/profile/* | platform/registry/*) ;;
    engine/* | shared/* | pmx/* | platform/* | editor/* | main/* | mllist/* | mlwrite/* | adlist/*)
      fail "$hit: the engine's core includes window code" ;;
    Q*)
      if [ -e "$QT_INCLUDE/QtWidgets/$target" ] || [ -e "$QT_INCLUDE/QtGui/$target" ]; then
        fail "$hit: the engine's core includes Qt Widgets or Qt Gui"
      fi ;;
    QtWidgets/* | QtGui/*) fail "$hit: the engine's core includes Qt Widgets or Qt Gui" ;;
  esac
done < <(includes engine/core)

while IFS= read -r hit; do
  [ -n "$hit" ] && fail "$hit: the address book includes the mail engine"
done < <(includes adlist | grep -E '#[[:space:]]*include[[:space:]]*"engine/' || true)

while IFS= read -r hit; do
  [ -n "$hit" ] && fail "$hit: the compose module includes the mail list"
done < <(includes mlwrite | grep -E '#[[:space:]]*include[[:space:]]*"mllist/' || true)

while IFS= read -r hit; do
  [ -n "$hit" ] && fail "$hit: the mail list includes the compose module"
done < <(includes mllist | grep -E '#[[:space:]]*include[[:space:]]*"mlwrite/' || true)

exit $status

#!/usr/bin/env bash
# Checks C++ sources against the repository's .clang-format without changing them: every tracked
# *.cpp and *.h, or only the files given as arguments (files that are not C++ sources are passed over).
# Lists each file that is not formatted and exits 1 when there is one; `clang-format -i FILE` fixes it.
set -euo pipefail

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

files=()
if [ $# -gt 0 ]; then
  for f in "$@"; do
    case "$f" in
      *.cpp | *.h) [ -f "$f" ] && files+=("$f") ;;
    esac
  done
elif top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel 2>/dev/null); then
  cd "$top"
  while IFS= read -r -d '' f; do
    files+=("$f")
  done < <(git ls-files -z -- '*.cpp' '*.h')
else
  # Not a git checkout (an exported tree): every C++ source outside the build folders.
  cd "$(dirname "$0")/.."
  while IFS= read -r -d '' f; do
    files+=("$f")
  done < <(find . \( -path './build*' -o -path './.git' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

offenders=()
for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    offenders+=("$f")
  fi
done

if [ ${#offenders[@]} -gt 0 ]; then
  echo "Not formatted with .clang-format (${#offenders[@]} of ${#files[@]} files):"
  printf '  %s\n' "${offenders[@]}"
  exit 1
fi
echo "All ${#files[@]} files are formatted."

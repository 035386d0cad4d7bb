#!/usr/bin/env bash
# Checks the layering of the folders against the table in scripts/layout.py (see "Layout" in
# README.md); prints every offence and fails when there is one. With --readme, writes the table into
# README.md instead. An optional folder names another tree to check (the layout test uses copies).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" = "--readme" ]; then
  shift
  exec python3 "$here/layout.py" readme "$@"
fi
exec python3 "$here/layout.py" check "$@"

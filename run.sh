#!/usr/bin/env bash
# Installs what is missing, builds Tavrel and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_TESTS=OFF -DTAVREL_BENCH=OFF >/dev/null
cmake --build build
if [ -x build/product/tavrel ]; then
  exec build/product/tavrel "$@"
fi
echo "Tavrel's main program is not built yet; the product folder build/product holds what is built so far."

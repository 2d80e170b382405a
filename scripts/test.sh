#!/usr/bin/env bash
# Installs what is missing, builds the suite under AddressSanitizer + UBSan and runs every test
# inside a private headless desktop. Extra arguments go to ctest (e.g. -R Coordinator).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset asan
cmake --build --preset asan
# Tools (substitute services) are built above; the tests find them in the build tree.
scripts/headless-desktop.sh -- ctest --preset asan --parallel "$(nproc)" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds the suite under AddressSanitizer + UBSan and runs every test
# inside a private headless desktop, then gives every fuzz target a short run. Extra arguments go
# to ctest (e.g. -R Coordinator).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset asan
cmake --build --preset asan
# Tools (substitute services) are built above; the tests find them in the build tree.
VOXMERE_FCITX5_ADDON_DIR="$PWD/build/asan/src/fcitx5-addon" \
    scripts/headless-desktop.sh -- ctest --preset asan --parallel "$(nproc)" -LE wayland "$@"
# The Wayland tests in three real desktops, one after another, each started once and run as an
# unprivileged user with its own bus, keyring and sound server: sway, KDE Plasma 5.27 (KWin) and
# GNOME 43 (GNOME Shell), the last two with their real portals.
for desktop in sway kde gnome; do
    scripts/headless-wayland.sh --desktop "$desktop" --writable build/asan -- ctest --preset asan -L wayland "$@"
done
# About 20 s per target; a crash or a failed cap assertion fails the run.
scripts/fuzz.sh "${VOXMERE_FUZZ_SECONDS:-20}"
# The release package: lintian without an error or a warning, then (as root, as CI runs) installed
# into a minimal Debian 12 system, run there and purged again.
if [ "$(id -u)" -eq 0 ]; then
    scripts/clean-install-test.sh </dev/null
else
    echo "test: the clean-system install needs root; only the package's lintian check runs" >&2
    scripts/check-package.sh </dev/null
fi

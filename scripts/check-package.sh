#!/usr/bin/env bash
# Builds the release package with CPack and checks it as a Debian maintainer would: lintian on the
# .deb and on its debug-symbols package (voxmere-dbgsym, a .ddeb) must report no error and no warning (the tags we overrule are overridden inside the package,
# each with its reason). Prints the path of the .deb on its last line.
#   scripts/check-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
cmake --preset release >/dev/null
cmake --build --preset release
rm -f build/release/voxmere_*.deb build/release/voxmere-dbgsym_*.ddeb
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls build/release/voxmere_*.deb)
ddeb=$(ls build/release/voxmere-dbgsym_*.ddeb)
# --fail-on warning: an error or a warning fails the check; infos are printed. (lintian says running
# as root is not recommended; in CI it is how the job runs.)
status=0
report=$(lintian --fail-on error,warning --info "$deb" "$ddeb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
if [ "$status" -ne 0 ]; then
    echo "check-package: lintian found errors or warnings in $deb or $ddeb" >&2
    exit 1
fi
echo "$deb"

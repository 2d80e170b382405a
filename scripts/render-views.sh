#!/usr/bin/env bash
# Renders every main-window page and every overlay phase to PNG files for review:
#   scripts/render-views.sh [OUTPUT_FOLDER] [PRESET]
# Builds the render_views program of the given preset (default dev) and runs it inside the
# headless desktop, with Chinese fonts, writing to OUTPUT_FOLDER (default build/<preset>/views).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${2:-dev}
out=${1:-build/$preset/views}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" --target render_views -j2
scripts/headless-desktop.sh -- "build/$preset/tests/ui/render_views" "$out"
echo "views written to $out"

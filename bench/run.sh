#!/usr/bin/env bash
# Builds the bench preset, starts a private headless desktop and runs every benchmark in it, then
# prints one table (metric, figure, floor measured in the same run, ratio, target, met/missed) and
# writes it as JSON to build/bench/bench-results.json (or the path given as the only argument).
# Takes three minutes or so on two cores once the build is done.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build/bench"
out=${1:-$build/bench-results.json}

if [ -z "${_VOXMERE_BENCH_INSIDE:-}" ]; then
    cd "$repo"
    # ccache when it is there: a fresh machine may not have it, and the build must not need it.
    if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
        export CMAKE_CXX_COMPILER_LAUNCHER=ccache
    fi
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j2 --target voxmere bench_asr audio_bench bench_history_figures bench_history_view \
        bench_settings_typing bench_paste bench_dictation_stall voxmere-fcitx5
    export _VOXMERE_BENCH_INSIDE=1
    # fcitx5 with the add-on from this build: the stall benchmark dictates into a field through it.
    export VOXMERE_FCITX5_ADDON_DIR="$build/src/fcitx5-addon"
    exec scripts/headless-desktop.sh -- "$0" "$out"
fi

raw=$(mktemp -d /tmp/voxmere-bench.XXXXXX)
trap 'rm -rf "$raw"' EXIT
step() { echo "bench: $*" >&2; }

step "frames"
"$build/bench/asr/bench_asr" --benchmark_format=json --benchmark_min_time=0.5 >"$raw/asr.json"

step "history store at 10 000 records (load and one update, each beside its floor)"
"$build/bench/history/bench_history_figures" --records 10000 >"$raw/history_figures.json"

step "history page at 10 000 records (open, scrolling to the end and back)"
"$build/bench/ui/bench_history_view" --records 10000 >"$raw/history_view.json"

step "audio start"
"$build/bench/audio/audio_bench" --benchmark_format=json \
    --benchmark_filter='startToFirstConvertedBytes' >"$raw/audio_start.json"

step "capture CPU against parec (30 s, side by side on the same source)"
# Both at once, so both see the same load on the machine.
source=$(pactl get-default-source)
/usr/bin/time -f '%U %S' -o "$raw/parec_time.txt" \
    timeout -s INT 30 parec --device="$source" --raw >/dev/null 2>&1 &
parec_job=$!
/usr/bin/time -f '%U %S' -o "$raw/capture_time.txt" \
    "$build/bench/audio/audio_bench" --benchmark_filter='^captureCpuPerMinute' >/dev/null
wait "$parec_job" || true

step "settings page typing"
"$build/bench/ui/bench_settings_typing" >"$raw/settings.json"

step "transcript to paste"
"$build/bench/insert/bench_paste" >"$raw/paste.json"

step "GUI-thread stall during dictations: fcitx5 answering, fcitx5 hung, clipboard owner hung"
stall="$build/bench/stall/bench_dictation_stall"
"$stall" --case fcitx5 >"$raw/stall_fcitx5.json"
# The hung stand-in must own fcitx5's bus name: it gets a session bus of its own.
dbus-run-session -- "$stall" --case held-fcitx5 >"$raw/stall_held_fcitx5.json"
"$stall" --case silent-clipboard-owner >"$raw/stall_silent_clipboard_owner.json"

step "press to recording, idle wake-ups and memory (voxmere itself)"
python3 "$repo/bench/press/press_to_recording.py" --voxmere "$build/src/main/voxmere" >"$raw/press.json"

step "other audio while recording: pause latency, and the press with the feature on and off (mpv playing)"
python3 "$repo/bench/press/other_audio.py" --voxmere "$build/src/main/voxmere" >"$raw/other_audio.json"

step "start-up, idle memory and wake-ups (voxmere itself, from outside; half a minute idle)"
python3 "$repo/bench/press/footprint.py" --voxmere "$build/src/main/voxmere" >"$raw/footprint.json"

step "what dictations leave behind: idle memory 30 s after one, 10 against 200 in one process (a few minutes)"
python3 "$repo/bench/press/dictation_footprint.py" --voxmere "$build/src/main/voxmere" >"$raw/dictation_footprint.json"

python3 "$repo/bench/report.py" "$raw" "$out"

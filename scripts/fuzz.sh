#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s each):
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET_NAME_FILTER]
# A crash, a sanitizer report or an over-read stops the run with that target's output.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
filter=${2:-}

scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi
cmake --preset fuzz
cmake --build --preset fuzz

status=0
for target in build/fuzz/fuzzers/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "tests/data/fuzz/${name#fuzz_}" ] && seeds=("tests/data/fuzz/${name#fuzz_}")
    echo "== $name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$corpus" "${seeds[@]}"; then
        echo "== $name FAILED"
        status=1
    fi
done
exit $status

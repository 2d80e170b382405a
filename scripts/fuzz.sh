#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (default 60 s each):
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET_NAME_FILTER]
# Every fuzz_* binary is run, starting from its committed seed corpus tests/data/fuzz/<name without
# "fuzz_">; a target without one fails the run. A crash, a sanitizer report, a failed cap assertion
# or an over-long run of one input stops that target and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
filter=${2:-}
# Large enough for inputs that reach the size caps the targets assert (1 MiB bodies, inflate limits).
max_len=$((2 * 1024 * 1024))

started=$SECONDS
scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi
cmake --preset fuzz
# Only the fuzz targets and what they link, not the whole tree.
cmake --build --preset fuzz --target fuzzers
echo "== fuzz build took $((SECONDS - started))s"

# UBSan only prints by default; here its reports fail the target like ASan's do.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
ran=0
for target in build/fuzz/fuzzers/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
    seeds="tests/data/fuzz/${name#fuzz_}"
    if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
        echo "== $name FAILED: no seed corpus in $seeds"
        status=1
        continue
    fi
    # New inputs go to the first folder, in the build tree; the committed seeds stay as they are.
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name for ${seconds}s"
    ran=$((ran + 1))
    if ! "$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" "$seeds"; then
        echo "== $name FAILED"
        status=1
    fi
done
if [ "$ran" -eq 0 ]; then
    echo "== no fuzz targets were run"
    status=1
fi
echo "== fuzz step took $((SECONDS - started))s"
exit $status

#!/usr/bin/env bash
# Runs every fuzz harness of a fuzz build for a while, starting from a freshly generated seed corpus.
#   tools/run_fuzzers.sh BUILD_DIR SECONDS
# BUILD_DIR is configured with -DKV_BUILD_FUZZ=ON and clang. The corpus grows in BUILD_DIR/fuzz/corpus,
# logs go to BUILD_DIR/fuzz/logs and crashing inputs to BUILD_DIR/fuzz/artifacts. Exits non-zero when any
# harness crashes, leaks, runs out of memory or meets a sanitizer report.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
work=$build/fuzz
seeds=$work/seeds

rm -rf "$seeds"
"$build/bin/make_fuzz_corpus" "$seeds"

# The harnesses write every input (and the render harness its impulse) to a scratch file: memory-backed storage keeps that cheap.
if [[ -z ${TMPDIR:-} && -w /dev/shm ]]; then
    export TMPDIR=/dev/shm
fi

status=0
for entry in block_decode:block design_load:design material_load:material design_render:design design_json:json \
    signal_read:signal; do
    harness=fuzz_${entry%%:*}
    seedFolder=$seeds/${entry#*:}
    corpus=$work/corpus/$harness
    artifacts=$work/artifacts/$harness
    log=$work/logs/$harness.log
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    echo "== $harness: ${seconds}s"
    if "$build/bin/$harness" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$seedFolder" >"$log" 2>&1 && ! grep -qE 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:' "$log"; then
        grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$log" || true
    else
        echo "FAILED: $harness (log: $log, inputs: $artifacts)" >&2
        tail -n 30 "$log" >&2
        status=1
    fi
done
exit $status

#!/usr/bin/env python3
"""Speed-ups of the tuned hot loops over their plain references, read from one kv_bench run.

Every benchmark runs several times in random order, and each keeps its best repetition: on a shared machine
the slow repetitions are other programs' doing, and interleaving keeps a drift in machine speed from favouring
either side of a ratio.

    tools/bench_ratios.py [--bench build/bin/kv_bench] [--repetitions 8] [--min-time 0.2]
"""
import argparse
import json
import re
import subprocess
import sys

FILTER = "FindNearestWall|WallTable|AddArrival|RenderBatches|Generate"


def best_runs(bench, repetitions, min_time):
    output = subprocess.run(
        [bench, f"--benchmark_filter={FILTER}", f"--benchmark_repetitions={repetitions}",
         f"--benchmark_min_time={min_time}", "--benchmark_enable_random_interleaving=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    best = {}
    for run in json.loads(output)["benchmarks"]:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        # Rates per second; for whole generations, renders per millisecond.
        rate = run["items_per_second"] if "items_per_second" in run else 1.0 / run["real_time"]
        best[run["run_name"]] = max(best.get(run["run_name"], 0.0), rate)
    return best


def tuned(best, pattern):
    """The fastest instruction-set level of a tuned benchmark (simd:N in its name)."""
    rates = [rate for name, rate in best.items() if re.fullmatch(pattern, name)]
    return max(rates) if rates else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/bin/kv_bench")
    parser.add_argument("--repetitions", type=int, default=8)
    parser.add_argument("--min-time", default="0.2")
    args = parser.parse_args()
    best = best_runs(args.bench, args.repetitions, args.min_time)

    rows = []
    for walls in (10, 50, 150):
        reference = best.get(f"BM_FindNearestWall/walls:{walls}")
        rate = tuned(best, rf"BM_WallTable/walls:{walls}/simd:\d")
        rows.append((f"Nearest wall, {walls} walls", reference, rate))
    for n in (100, 600):
        reference = best.get(f"BM_AddArrival/N:{n}")
        for threads in (1, 2):
            rate = tuned(best, rf"BM_RenderBatches/N:{n}/threads:{threads}/simd:\d/real_time")
            rows.append((f"Arrival, N = {n}, {threads} thread{'s' if threads > 1 else ''}", reference, rate))
    print(f"{'Loop':34} {'reference/s':>14} {'tuned/s':>14} {'ratio':>7}")
    for label, reference, rate in rows:
        if reference and rate:
            print(f"{label:34} {reference:14.4g} {rate:14.4g} {rate / reference:6.2f}x")

    print(f"\n{'Generation (two threads against one)':50} {'1 thread':>9} {'2 threads':>9} {'ratio':>7}")
    for name in sorted(best):
        match = re.fullmatch(r"Generate/(\w+)/threads:1/real_time", name)
        two = best.get(name.replace("threads:1", "threads:2"))
        if match and two:
            one = best[name]
            print(f"{match.group(1):50} {1e0 / one:7.0f}ms {1e0 / two:7.0f}ms {two / one:6.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())

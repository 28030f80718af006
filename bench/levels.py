#!/usr/bin/env python3
"""The level ladder of the codec's operations, as Markdown tables, from codec_bench runs.

Usage: bench/levels.py RUN.json [RUN.json ...]

Each RUN.json is the output of one codec_bench run with --benchmark_out=RUN.json
--benchmark_out_format=json and --benchmark_repetitions=N. A cell is the median over the runs
of each run's median rate (input code units per ns). One table per operation, one row per text
and size: a column per level (what the public operation runs at it) and, where that is a lower
level's kernel, one for the level's own ("<level>_own"). The last column names every level
slower than the level below it by more than 3 %.
"""

import json
import statistics
import sys

OPERATIONS = ["UrlEncodeUTF8", "UrlEncodeSJIS", "UrlEncodeEUC", "UrlEncodeUnicode", "UrlDecode"]
TEXTS = ["url", "japanese", "mixed", "unreserved"]
SIZES = ["4KiB", "64KiB", "1MiB", "16MiB"]
LEVELS = ["scalar", "sse41", "avx2", "avx512"]
MARGIN = 0.03


def medians(paths):
    rates = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("aggregate_name") == "median":
                    name = b["run_name"].removesuffix("/real_time")
                    rates.setdefault(name, []).append(b["Gunits"])
    return {name: statistics.median(v) for name, v in rates.items()}


def main(paths):
    rates = medians(paths)
    for op in OPERATIONS:
        columns = [c for level in LEVELS for c in (level, level + "_own")
                   if any(f"{op}/{c}/" in name for name in rates)]
        print(f"\n### {op}\n")
        print("| text/size | " + " | ".join(columns) + " | below the level below |")
        print("|---" * (len(columns) + 2) + "|")
        for text in TEXTS:
            for size in SIZES:
                cell = {c: rates.get(f"{op}/{c}/{text}/{size}") for c in columns}
                rows = [c for c in columns if not c.endswith("_own") and cell[c]]
                slower = [f"{b} {100 * (cell[b] / cell[a] - 1):+.0f} %"
                          for a, b in zip(rows, rows[1:]) if cell[b] < cell[a] * (1 - MARGIN)]
                print(f"| {text}/{size} | "
                      + " | ".join(f"{cell[c]:.3f}" if cell[c] else "-" for c in columns)
                      + f" | {', '.join(slower)} |")


if __name__ == "__main__":
    main(sys.argv[1:])

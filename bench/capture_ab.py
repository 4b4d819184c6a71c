#!/usr/bin/env python3
"""Side-by-side timing of capture_bench builds: runs BM_DemoRender's variants with each binary in
turn, alternating, for a number of rounds, and prints per binary and variant the median wall and
CPU time, the ratio to the plain render of the same round, and the spread over the rounds.

    bench/capture_ab.py [--rounds N] [--threads N] NAME=PATH [NAME=PATH ...]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

VARIANTS = {0: "plain", 1: "factor0", 2: "factor2", 3: "factor4", 4: "factor4full"}


def run_once(binary, threads):
    env = dict(os.environ)
    if threads:
        env["CB_THREADS"] = str(threads)
    out = subprocess.run([binary, "--benchmark_filter=BM_DemoRender/variant:[0-4]/",
                          "--benchmark_format=json"], env=env, check=True,
                         capture_output=True, text=True).stdout
    times = {}
    for bench in json.loads(out)["benchmarks"]:
        variant = int(bench["name"].split("variant:")[1].split("/")[0])
        times[VARIANTS[variant]] = (bench["real_time"], bench["cpu_ms"])
    return times


def spread(values):
    return (max(values) - min(values)) / statistics.median(values) * 100 if values else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    rounds = {name: [] for name, _ in builds}
    for r in range(args.rounds):
        for name, path in (builds if r % 2 == 0 else builds[::-1]):
            rounds[name].append(run_once(path, args.threads))
            print(f"round {r + 1} {name} done", file=sys.stderr, flush=True)
    print(f"{'build':10} {'variant':12} {'wall ms':>9} {'ratio':>6} {'ratio spread':>13} "
          f"{'cpu ms':>9} {'cpu ratio':>9}")
    for name, _ in builds:
        for variant in VARIANTS.values():
            walls = [t[variant][0] for t in rounds[name]]
            cpus = [t[variant][1] for t in rounds[name]]
            ratios = [t[variant][0] / t["plain"][0] for t in rounds[name]]
            cpu_ratios = [t[variant][1] / t["plain"][1] for t in rounds[name]]
            print(f"{name:10} {variant:12} {statistics.median(walls):9.0f} "
                  f"{statistics.median(ratios):6.2f} {min(ratios):6.2f}-{max(ratios):<6.2f} "
                  f"{statistics.median(cpus):9.0f} {statistics.median(cpu_ratios):9.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Side-by-side check of the toon-map resampling against Pillow (Debian's python3-pil).

Builds nothing itself; run from the repository root after a Release build with benchmarks:

    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTOR_BENCH=ON
    cmake --build build-release --target resample_bench
    /usr/bin/python3 bench/resample_compare.py build-release/bench/resample_bench

The benchmark binary writes its 7680 x 4320 line-art input and both results (--dump); this
script times Pillow's resize(LANCZOS) to 1920 x 1080 and reduce(4) on the same input (best of
N), takes the C++ times from the benchmark's JSON output (best repetition), compares the output
bytes and prints both times, their ratio and the byte differences (all pixels, and the interior
that excludes the 3-pixel border where the two treat the image edge differently).
"""
import json
import subprocess
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path

from PIL import Image

RUNS = 7
BORDER = 3


def best_time(fn, runs=RUNS):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def cpp_times(binary):
    out = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_repetitions={RUNS}"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"].split("/")[0]
        ms = b["real_time"] * {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        times[name] = min(times.get(name, float("inf")), ms)
    return times


def compare(ours, theirs, width, height):
    """Histogram of ours - theirs over all pixels and over the interior."""
    every, inner = Counter(), Counter()
    for i, (a, b) in enumerate(zip(ours, theirs)):
        d = a - b
        every[d] += 1
        x, y = i % width, i // width
        if BORDER <= x < width - BORDER and BORDER <= y < height - BORDER:
            inner[d] += 1
    return every, inner


def describe(hist):
    total = sum(hist.values())
    worst = max(abs(d) for d in hist)
    over1 = sum(n for d, n in hist.items() if abs(d) > 1)
    differ = total - hist.get(0, 0)
    return f"max |diff| {worst}, {differ} differ, {over1} differ by more than 1 (of {total})"


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build-release/bench/resample_bench"
    with tempfile.TemporaryDirectory() as tmp:
        sizes = subprocess.run([binary, f"--dump={tmp}"], check=True, capture_output=True,
                               text=True).stdout.split()
        src_w, src_h, out_w, out_h = (int(v) for v in sizes)
        image = Image.frombytes("L", (src_w, src_h), Path(tmp, "input.raw").read_bytes())
        ours_lanczos = Path(tmp, "lanczos.raw").read_bytes()
        ours_block = Path(tmp, "block.raw").read_bytes()

    factor = src_w // out_w
    pil_lanczos_ms = best_time(lambda: image.resize((out_w, out_h), Image.LANCZOS))
    pil_reduce_ms = best_time(lambda: image.reduce(factor))
    theirs_lanczos = image.resize((out_w, out_h), Image.LANCZOS).tobytes()
    theirs_block = image.reduce(factor).tobytes()
    cpp = cpp_times(binary)

    print(f"{src_w} x {src_h} -> {out_w} x {out_h}, best of {RUNS}")
    print(f"{'operation':<32}{'Veltor ms':>11}{'Pillow ms':>11}{'ratio':>8}")
    rows = [("resizeLanczos vs resize(LANCZOS)", cpp["BM_resizeLanczos"], pil_lanczos_ms),
            (f"resizeBlock vs reduce({factor})", cpp["BM_resizeBlock4"], pil_reduce_ms)]
    for name, ours_ms, pil_ms in rows:
        print(f"{name:<32}{ours_ms:>11.2f}{pil_ms:>11.2f}{ours_ms / pil_ms:>8.2f}")
    print()
    for name, ours, theirs in (("Lanczos", ours_lanczos, theirs_lanczos),
                               ("block", ours_block, theirs_block)):
        every, inner = compare(ours, theirs, out_w, out_h)
        print(f"{name} bytes, all:      {describe(every)}")
        print(f"{name} bytes, interior: {describe(inner)}")
        print(f"{name} diff histogram (ours - Pillow): {dict(sorted(every.items()))}")


if __name__ == "__main__":
    main()

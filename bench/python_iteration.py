#!/usr/bin/env python3
"""Times the iteration of every violation of the large benchmark file from
Python, every field read, against the same enumeration through the C API
(bench/c_iteration.c), and checks that both read the same fields.

    cmake --build build --target write_large_file c_iteration _glhreader
    (mkdir -p build/bench-run && cd build/bench-run && ../bench/write_large_file)
    PYTHONPATH=build/python python3 bench/python_iteration.py build/bench-run/bench-large-native-3.glh

Options: --build DIR (default build), --runs N (best of N, default 3),
--levels (also the level and membership of each violation in the model at
analysis).
"""

import argparse
import json
import os
import subprocess
import sys
import time

FIELDS = ("rule_number", "rule_letter", "rule", "language_code", "language", "rule_text", "extra_text",
          "model_text", "default_level", "module", "procedure_number", "procedure", "line", "location",
          "include_index", "file", "level", "in_model")


def python_run(glh, path, levels):
    """Seconds to hand out every violation and read each of its fields once,
    and the count."""
    with glh.open(path) as reader:
        count = 0
        start = time.perf_counter()
        for v in reader.violations(model=True if levels else None):
            # Every field, as a caller's loop body would read them.
            v.rule_number; v.rule_letter; v.rule; v.language_code; v.language; v.rule_text  # noqa: E702
            v.extra_text; v.model_text; v.default_level; v.module; v.procedure_number  # noqa: E702
            v.procedure; v.line; v.location; v.include_index; v.file; v.level; v.in_model  # noqa: E702
            count += 1
        return time.perf_counter() - start, count


def first_byte(text):
    return text.encode("utf-8", "surrogateescape")[0] if text else 0


def python_checksum(glh, path, levels):
    """The checksum c_iteration computes, over the fields Python hands out."""
    total = 0
    with glh.open(path) as reader:
        for v in reader.violations(model=True if levels else None):
            total += (v.rule_number + ord(v.rule_letter) + v.language_code + v.default_level + v.module
                      + v.procedure_number + v.line + v.location + v.include_index)
            total += (first_byte(v.language) + first_byte(v.rule_text) + first_byte(v.extra_text)
                      + first_byte(v.model_text) + first_byte(v.procedure) + first_byte(v.file))
            if levels:
                total += v.level + int(v.in_model)
    return total


def c_run(build, path, levels):
    command = [os.path.join(build, "bench", "c_iteration"), path] + (["--levels"] if levels else [])
    return json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--levels", action="store_true")
    args = parser.parse_args()

    import glhreader

    c_best = min((c_run(args.build, args.file, args.levels) for _ in range(args.runs)), key=lambda r: r["seconds"])
    py_best = min((python_run(glhreader, args.file, args.levels) for _ in range(args.runs)), key=lambda r: r[0])
    if py_best[1] != c_best["violations"]:
        sys.exit("count differs: Python %d, C %d" % (py_best[1], c_best["violations"]))
    checksum = python_checksum(glhreader, args.file, args.levels)
    if checksum != c_best["checksum"]:
        sys.exit("checksum differs: Python %d, C %d" % (checksum, c_best["checksum"]))

    print("violations        %d (checksums agree)" % py_best[1])
    print("C enumeration     %.3f s  (%.0f ns per violation)" % (c_best["seconds"], c_best["seconds"] / py_best[1] * 1e9))
    print("Python iteration  %.3f s  (%.0f ns per violation, %d fields read)"
          % (py_best[0], py_best[0] / py_best[1] * 1e9, len(FIELDS)))
    print("ratio             %.2f" % (py_best[0] / c_best["seconds"]))


if __name__ == "__main__":
    main()

"""Core: what reading a function's arguments by name costs a call.

A function of the core that reads all eight of its arguments by name, against the same
signature whose body reads none: the ratio is the share of a call that the reads take."""
import statistics
import time

import frameloom._core_testing as t

from common import report


def per_call(function, calls=200_000):
    args = tuple(range(1, 9))
    start = time.perf_counter()
    for _ in range(calls):
        function(*args)
    return (time.perf_counter() - start) / calls


def run():
    print("Reading arguments by name")
    per_call(t.read_eight, 20_000)
    per_call(t.read_none, 20_000)
    eight, none = [], []
    # Interleaved runs, so that drift hits both alike.
    for _ in range(9):
        eight.append(per_call(t.read_eight))
        none.append(per_call(t.read_none))
    eight_s, none_s = statistics.median(eight), statistics.median(none)
    report("call reading 8 arguments by name (us)", eight_s * 1e6)
    report("call reading none (us)", none_s * 1e6)
    report("ratio, by name / none", eight_s / none_s, "x")


if __name__ == "__main__":
    run()

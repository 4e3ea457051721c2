"""Predictive power score: predora (C++) against the same computation with scikit-learn, one core.

The full score matrix of 20 columns x 5,000 rows (goal: under 0.5 s and at least 10x faster
than scikit-learn's trees), one pair on 1,000,000 rows (goal: under 20 ms), and, for a table of
small frames, both scores side by side (goal: within 0.1 where the relation is clear).
scikit-learn runs in the benchmark's own environment, which `make bench` creates.
"""
import contextlib
import json
import os
import pathlib
import subprocess

import predora
import predora_frames
from common import best_of, report

HERE = pathlib.Path(__file__).resolve().parent
SKLEARN_PYTHON = HERE.parent / "build" / "bench-venv" / "bin" / "python"
REPEAT = 5


@contextlib.contextmanager
def one_core():
    """This process and the processes it starts run on one core."""
    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cores)})
    try:
        yield
    finally:
        os.sched_setaffinity(0, cores)


def sklearn_results():
    if not SKLEARN_PYTHON.exists():
        return None
    single = {name: "1" for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS")}
    done = subprocess.run([str(SKLEARN_PYTHON), str(HERE / "predora_sklearn.py"), str(REPEAT)], check=True,
                          capture_output=True, text=True, cwd=HERE, env={**os.environ, **single})
    return json.loads(done.stdout.strip().splitlines()[-1])


def run():
    seed = predora_frames.SEED
    df = predora_frames.mixed_frame()
    big = predora_frames.million_rows()
    small = predora_frames.small_frames()
    with one_core():
        t_matrix = best_of(lambda: predora.matrix(df, random_seed=seed), repeat=REPEAT)
        t_pairs = best_of(lambda: [predora.score(df, x=x, y=y, random_seed=seed) for x in df.columns for y in df.columns],
                          repeat=REPEAT)
        t_pair = best_of(lambda: predora.score(big, x="x", y="y", random_seed=seed), repeat=REPEAT * 4)
        theirs = sklearn_results()
    report("predora.matrix, 20 x 20 pairs of 5,000 rows (s, goal < 0.5)", t_matrix)
    report("predora.score pair by pair, the same 400 pairs (s)", t_pairs)
    report("predora.score, one pair of 1,000,000 rows (ms, goal < 20)", t_pair * 1e3)
    if theirs is None:
        print(f"  scikit-learn's side skipped: {SKLEARN_PYTHON} is missing; `make bench` creates it")
        return
    report("scikit-learn trees, the same 20 x 20 matrix (s)", theirs["matrix"])
    report("ratio scikit-learn / predora.matrix (goal >= 10)", theirs["matrix"] / t_matrix, "x")
    report("scikit-learn, one pair of 1,000,000 rows (ms)", theirs["pair_1m"] * 1e3)
    print(f"  {'small frame':<24} {'x -> y':<26} {'predora':>8} {'sklearn':>8} {'diff':>6}  clear  agree")
    for (name, frame, x, y, clear), other in zip(small, theirs["small"]):
        ours = predora.score(frame, x=x, y=y, random_seed=seed)["predora"]
        agree = "yes" if abs(ours - other) <= 0.1 else "NO"
        print(f"  {name:<24} {x + ' -> ' + y:<26} {ours:>8.3f} {other:>8.3f} {abs(ours - other):>6.3f}  "
              f"{'yes' if clear else 'no ':<5}  {agree if clear else '-'}")

"""Grid window: 100 rows x 20 columns of a 10M-row frame vs of a 100-row frame (goal: <= 5 ms, ratio <= 1.5x).

The kernel's work for one block the browser asks for: reading and formatting those cells,
as the grid's message handler does, on a mixed frame (floats, ints, texts, categories,
dates, booleans, missing values). The grid never copies the frame: its memory use while
answering is printed too.
"""
import gc
import json
import tracemalloc

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom.widgets.grid import Grid

ROWS = 10_000_000


def mixed_frame(rows):
    rng = np.random.default_rng(7)
    columns = {}
    for i in range(6):
        columns[f"price_{i}"] = rng.normal(100, 25, rows)
    for i in range(5):
        columns[f"units_{i}"] = rng.integers(0, 1000, rows)
    for i in range(3):
        columns[f"city_{i}"] = rng.choice(np.array(["Berlin", "Lisbon", "Oslo", "Quito", "Hanoi"], dtype=object), rows)
    for i in range(2):
        columns[f"kind_{i}"] = pd.Categorical.from_codes(rng.integers(0, 3, rows), ["a", "b", "c"])
    for i in range(2):
        columns[f"day_{i}"] = pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 2000, rows), unit="D")
    columns["flag"] = rng.random(rows) < 0.5
    columns["note"] = np.where(rng.random(rows) < 0.1, None, "ok")
    df = pd.DataFrame(columns)
    assert df.shape == (rows, 20)
    return df


class Answering(Grid):
    """The grid, its replies serialized as the kernel does, and kept instead of sent."""

    def send(self, content, buffers=None):
        self.reply = content
        json.dumps(content)


def window_time(df, first_row):
    grid = Answering(df)
    request = {"type": "window", "version": grid.version, "rows": [first_row, first_row + 100], "columns": [0, 20]}
    seconds = best_of(lambda: grid._handle_view_message(grid, request), repeat=50)
    assert len(grid.reply["cells"]) == 100 and len(grid.reply["cells"][0]) == 20
    return seconds, grid


def run():
    small = mixed_frame(100)
    large = mixed_frame(ROWS)
    small_time, _ = window_time(small, 0)
    large_time, grid = window_time(large, ROWS // 2)
    report("100 x 20 window of a 100-row frame (ms)", small_time * 1000)
    report("100 x 20 window of a 10M-row frame (ms, goal <= 5)", large_time * 1000)
    report("ratio (goal <= 1.5)", large_time / small_time, "x")

    gc.collect()
    tracemalloc.start()
    grid._handle_view_message(grid, {"type": "window", "version": grid.version,
                                     "rows": [ROWS - 100, ROWS], "columns": [0, 20]})
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    frame_bytes = large.memory_usage(deep=False).sum()
    report("memory to answer a window (KiB; the frame is MiB)", peak / 1024)
    report("frame size (MiB)", frame_bytes / 2**20)
    assert grid.get_changed_df() is large

"""File loading: the chooser on a folder of 50,000 files, and a 1M-row CSV through the loader and the shell against pd.read_csv."""
import os
import tempfile

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.views.file_import_view import CSVOptions, FileChooser, get_dir_contents
from frameloom.wrangler import create_dataframe_ui

FILES = 50_000
ROWS = 1_000_000
RUNS = 5


def listing(folder):
    chooser = FileChooser(path=folder, file_formats_to_show=["csv"])
    assert len(chooser._folder_item_selector.options) == FILES + 1  # the files and the parent entry

    def update():
        # The work of a click in the dropdown: the folder listed and shown anew.
        chooser._update_components(folder, "")

    t_update = best_of(update, repeat=RUNS)
    t_twice = best_of(lambda: (get_dir_contents(folder, ["csv"]), get_dir_contents(folder, ["csv"], True)),
                      repeat=RUNS)
    report(f"chooser update of a folder of {FILES:,} files (s, goal < 0.5)", t_update)
    report("the folder listed twice, without the widgets (s)", t_twice)


def loading(folder):
    path = os.path.join(folder, "big.csv")
    rng = np.random.default_rng(0)
    pd.DataFrame({
        "id": np.arange(ROWS),
        "amount": rng.random(ROWS).round(4),
        "city": rng.choice(["Oslo", "Lima", "Köln", "Accra"], ROWS),
        "units": rng.integers(0, 100, ROWS),
    }).to_csv(path, index=False)

    t_direct, t_loader = [], []
    for run in range(RUNS):
        t_direct.append(best_of(lambda: pd.read_csv(path), repeat=1))
        # A fresh interface per run, as a user loading a file: the click runs the read code in
        # the notebook's variables and shows the frame.
        ui = create_dataframe_ui(pd.DataFrame({"a": [1]}), symbols={"x": 1}, df_name="df")
        options = CSVOptions(path, ui.on_open_file)
        options.df_name_input.value = f"big{run}"
        t_loader.append(best_of(lambda: options.open_csv_button.click(), repeat=1))
        assert len(ui.frame_history.get_current_df()) == ROWS, "the load failed"
    direct, loader = min(t_direct), min(t_loader)
    report(f"pd.read_csv of {ROWS:,} rows (s)", direct)
    report("the same through the loader and the shell (s)", loader)
    report("loader / pd.read_csv (goal <= 1.05)", loader / direct, "x")


def run():
    config.reset_options()
    with tempfile.TemporaryDirectory(prefix="frameloom-bench-files-") as folder:
        for i in range(FILES):
            open(os.path.join(folder, f"file{i:05d}.csv"), "w").close()  # noqa: SIM115
        listing(folder)
    with tempfile.TemporaryDirectory(prefix="frameloom-bench-csv-") as folder:
        loading(folder)


if __name__ == "__main__":
    run()

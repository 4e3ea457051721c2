"""cellweave: an interactive grid for a DataFrame in a notebook, on frameloom's windowed grid.

    grid = cellweave.show_grid(df, show_toolbar=False, grid_options={"maxVisibleRows": 12})
    grid.on("selection_changed", lambda event, grid: print(event["new"]))

The grid is read-only: it never changes the frame it shows, also when "editable" is asked,
and it shows the frame as it is, without copying it.
"""
import numbers

from frameloom.widgets.grid import Grid

__all__ = ["Grid", "show_grid", "GRID_OPTIONS"]

# The options a grid takes, with their type. "editable", "enableColumnReorder" and
# "forceFitColumns" are accepted and change nothing: the grid never edits, reorders columns
# or squeezes them; the visible rows (header included) set its height.
GRID_OPTIONS = {
    "forceFitColumns": bool,
    "editable": bool,
    "enableColumnReorder": bool,
    "minVisibleRows": int,
    "maxVisibleRows": int,
}


def _checked_options(grid_options):
    if grid_options is None:
        return {}
    if not isinstance(grid_options, dict):
        raise TypeError(f"grid_options must be a dict, not {type(grid_options).__name__}")
    for key, value in grid_options.items():
        if key not in GRID_OPTIONS:
            raise ValueError(f"Unknown grid option {key!r}; the options are {list(GRID_OPTIONS)}")
        expected = GRID_OPTIONS[key]
        integral = isinstance(value, numbers.Integral) and not isinstance(value, bool)
        if not (integral if expected is int else isinstance(value, bool)):
            raise TypeError(f"Grid option {key!r} takes {expected.__name__}, not {type(value).__name__}")
        if expected is int and value < 0:
            raise ValueError(f"Grid option {key!r} must not be negative, got {value}")
    low, high = grid_options.get("minVisibleRows"), grid_options.get("maxVisibleRows")
    if low is not None and high is not None and low > high:
        raise ValueError(f"minVisibleRows ({low}) is more than maxVisibleRows ({high})")
    return grid_options


def show_grid(data_frame, show_toolbar=False, grid_options=None):
    """A grid widget that shows `data_frame` (a DataFrame, or a Series as one column).

    `show_toolbar` must be False: the grid has no editing toolbar. `grid_options` takes the
    keys of `GRID_OPTIONS`. The grid reports row selections with
    ``grid.on("selection_changed", handler)``, calling ``handler(event, grid)`` with the
    selected positions in ``event["new"]``; ``grid.get_changed_df()`` is the frame shown."""
    if show_toolbar:
        raise ValueError("A cellweave grid is read-only and has no toolbar: pass show_toolbar=False")
    options = _checked_options(grid_options)
    low, high = options.get("minVisibleRows"), options.get("maxVisibleRows")
    return Grid(data_frame, min_visible_rows=None if low is None else int(low),
                max_visible_rows=None if high is None else int(high))

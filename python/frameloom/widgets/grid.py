"""A windowed, read-only data grid for a DataFrame of any size.

The browser keeps only the size, the column labels and their dtypes; it asks the kernel for
the block of rows and columns it is about to show, and the kernel formats only that block.
So a frame of ten million rows opens as fast as one of ten, and the frame is never copied.

The interface shell's grid also records the source of the notebook cell that shows it and
writes the live code export into that cell."""
import ipywidgets as widgets
from traitlets import Bool, Dict, Int, List, Unicode, observe, validate

from frameloom.widgets._identity import identity_traits
from frameloom.helper import log_error

# The most rows and columns one request may ask for: the view asks for blocks of 100 x 20.
WINDOW_ROWS_LIMIT = 500
WINDOW_COLUMNS_LIMIT = 100
# Longer texts are clipped in their cell; hovering the cell shows up to HOVER_TEXT_LIMIT.
CLIP_LENGTH = 200
HOVER_TEXT_LIMIT = 10_000

SELECTION_CHANGED = "selection_changed"
_EVENTS = (SELECTION_CHANGED,)

# Dtype kinds whose pandas text form (`astype(str)`) is what pandas shows: datetimes,
# timedeltas and periods.
_PANDAS_TEXT_KINDS = ("M", "m")


def _text(value):
    """The display text of one value; never fails, whatever the object's `__str__` does."""
    if isinstance(value, str):
        return value
    if isinstance(value, float):
        return _float_text(value)
    try:
        return str(value)
    except Exception:  # noqa: BLE001 - a broken __str__ must not break the grid
        return f"<unprintable {type(value).__name__}>"


def _float_text(value):
    # Up to six decimals without trailing zeros, as an analyst reads numbers; very large and
    # very small magnitudes in exponent form.
    if value != value:
        return "NaN"
    magnitude = abs(value)
    if magnitude == float("inf"):
        return "inf" if value > 0 else "-inf"
    if magnitude != 0 and (magnitude < 1e-4 or magnitude >= 1e15):
        return format(value, ".6g")
    text = format(value, ".6f").rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def _texts(values):
    """The display texts of a Series or Index slice (a window's column or index level)."""
    dtype = values.dtype
    kind = getattr(dtype, "kind", "O")
    if kind == "f" and not hasattr(dtype, "na_value"):
        return [_float_text(v) for v in values.tolist()]
    if kind in ("i", "u", "b") and not hasattr(dtype, "na_value"):
        return [str(v) for v in values.tolist()]
    if kind in _PANDAS_TEXT_KINDS or str(dtype).startswith("period"):
        # pandas 3's astype(str) keeps missing values missing, where pandas 2 writes "NaT".
        return [text if isinstance(text, str) else "NaT" for text in values.astype(str).tolist()]
    return [_text(v) for v in values.astype(object).tolist()]


def _clipped(text):
    if len(text) > CLIP_LENGTH:
        return text[:CLIP_LENGTH] + "\u2026", True
    return text, False


def _hover_text(text):
    if len(text) > HOVER_TEXT_LIMIT:
        return f"{text[:HOVER_TEXT_LIMIT]}\u2026 ({len(text):,} characters)"
    return text


def label_text(label):
    """The text of a column or index label; a MultiIndex label joins its levels with " / "."""
    if isinstance(label, tuple):
        return " / ".join(_text(part) for part in label)
    return _text(label)


def _column_record(label, dtype):
    text = label_text(label)
    shown, clipped = _clipped(text)
    record = {"label": shown, "dtype": str(dtype)}
    if clipped:
        record["title"] = _hover_text(text)
    return record


def _as_frame(data):
    import pandas as pd

    if isinstance(data, pd.DataFrame):
        return data
    if isinstance(data, pd.Series):
        return data.to_frame()
    raise TypeError(f"A grid shows a pandas DataFrame or Series, not {type(data).__name__}")


def _bounds(pair, size, limit):
    """The [start, stop) of a request clamped to the frame; None for a malformed request."""
    if not (isinstance(pair, list) and len(pair) == 2 and all(type(v) is int for v in pair)):
        return None
    start = min(max(pair[0], 0), size)
    stop = min(max(pair[1], start), size, start + limit)
    return start, stop


def format_window(df, rows, columns):
    """The texts of the block `rows` x `columns` (two (start, stop) pairs) of `df`: index
    texts per row (one per level), cell texts per row, and the [row, column] offsets of the
    clipped cells. Only the block is read and formatted."""
    row_start, row_stop = rows
    column_start, column_stop = columns
    # Rows first: slicing rows gives views, while picking columns of the whole frame would
    # copy those columns in full.
    block = df.iloc[row_start:row_stop].iloc[:, column_start:column_stop]
    index = df.index[row_start:row_stop]
    levels = [_texts(index.get_level_values(k)) for k in range(index.nlevels)]
    index_texts = [list(texts) for texts in zip(*levels)] if levels else []
    by_column = [_texts(block.iloc[:, j]) for j in range(block.shape[1])]
    cells, clipped = [], []
    for r in range(block.shape[0]):
        row = []
        for c, texts in enumerate(by_column):
            shown, was_clipped = _clipped(texts[r])
            if was_clipped:
                clipped.append([r, c])
            row.append(shown)
        cells.append(row)
    index_texts = [[_clipped(t)[0] for t in texts] for texts in index_texts]
    return index_texts, cells, clipped


@widgets.register
class Grid(widgets.DOMWidget):
    """A read-only grid of a DataFrame, windowed: the browser fetches what it shows.

    `on("selection_changed", handler)` calls `handler(event, grid)` whenever the user's row
    selection changes; `event["new"]` holds the selected positions in `get_changed_df()`.

    With `record_cell_source` its view records, on its first display inside a notebook cell,
    the cell's source in `cell_source`. `export_code(code_export, initial_user_code)` makes
    the view replace the source of the cell that shows it with `initial_user_code` followed by
    `code_export` on a line of its own, or with `initial_user_code` alone when `code_export`
    is empty; a cell is never emptied and never run. Where `code_export` begins by binding a
    name to the statement that `initial_user_code` ends with (`df = pd.read_csv(path)` after
    `pd.read_csv(path)`), the binding takes that statement's place: the cell runs it once.

    The last export is the grid's state (`live_code_export`), not a message: a page that was
    away while it changed (reloaded, closed, asleep) brings its cell to it as it shows the
    grid again, and a cell that already took it (its user may have changed it since) is left
    as it is."""

    locals().update(identity_traits("FlmGridModel", "FlmGridView"))
    row_count = Int(0, help="Number of rows of the shown frame.").tag(sync=True)
    column_count = Int(0, help="Number of columns of the shown frame.").tag(sync=True)
    columns = List(Dict(), help="Per column: its label text, dtype and, for a clipped label, "
                                "the full text ('title').").tag(sync=True)
    index_names = List(Unicode(), help="Name of each index level ('' when unnamed).").tag(sync=True)
    version = Int(0, help="Counts the frames shown: the view drops rows fetched for an older one.").tag(sync=True)
    selected_rows = List(Int(), help="Positions of the selected rows in the shown frame, "
                                     "in the order the user selected them.").tag(sync=True)
    min_visible_rows = Int(None, allow_none=True, help="Least height, in rows (header included).").tag(sync=True)
    max_visible_rows = Int(None, allow_none=True, help="Most height, in rows (header included).").tag(sync=True)
    record_cell_source = Bool(False, help="Whether the view records the source of the notebook cell "
                                          "that shows the grid.").tag(sync=True)
    cell_source = Unicode("", help="Source of the notebook cell that first showed the grid, "
                                   "recorded once by its view: the user's own code.").tag(sync=True)
    cell_id = Unicode("", help="Id of the notebook cell that first showed the grid, recorded with "
                               "its source: the kernel is told each executed cell's id.").tag(sync=True)
    live_code_export = Dict({"code_export": "", "initial_user_code": "", "number": 0},
                            help="The code last exported into the notebook cell that shows the grid "
                                 "('code_export'), the user's own code kept above it "
                                 "('initial_user_code'), and how many exports came before ('number', "
                                 "0 while none did): a cell the page wrote it into is marked with the "
                                 "number, so it never takes that export, or an older one, again.").tag(sync=True)

    # The first non-empty record. Kept apart from the trait: while a browser update is
    # applied, the trait already holds the new value when it is validated.
    _first_cell_source = ""

    def __init__(self, df=None, **kwargs):
        super().__init__(**kwargs)
        self.add_class("frameloom-grid")
        self._handlers = {name: [] for name in _EVENTS}
        self._df = None
        self.on_msg(self._handle_view_message)
        if df is not None:
            self.set_frame(df)

    def set_frame(self, df):
        """Show `df` (a DataFrame, or a Series as its one column), from its first row; the
        selection is cleared. The frame is kept as it is, not copied."""
        df = _as_frame(df)
        with self.hold_sync():
            self._df = df
            self.row_count, self.column_count = df.shape
            self.columns = [_column_record(label, dtype) for label, dtype in zip(df.columns, df.dtypes)]
            self.index_names = ["" if name is None else label_text(name) for name in df.index.names]
            self.selected_rows = []
            self.version += 1

    def export_code(self, code_export, initial_user_code):
        """Bring the notebook cell that shows the grid to `initial_user_code` followed by
        `code_export` (see the class's description): now in every page that shows the grid,
        and in a page that shows it later."""
        self.live_code_export = {"code_export": code_export, "initial_user_code": initial_user_code,
                                 "number": self.live_code_export["number"] + 1}

    def get_changed_df(self):
        """The shown frame, in the order the grid shows it. The grid never edits it."""
        return self._df

    def on(self, names, handler):
        """Call `handler(event, grid)` on the event `names` (a name or a list of names);
        the grid's one event is "selection_changed"."""
        for name in [names] if isinstance(names, str) else list(names):
            if name not in self._handlers:
                raise ValueError(f"A grid has no event {name!r}; its events are {list(_EVENTS)}")
            self._handlers[name].append(handler)

    @validate("selected_rows")
    def _valid_selection(self, proposal):
        # Positions outside the frame or given twice come from a view of an older frame.
        seen, rows = set(), []
        for row in proposal["value"]:
            if 0 <= row < self.row_count and row not in seen:
                seen.add(row)
                rows.append(row)
        return rows

    @observe("selected_rows")
    def _selection_changed(self, change):
        event = {"name": SELECTION_CHANGED, "old": list(change["old"]), "new": list(change["new"]),
                 "source": "gui"}
        for handler in list(self._handlers[SELECTION_CHANGED]):
            try:
                handler(event, self)
            except Exception as error:  # noqa: BLE001 - widget callbacks swallow errors: log them
                log_error("grid", getattr(handler, "__name__", repr(handler)), "selection handler failed", error)

    @validate("cell_source")
    def _record_once(self, proposal):
        # Set once: a later view (a second browser, say) may find the cell already holding
        # exported code, which is not the user's own; the views get the first record back.
        if not self._first_cell_source:
            self._first_cell_source = proposal["value"]
        return self._first_cell_source

    def _handle_view_message(self, _, content, buffers=None):
        if not isinstance(content, dict) or self._df is None or content.get("version") != self.version:
            return  # asked for a frame no longer shown: the view asks again for the new one
        if content.get("type") == "window":
            self._send_window(content)
        elif content.get("type") == "cell":
            self._send_cell(content)

    def _send_window(self, content):
        rows = _bounds(content.get("rows"), self.row_count, WINDOW_ROWS_LIMIT)
        columns = _bounds(content.get("columns"), self.column_count, WINDOW_COLUMNS_LIMIT)
        if rows is None or columns is None:
            return
        index, cells, clipped = format_window(self._df, rows, columns)
        self.send({"type": "window", "version": self.version, "rows": list(rows), "columns": list(columns),
                   "index": index, "cells": cells, "clipped": clipped})

    def _send_cell(self, content):
        row, column = content.get("row"), content.get("column")
        if not (type(row) is int and type(column) is int
                and 0 <= row < self.row_count and 0 <= column < self.column_count):
            return
        text = _texts(self._df.iloc[row:row + 1, column])[0]
        self.send({"type": "cell", "version": self.version, "row": row, "column": column,
                   "text": _hover_text(text)})

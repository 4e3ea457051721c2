"""The step catalogue: every step that the interface offers, in one table.

Adding a step
    A step is offered by one line in `STEPS`: its label in the catalogue, a one-line
    description, the module that defines it and the class name::

        StepEntry("Rename columns", "Give one or more columns new names",
                  "frameloom.transformations.relabel_step", "RenameMultipleColumnsTransformation"),

    The interface builds a chosen step as ``StepClass(frame_history=frame_history)`` and
    shows it with ``step.add_to(shell.side_window_outlet)``; the step base then calls the
    step's ``render()``, which fills the side window with ``set_title(...)`` and
    ``set_content(*widgets)``.

How the catalogue is built
    `build_catalogue()` imports each line's module when an interface is created and gives
    the steps sorted by label. A line whose module fails to import, or lacks the class, is
    left out and the error goes to frameloom's error log; the interface works without it.

Room for what comes later
    - Steps found at run time, such as plugin classes that subclass the plugin bases: a
      function in `STEP_DISCOVERERS` returns them as `CatalogueItem`s, classes in hand.
    - Loaders (CSV, Excel, sample data) live in `LOADERS`, in the same form as `STEPS`; the
      interface shows them in a menu of their own, not among the steps. Loaders found at
      run time come from `LOADER_DISCOVERERS`: ``build_catalogue(LOADERS, LOADER_DISCOVERERS)``.

Plugins
    Every plugin is found, none has a line: the transformation plugins (the modules of
    `frameloom.transformation_plugins` and every subclass of `TransformationPlugin` defined
    in the kernel, a notebook's included) among the steps, the loader plugins (the modules
    of `frameloom.loaders` and every subclass of `LoaderPlugin`) among the loaders. A plugin
    is offered under its `name` with its `description`; a class without a name is a base of
    other plugins and is not offered.
"""
import importlib
import pkgutil
from typing import Callable, List, NamedTuple, Optional, Sequence

from frameloom.helper import log_error


class StepEntry(NamedTuple):
    """One line of the catalogue: where the interface finds a step."""

    label: str
    description: str
    module: str
    class_name: str


class CatalogueItem(NamedTuple):
    """A step the interface offers: its label, its one-line description and its class."""

    label: str
    description: str
    step_class: type


# The steps of the interface, one line each (see the module's documentation).
STEPS: List[StepEntry] = [
    StepEntry("Aggregate/Group by", "Group rows by columns and calculate sums, means, counts and more per group",
              "frameloom.transformations.grouping_step", "GroupbyWithMultiselect"),
    StepEntry("Group by with column rename", "Group rows by columns and name each calculated column",
              "frameloom.transformations.grouping_rename_step", "GroupbyWithRename"),
    # -- data type conversion
    StepEntry("Change data type", "Convert a column to another data type, e.g. integer, float, text or datetime",
              "frameloom.transformations.type_cast_step", "DtypeTransformer"),
    StepEntry("Bulk change data types", "Change data types of multiple columns at once, in place or into new columns",
              "frameloom.transformation_plugins.multi_type_cast", "BulkChangeDatatype"),
    StepEntry("To Integer", "Convert a column to integers (nullable where values are missing)",
              "frameloom.transformations.type_cast_step", "ToIntegerTransformer"),
    StepEntry("To Integer (32-bit)", "Convert a column to 32-bit integers",
              "frameloom.transformations.type_cast_step", "ToInteger32Transformer"),
    StepEntry("To Integer (16-bit)", "Convert a column to 16-bit integers",
              "frameloom.transformations.type_cast_step", "ToInteger16Transformer"),
    StepEntry("To Integer (8-bit)", "Convert a column to 8-bit integers",
              "frameloom.transformations.type_cast_step", "ToInteger8Transformer"),
    StepEntry("To Unsigned Integer", "Convert a column to unsigned 64-bit integers",
              "frameloom.transformations.type_cast_step", "ToUnsignedIntegerTransformer"),
    StepEntry("To Unsigned Integer (32-bit)", "Convert a column to unsigned 32-bit integers",
              "frameloom.transformations.type_cast_step", "ToUnsignedInteger32Transformer"),
    StepEntry("To Unsigned Integer (16-bit)", "Convert a column to unsigned 16-bit integers",
              "frameloom.transformations.type_cast_step", "ToUnsignedInteger16Transformer"),
    StepEntry("To Unsigned Integer (8-bit)", "Convert a column to unsigned 8-bit integers",
              "frameloom.transformations.type_cast_step", "ToUnsignedInteger8Transformer"),
    StepEntry("To Float", "Convert a column to floats",
              "frameloom.transformations.type_cast_step", "ToFloatTransformer"),
    StepEntry("To Float (32-bit)", "Convert a column to 32-bit floats",
              "frameloom.transformations.type_cast_step", "ToFloat32Transformer"),
    StepEntry("To Float (16-bit)", "Convert a column to 16-bit floats",
              "frameloom.transformations.type_cast_step", "ToFloat16Transformer"),
    StepEntry("To Boolean", "Convert a column to booleans",
              "frameloom.transformations.type_cast_step", "ToBoolTransformer"),
    StepEntry("To Category", "Convert a column to a categorical (factor)",
              "frameloom.transformations.type_cast_step", "ToCategoryTransformer"),
    StepEntry("To Text/String", "Convert a column to text",
              "frameloom.transformations.type_cast_step", "ToStringTransformer"),
    StepEntry("To Object", "Convert a column to Python objects",
              "frameloom.transformations.type_cast_step", "ToObjectTransformer"),
    StepEntry("To Datetime", "Convert a column to datetimes, with an optional format",
              "frameloom.transformations.type_cast_step", "ToDatetimeTransformer"),
    StepEntry("To Timedelta", "Convert a column to durations",
              "frameloom.transformations.type_cast_step", "ToTimedeltaTransformer"),
    # -- column transformations
    StepEntry("New column from formula", "Compute a new column from a formula over the column names",
              "frameloom.transformations.derived_field_step", "ColumnFormulaTransformation"),
    StepEntry("Rename columns", "Give one or more columns new names",
              "frameloom.transformations.relabel_step", "RenameMultipleColumnsTransformation"),
    StepEntry("Rename one column", "Give a single column a new name",
              "frameloom.transformations.relabel_step", "RenameColumnTransformation"),
    StepEntry("Date and time parts", "Year, month, week, weekday, hour, timestamp ... of a datetime column",
              "frameloom.transformations.date_parts_step", "DatetimeAttributesTransformer"),
    StepEntry("Fill missing values", "Replace missing values by a value, the mean, median or mode, or a neighbour",
              "frameloom.transformations.fill_gaps_step", "ReplaceMissingValues"),
    StepEntry("Label encoding", "Turn the values of columns into integer codes",
              "frameloom.transformations.category_codes_step", "LabelEncoder"),
    StepEntry("One-hot encoding", "Replace columns by 0/1 indicator columns, one per value",
              "frameloom.transformations.indicator_columns_step", "OneHotEncoderTransformation"),
    StepEntry("Copy a column", "Duplicate a column under another name",
              "frameloom.transformations.duplicate_field_step", "CopyColumn"),
    StepEntry("Clean column names", "Lower-case snake_case column names without punctuation",
              "frameloom.transformations.tidy_headers_step", "CleanColumnNames"),
    # -- row filter and conditional values
    StepEntry("Filter rows", "Keep or drop the rows where conditions hold, joined by and/or",
              "frameloom.transformations.row_filter_step", "FilterTransformer"),
    StepEntry("Set values by conditions", "Set a column's values where conditions hold, and optionally elsewhere",
              "frameloom.transformations.conditional_assign_step", "SetValuesTransformation"),
    # -- row and table transformations
    StepEntry("Sort rows", "Sort by one or more columns, ascending or descending",
              "frameloom.transformations.order_rows_step", "SortTransformer"),
    StepEntry("Drop duplicates", "Keep the first or last of rows that repeat in chosen columns",
              "frameloom.transformations.dedupe_rows_step", "DropDuplicatesTransformer"),
    StepEntry("Drop missing values", "Drop rows with a missing value in any or chosen columns",
              "frameloom.transformations.discard_blank_rows_step", "DropNaTransformation"),
    StepEntry("Unpivot / Melt", "Melt a wide table into a long one around id columns",
              "frameloom.transformations.unpivot_step", "MeltTransformation"),
    StepEntry("Copy dataframe", "Copy the dataframe under a new name",
              "frameloom.transformations.frame_clone_step", "CopyDataframe"),
    StepEntry("Change datetime frequency", "Resample along a datetime column: fill gaps or aggregate periods",
              "frameloom.transformations.resample_step", "ChangeDatetimeFrequency"),
    StepEntry("Custom code", "Run your own pandas code on the dataframe",
              "frameloom.transformations.user_snippet_step", "CustomCode"),
    StepEntry("Column from own code", "Create a column with your own pandas expression",
              "frameloom.transformations.user_snippet_step", "ColumnFormula"),
]

# Loaders: shown in the interface's own loading menu, never among the steps.
LOADERS: List[StepEntry] = [
    StepEntry("Load CSV", "Read a CSV file from a folder of this machine",
              "frameloom.views.file_import_view", "CSVLoader"),
    StepEntry("Load Excel", "Read the first sheet of an Excel file (.xlsx, .xlsm, .xlsb, .xls ...)",
              "frameloom.views.file_import_view", "ExcelLoader"),
]



def _plugins(package, base_name):
    """The plugins derived from the plugin base `base_name`, as catalogue items, once the
    modules of `package` (the standard plugins) are imported. A module that fails to import
    is left out and logged, as a broken step line is."""
    from frameloom import plugins

    for module in pkgutil.iter_modules(importlib.import_module(package).__path__, f"{package}."):
        try:
            importlib.import_module(module.name)
        except Exception as error:  # noqa: BLE001 - one broken plugin must not hide the others
            log_error("step catalogue", module.name, f"plugins of {module.name} left out: it failed to load", error)
    return [CatalogueItem(cls.name, cls.description or "", cls)
            for cls in plugins.plugin_classes(getattr(plugins, base_name)) if isinstance(cls.name, str) and cls.name]


def transformation_plugins():
    """The transformation plugins: the standard ones and those defined in the kernel."""
    return _plugins("frameloom.transformation_plugins", "TransformationPlugin")


def loader_plugins():
    """The loader plugins: the standard ones and those defined in the kernel."""
    return _plugins("frameloom.loaders", "LoaderPlugin")


# Functions of no arguments that return further `CatalogueItem`s when the catalogue is built.
STEP_DISCOVERERS: List[Callable[[], Sequence[CatalogueItem]]] = [transformation_plugins]
LOADER_DISCOVERERS: List[Callable[[], Sequence[CatalogueItem]]] = [loader_plugins]


def _resolve(entry):
    """The `CatalogueItem` of `entry`, or None (logged) when its class cannot be had."""
    try:
        module = importlib.import_module(entry.module)
        step_class = getattr(module, entry.class_name)
        if not isinstance(step_class, type):
            raise TypeError(f"{entry.module}.{entry.class_name} is not a class")
    except Exception as error:  # noqa: BLE001 - one broken step must not break the interface
        log_error("step catalogue", entry.label,
                  f"step {entry.label!r} left out: {entry.module}.{entry.class_name} failed to load", error)
        return None
    return CatalogueItem(entry.label, entry.description, step_class)


def _discovered(discoverers):
    items = []
    for discover in discoverers:
        try:
            found = [CatalogueItem(*item) for item in discover()]
            for item in found:
                if not isinstance(item.step_class, type):
                    raise TypeError(f"{item.label!r}: {item.step_class!r} is not a class")
            items.extend(found)
        except Exception as error:  # noqa: BLE001 - as for a broken step line
            log_error("step catalogue", getattr(discover, "__name__", repr(discover)),
                      "discovered steps left out: the discoverer failed", error)
    return items


def build_catalogue(entries: Optional[Sequence[StepEntry]] = None,
                    discoverers: Optional[Sequence[Callable]] = None) -> List[CatalogueItem]:
    """The offered steps, sorted by label: `entries` (default `STEPS`) that import, then what
    `discoverers` (default `STEP_DISCOVERERS`) find. Of two items with one label the first
    is kept and the second logged: the user could not tell them apart. A discovered class
    that a line offers already (a plugin with a line of its own) is offered under its line."""
    entries = STEPS if entries is None else entries
    discoverers = STEP_DISCOVERERS if discoverers is None else discoverers
    listed = [_resolve(entry) for entry in entries]
    classes = {item.step_class for item in listed if item is not None}
    items, labels = [], set()
    for item in listed + [item for item in _discovered(discoverers) if item.step_class not in classes]:
        if item is None:
            continue
        if item.label in labels:
            log_error("step catalogue", item.label, f"step {item.label!r} left out: the label is taken")
            continue
        labels.add(item.label)
        items.append(item)
    return sorted(items, key=lambda item: item.label.casefold())

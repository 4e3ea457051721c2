"""frameloom: a point-and-click interface for pandas DataFrames in Jupyter.

    import frameloom as flm
    flm.enable()     # every displayed DataFrame gets the frameloom toggle row
    flm.disable()    # pandas' plain display again
"""

__version__ = "0.1.0"
# Bound before any widget module is imported: every widget reads it as the version of the
# front-end module "frameloom" that the JupyterLab extension registers.
__widgets_version__ = "0.1.0"

# The sample data sets, as paths for pd.read_csv(flm.titanic_csv): the passengers of the
# Titanic, and monthly sales per product.
from frameloom._path import FRAMELOOM_ROOT_PATH as _ROOT  # noqa: E402

titanic_csv = str(_ROOT / "datasets" / "titanic.csv")
sales_csv = str(_ROOT / "datasets" / "sales.csv")

# The error log comes first, so that whatever fails later can be logged to it.
from frameloom.setup import disk_journal as _disk_journal  # noqa: E402,F401
from frameloom.setup.import_ import _enable_rich_pandas_df, disable, enable  # noqa: E402,F401

# The exploration calls, `flm.glimpse(df)` and the others that the views' code hints name.
# Their module is imported on first use: `import frameloom` stays quick.
EXPLORATION_CALLS = ("glimpse", "columns", "over_time", "plot", "bivariate_plot", "predictors", "patterns",
                     "correlations")


def __getattr__(name):
    if name in EXPLORATION_CALLS:
        from frameloom.viz import exploration_module

        module = exploration_module()
        if module is None:
            raise AttributeError(f"flm.{name} is not available: the exploration views are not part of this "
                                 "installation of frameloom yet")
        # Looked up at each use: the module's own binding, also after it was replaced.
        return getattr(module, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(EXPLORATION_CALLS))

"""frameloom: a point-and-click interface for pandas DataFrames in Jupyter."""

__version__ = "0.1.0"
# Bound before any widget module is imported: every widget reads it as the version of the
# front-end module "frameloom" that the JupyterLab extension registers.
__widgets_version__ = "0.1.0"

"""Access to the running kernel's variables."""


def get_kernel_symbols():
    """The user namespace of the running IPython shell (assignments create variables),
    or an empty dict outside IPython."""
    try:
        from IPython import get_ipython
    except ImportError:  # pragma: no cover - IPython is a dependency
        return {}
    shell = get_ipython()
    if shell is None:
        return {}
    return shell.user_ns

"""Extra time of `import frameloom` (with every compiled module) over pandas, ipywidgets and plotly."""
import pathlib

from common import python_run_time, report

PACKAGE = pathlib.Path(__file__).resolve().parent.parent / "python" / "frameloom"


def compiled_modules():
    """Dotted names of every compiled module of the package, except test-only ones."""
    names = []
    for path in sorted(PACKAGE.rglob("*.so")):
        if path.name.startswith("lib"):
            continue
        parts = path.relative_to(PACKAGE.parent).with_suffix("").with_suffix("").parts
        if parts[-1].startswith("_core_testing"):
            continue
        names.append(".".join(parts))
    return names


def run():
    base = "import pandas, ipywidgets, plotly"
    modules = compiled_modules()
    full = base + "; import frameloom" + "".join(f"; import {m}" for m in modules)
    python_run_time(full, repeat=1)  # warm the file cache
    t_base = python_run_time(base)
    t_full = python_run_time(full)
    report(f"pandas+ipywidgets+plotly (s)", t_base)
    report(f"... + frameloom and its {len(modules)} compiled modules (s)", t_full)
    report("extra time of frameloom (s)", t_full - t_base)
    report("ratio", t_full / t_base, "x")

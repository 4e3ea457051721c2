"""Code text: the frame placeholders, quoting values as Python literals, and the variable
names a frame goes by."""
import datetime
import math
import re

import numpy as np
import pandas as pd

# Placeholders for the input and output frame in generated step code. They are valid
# identifiers, so a step's code can be run as it stands before the names are put in.
DF_OLD = "frameloom_df_old_placeholder"
DF_NEW = "frameloom_df_new_placeholder"

# ---------------------------------------------------------------- code text


def replace_code_placeholder(code, old_df_name=None, new_df_name=None):
    """Put the frame names in place of `DF_OLD` and `DF_NEW` in `code`, only where they
    stand as code (also inside f-strings' replacement fields): a label or value that reads
    like a placeholder is the user's data."""
    from frameloom._code_tokens import replace_code_names as replace_names

    from frameloom._code_tokens import replace_variable_names

    replacements = {}
    if old_df_name is not None:
        replacements[DF_OLD] = old_df_name
    if new_df_name is not None:
        replacements[DF_NEW] = new_df_name
    if not replacements:
        return code
    code = replace_names(code, replacements)
    # A placeholder left in a string names a frame where pandas reads it as a variable (typed
    # code's `@name`, a plain name of a `pd.eval` expression, renamed to a placeholder).
    if any(placeholder in code for placeholder in replacements):
        code = replace_variable_names(code, replacements)
    return code


def binds_new_frame(code):
    """True when `code` assigns `DF_NEW`. Code that does not leaves its result in `DF_OLD`:
    it changes that frame in place (`DF_OLD.columns = ...`, `inplace=True`) or binds it anew."""
    import ast

    from frameloom._code_tokens import syntax_tree

    return any(isinstance(node, ast.Name) and node.id == DF_NEW and isinstance(node.ctx, ast.Store)
               for node in ast.walk(syntax_tree(code)))


def code_on_a_copy(code):
    """`code` that leaves its result in `DF_OLD`, changing a copy bound to `DF_NEW` instead: a
    result stored under a new name must not change the frame it was made from."""
    return f"{DF_NEW} = {DF_OLD}.copy()\n" + replace_code_placeholder(code, old_df_name=DF_NEW)


def _to_python_scalar(value):
    # numpy 2 writes np.int64(3) as its repr: generated code must hold plain literals.
    item = getattr(value, "item", None)
    if item is not None and type(value).__module__ == "numpy":
        try:
            return item()
        except (TypeError, ValueError):
            return value
    return value


def string_to_code(value):
    """A valid Python literal for `value` (a column label or a user value).

    User text reaches generated code only through this function, so any text, quotes and
    line breaks included, comes out as one harmless literal. Times, durations, periods and
    intervals are written as the pandas calls that make them again."""
    # numpy's times first: their item() is a plain number of nanoseconds.
    if isinstance(value, np.datetime64):
        value = pd.Timestamp(value)
    elif isinstance(value, np.timedelta64):
        value = pd.Timedelta(value)
    value = _to_python_scalar(value)
    if value is None or isinstance(value, (bool, int, str)):
        return repr(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "float('nan')"
        if math.isinf(value):
            return "float('inf')" if value > 0 else "float('-inf')"
        return repr(value)
    if isinstance(value, tuple):
        items = [string_to_code(v) for v in value]
        return "(" + ", ".join(items) + ("," if len(items) == 1 else "") + ")"
    if isinstance(value, list):
        return "[" + ", ".join(string_to_code(v) for v in value) + "]"
    # pandas' Timestamp is a datetime subclass; check it before plain datetimes.
    if type(value).__name__ == "Timestamp":
        return f"pd.Timestamp({string_to_code(value.isoformat())})"
    if isinstance(value, datetime.datetime):
        return f"pd.Timestamp({string_to_code(value.isoformat())})"
    if isinstance(value, datetime.date):
        return f"pd.Timestamp({string_to_code(value.isoformat())})"
    if isinstance(value, datetime.timedelta):
        return f"pd.Timedelta({string_to_code(str(pd.Timedelta(value)))})"
    if isinstance(value, pd.Period):
        return f"pd.Period({string_to_code(str(value))}, freq={string_to_code(value.freqstr)})"
    if isinstance(value, pd.Interval):
        return (f"pd.Interval({string_to_code(value.left)}, {string_to_code(value.right)}, "
                f"closed={string_to_code(value.closed)})")
    # Anything else goes in as its text, quoted: never as raw source.
    return repr(str(value))


def list_to_string(values, quoted=True):
    """The display text of a list of values: "'a', 'b'" quoted, "a, b" otherwise."""
    if quoted:
        return ", ".join(string_to_code(v) for v in values)
    return ", ".join(str(_to_python_scalar(v)) for v in values)


# ---------------------------------------------------------------- variable names

_IPYTHON_OUTPUT_NAME = re.compile(r"^_+\d*$|^_[io]h$|^_i+\d*$")


def _is_ipython_history_name(name):
    return name in ("Out", "In", "exit", "quit") or bool(_IPYTHON_OUTPUT_NAME.match(name))


def get_dataframe_variable_names(df, symbols):
    """The names of the kernel's variables that hold `df` itself (not a copy), in the
    namespace's order, leaving out IPython's output history (`_`, `_N`, `Out`)."""
    return [
        name
        for name, value in list(symbols.items())
        if value is df and isinstance(name, str) and not _is_ipython_history_name(name)
    ]


def free_variable_name(symbols, stem="df", may_take=None, taken=None):
    """A name for a new variable that replaces nothing of the user's: `stem` when it holds
    nothing among `symbols`, else `stem_1`, `stem_2` ... (a number at the end of `stem` is
    counted on), the first that holds nothing or that `may_take(name)` allows, and that
    `taken(name)` does not refuse (a name the cell of another interface binds). A name that
    generated code relies on (`str`, `px` ...) is never given. Every name frameloom proposes
    by itself is such a name: taking the default never replaces a variable of the user's."""
    from frameloom._running import is_reserved_name

    base = re.sub(r"_\d+$", "", stem) or stem
    candidate, counter = stem, 0
    while (is_reserved_name(candidate) or (taken is not None and taken(candidate))
           or (candidate in symbols and not (may_take and may_take(candidate)))):
        counter += 1
        candidate = f"{base}_{counter}"
    return candidate


def guess_dataframe_name(df, symbols, taken=None):
    """A variable name for `df`: a name that already holds it, else "df" or "df_N", a name
    that no kernel variable holds and `taken(name)` does not refuse, so binding results never
    clobbers an unrelated one. A name that generated code relies on (`str`, `px` ...) is never
    given: the code would break."""
    from frameloom._running import is_reserved_name

    names = [name for name in get_dataframe_variable_names(df, symbols) if not is_reserved_name(name)]
    if names:
        return names[0]
    return free_variable_name(symbols, "df", may_take=lambda name: symbols[name] is df, taken=taken)

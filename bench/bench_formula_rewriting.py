"""Formula rewriting of a 2,000-character formula over 10 to 100,000 column names.

Against a rewriting that searches the whole formula once per name; the time grows with the
names, not with the names times the formula's length."""
import random
import re

from common import best_of, report
from frameloom.helper import DF_OLD, string_to_code
from frameloom.transformations.derived_field_step import _replace_column_names

FORMULA_LENGTH = 2_000


def per_name_rewriting(formula, column_names):
    """The straightforward rewriting: every name, longest first, is searched in the whole
    formula (the cost grows with the number of names times the formula's length)."""
    column_names.sort(key=len, reverse=True)
    translation = {}
    for i, name in enumerate(column_names):
        if name and name in formula:
            placeholder = f"FLM_PLACEHOLDER_{i}_"
            formula = re.sub(r"(?<![\w.'\"])" + re.escape(name) + r"(?!\w)", placeholder, formula)
            translation[placeholder] = f"{DF_OLD}[{string_to_code(name)}]"
    for placeholder, access in translation.items():
        formula = formula.replace(placeholder, access)
    return formula


def formula_over(names):
    """A formula of FORMULA_LENGTH characters that uses each of `names`, in turn."""
    parts, length, i = [], 0, 0
    while length < FORMULA_LENGTH:
        part = f"{names[i % len(names)]} * {i % 7 + 1} + "
        parts.append(part)
        length += len(part)
        i += 1
    return "".join(parts)[:FORMULA_LENGTH].rstrip(" +*")


def run():
    rng = random.Random(0)
    times = {}
    for total in (10, 1_000, 100_000):
        names = [f"column_{i}" for i in range(total)]
        for used in sorted({min(total, 10), min(total, 100)}):
            formula = formula_over(rng.sample(names, used))
            ours = times[total, used] = best_of(lambda: _replace_column_names(formula, list(names)), repeat=5)
            label = f"{total:>7,} names, {used:>3} in the formula"
            report(f"{label}: rewriting (ms)", ours * 1e3)
            plain = best_of(lambda: per_name_rewriting(formula, list(names)), repeat=5 if total <= 1_000 else 1)
            report(f"{label}: per-name search / rewriting", plain / ours, "x")
        names_only = best_of(lambda: _replace_column_names("x", list(names)), repeat=5)
        report(f"{total:>7,} names, none in the formula (ms)", names_only * 1e3)
    report("100 times the names (1,000 -> 100,000), 10 used: time ratio", times[100_000, 10] / times[1_000, 10], "x")

"""Clean column names: the cleaning rules, names that clean alike kept apart, and the window."""
import ipywidgets
import pandas as pd
import pytest

from frameloom import config
from frameloom.transformations.tidy_headers_step import CleanColumnNames
from column_step_support import interface, run_export

# label, cleaned label
RULES = [
    ("firstName", "first_name"),
    ("CSVFile", "csv_file"),
    ("Q1Sales", "q1_sales"),
    ("Col1", "col1"),
    (" Sales Total ", "sales_total"),
    ("Sales (EUR)", "sales_eur"),
    ("Mr. Smith!", "mr_smith"),
    ("name.last", "namelast"),
    ("price ($)", "price_$"),
    ("a_._b", "a__b"),
    ("x .", "x_"),
    ("back\\slash", "backslash"),
    ("?", ""),
    # Names that clean alike get _2, _3, ... in column order; so do several empty ones.
    ("A B", "a_b"),
    ("a_b", "a_b_2"),
    ("a-B", "a_b_3"),
    ("!", "_2"),
]


def test_clean_column_names():
    df = pd.DataFrame([range(len(RULES))], columns=[label for label, _ in RULES])
    m = interface(df)
    step = CleanColumnNames(frame_history=m)
    step.add_to(ipywidgets.VBox())
    assert step.get_description() == "<b>Clean column names</b>"
    code = step.get_code()
    assert code.startswith("cleaned_column_names") and not code.endswith("\n")
    step.execute_button.click()
    assert list(m.get_current_df().columns) == [cleaned for _, cleaned in RULES]
    assert m.transformations[0].result["description"] == "<b>Clean column names</b>"  # no renaming after the step
    run_export(m, df)


@pytest.mark.parametrize(("labels", "cleaned"), [
    pytest.param(["A B", "a_b", "a-b", "a_b_2"], ["a_b", "a_b_3", "a_b_4", "a_b_2"], id="numbering-skips-a-taken-name"),
    pytest.param(["x_2", "X", "x"], ["x_2", "x", "x_3"], id="taken-before-the-repeat"),
])
def test_numbered_names_never_take_a_name_in_use(labels, cleaned):
    df = pd.DataFrame([range(len(labels))], columns=labels)
    m = interface(df)
    CleanColumnNames(frame_history=m).execute()
    assert list(m.get_current_df().columns) == cleaned
    assert len(m.transformations) == 1 and m.transformations[0].result["description"] == "<b>Clean column names</b>"
    run_export(m, df)


@pytest.mark.parametrize("df", [
    pytest.param(pd.DataFrame(index=range(2)), id="no-columns"),
    pytest.param(pd.DataFrame({"a": []}), id="no-rows"),
])
def test_frames_with_nothing_to_clean(df):
    m = interface(df)
    CleanColumnNames(frame_history=m).execute()
    assert len(m.transformations) == 1
    run_export(m, df)


def test_window_and_keyword_only_construction():
    config.set_option("global.feature_request_email", "team@example.org")
    m = interface(pd.DataFrame({"a": [1]}))
    step = CleanColumnNames(frame_history=m)
    step.add_to(ipywidgets.VBox())
    explanation, _, notice = step._panel.content.children
    assert "<code>snake_case</code>" in explanation.value and "Like this feature?" in notice.value
    assert '<a href="mailto:team@example.org" target="_blank">send us a message</a>' in notice.value
    with pytest.raises(TypeError):
        CleanColumnNames(m)

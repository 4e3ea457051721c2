"""predora: the predictive power score of one column pair (`score`) and of all pairs (`matrix`)."""
import queue
import threading

import numpy as np
import pandas as pd
import pytest

import predora as pps

KEYS = ["x", "y", "predora", "is_valid_score", "case", "model_score", "metric", "baseline_score"]


def relations(n=2000, seed=0):
    """Columns with clear relations to `x` and columns of pure noise."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-3, 3, n)
    return pd.DataFrame({
        "x": x,
        "linear": 3 * x + 1,
        "noise": rng.normal(size=n),
        "sign": np.where(x > 0, "up", "down"),
        "coin": rng.choice(["heads", "tails"], n),
        "band": pd.Categorical(np.floor(x).astype(int).astype(str)),
    })


def mixed(n=300, seed=1):
    """Every kind of column the score meets, with missing values."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=n)
    frame = pd.DataFrame({
        "num": x,
        "twice": np.where(rng.random(n) < 0.1, np.nan, 2 * x),
        "int": pd.array(np.where(rng.random(n) < 0.1, None, (x * 3).round().astype(int).astype(object)), dtype="Int64"),
        "text": np.where(rng.random(n) < 0.1, None, np.where(x > 0, "pos", "neg")).astype(object),
        "cat": pd.Categorical(np.where(x > 1, "high", np.where(x < -1, "low", "mid"))),
        "flag": x > 0.3,
        "maybe": pd.array(np.where(rng.random(n) < 0.2, None, x > 0), dtype="boolean"),
        "string": pd.array(rng.choice(["a", "b", "c"], n), dtype="string"),
        "mixed": np.array([1 if v > 0 else "one" for v in x], dtype=object),
        "when": pd.Timestamp("2024-01-01") + pd.to_timedelta(np.arange(n), unit="D"),
        "const": 7,
        "id": [f"row-{i}" for i in range(n)],
    })
    frame.loc[3, "num"] = np.inf
    return frame


@pytest.mark.parametrize(("x", "y", "case", "low", "high"), [
    pytest.param("x", "linear", "regression", 0.95, 1, id="linear-regression"),
    pytest.param("linear", "x", "regression", 0.95, 1, id="linear-regression-reversed"),
    pytest.param("noise", "linear", "regression", 0, 0.05, id="noise-regression"),
    pytest.param("x", "sign", "classification", 0.95, 1, id="threshold-classification"),
    pytest.param("noise", "sign", "classification", 0, 0.05, id="noise-classification"),
    pytest.param("x", "coin", "classification", 0, 0.05, id="noise-target-classification"),
    pytest.param("band", "x", "regression", 0.6, 0.9, id="categorical-feature"),
    pytest.param("x", "band", "classification", 0.95, 1, id="categorical-target"),
])
def test_clear_relations_score_near_1_and_noise_near_0(x, y, case, low, high):
    record = pps.score(relations(), x=x, y=y, random_seed=3)
    assert record["case"] == case
    assert low <= record["predora"] <= high
    assert record["metric"] == ("mean absolute error" if case == "regression" else "weighted F1")
    assert isinstance(record["model_score"], float) and isinstance(record["baseline_score"], float)
    if case == "regression":
        assert record["predora"] == max(0.0, 1 - record["model_score"] / record["baseline_score"])


@pytest.mark.parametrize(("x", "y", "case", "score"), [
    pytest.param("num", "num", "predict_itself", 1.0, id="predict-itself"),
    pytest.param("when", "when", "predict_itself", 1.0, id="predict-itself-unusable-kind"),
    pytest.param("num", "const", "target_is_constant", 1.0, id="constant-target"),
    pytest.param("num", "id", "target_is_id", 0.0, id="id-target"),
    pytest.param("id", "num", "feature_is_id", 0.0, id="id-feature"),
    pytest.param("num", "twice", "regression", None, id="missing-values-dropped"),
    pytest.param("text", "int", "regression", None, id="nullable-int-target"),
    pytest.param("num", "flag", "classification", None, id="bool-target"),
    pytest.param("num", "maybe", "classification", None, id="nullable-bool-target"),
    pytest.param("num", "string", "classification", None, id="string-target"),
    pytest.param("mixed", "cat", "classification", None, id="ints-and-texts-feature"),
    pytest.param("flag", "num", "regression", None, id="bool-feature"),
    pytest.param("num", "when", "error", None, id="datetime-target"),
    pytest.param("when", "num", "error", None, id="datetime-feature"),
    pytest.param("nope", "num", "error", None, id="missing-column"),
])
def test_every_case_gives_all_eight_keys(x, y, case, score):
    record = pps.score(mixed(), x=x, y=y, random_seed=5)
    assert list(record) == KEYS
    assert (record["x"], record["y"], record["case"]) == (x, y, case)
    assert record["is_valid_score"] is (case != "error")
    fitted = case in ("regression", "classification")
    assert all((record[k] is not None) == fitted for k in ("model_score", "metric", "baseline_score"))
    if score is not None:
        assert record["predora"] == score
    elif fitted:
        assert 0 <= record["predora"] <= 1
    else:
        assert record["predora"] is None  # invalid_score's default


@pytest.mark.parametrize("invalid_score", [0, -1, None, "n/a"])
def test_invalid_score_is_the_score_of_an_error(invalid_score):
    record = pps.score(mixed(), "when", "num", random_seed=5, invalid_score=invalid_score)
    assert (record["case"], record["is_valid_score"], record["predora"]) == ("error", False, invalid_score)
    assert pps.score(mixed(), "num", "twice", random_seed=5, invalid_score=invalid_score)["is_valid_score"]


@pytest.mark.parametrize(("frame", "x", "y", "error", "words"), [
    pytest.param(mixed(), "num", "when", TypeError, "'when'", id="datetime"),
    pytest.param(mixed(), "num", "nope", KeyError, "'nope'", id="missing-column"),
    pytest.param(pd.DataFrame([[1, 2, 3]], columns=["a", "a", "b"]), "a", "b", ValueError, "not unique", id="duplicate-label"),
    pytest.param(pd.DataFrame({"a": [1.0, np.nan], "b": [np.nan, 2.0]}), "a", "b", ValueError, "no row", id="no-complete-row"),
    pytest.param(pd.DataFrame({"a": [1, 2, 3], "b": [[1], [2], [3]]}), "a", "b", TypeError, "'b'", id="unhashable-values"),
    pytest.param(pd.DataFrame({"a": [1, 2], "b": [1j, 2j]}), "a", "b", TypeError, "'b'", id="complex"),
])
def test_failures_raise_without_catch_errors_and_give_records_with_it(frame, x, y, error, words):
    with pytest.raises(error, match=words):
        pps.score(frame, x=x, y=y, random_seed=1, catch_errors=False)
    record = pps.score(frame, x=x, y=y, random_seed=1, catch_errors=True, invalid_score=0)
    assert (record["case"], record["predora"], record["is_valid_score"]) == ("error", 0, False)


@pytest.mark.parametrize(("call", "words"), [
    pytest.param(lambda: pps.score([[1, 2]], x=0, y=1), "pandas DataFrame", id="not-a-frame"),
    pytest.param(lambda: pps.score(mixed(), x="num", y="twice", random_seed=1.5), "random_seed", id="float-seed"),
    pytest.param(lambda: pps.matrix(mixed(), columns="num"), "list of column labels", id="columns-as-text"),
])
def test_wrong_arguments_raise_even_when_errors_are_caught(call, words):
    with pytest.raises(TypeError, match=words):
        call()


def test_same_seed_same_scores_other_seed_other_sample():
    rng = np.random.default_rng(2)
    x = rng.normal(size=20000)
    df = pd.DataFrame({"x": x, "y": x + rng.normal(size=20000), "c": np.where(x + rng.normal(size=20000) > 0, "a", "b")})
    for y in ("y", "c"):
        first = pps.score(df, x="x", y=y, random_seed=11)
        assert pps.score(df, x="x", y=y, random_seed=11) == first
        assert pps.score(df, x="x", y=y, random_seed=np.int64(11)) == first
        assert pps.score(df, x="x", y=y, random_seed=12)["model_score"] != first["model_score"]
    # Seeds of any size, negative ones included, are taken modulo 2**64.
    assert pps.score(df, x="x", y="y", random_seed=-1) == pps.score(df, x="x", y="y", random_seed=2**64 - 1)


def test_rows_missing_a_value_or_infinite_are_left_out():
    df = mixed()
    complete = df[["num", "twice"]].replace(np.inf, np.nan).dropna().reset_index(drop=True)
    assert pps.score(df, x="num", y="twice", random_seed=4) == pps.score(complete, x="num", y="twice", random_seed=4)
    complete = df[["text", "int"]].dropna().reset_index(drop=True)
    assert pps.score(df, x="text", y="int", random_seed=4) == pps.score(complete, x="text", y="int", random_seed=4)


def test_odd_labels_are_kept_as_given():
    label = "x'] ; __import__('os').system('echo hi') ; ['"
    df = pd.DataFrame({label: [1, 2, 3, 4] * 5, 7: [2, 4, 6, 8] * 5, ("a", 1): list("abcd") * 5})
    record = pps.score(df, x=label, y=7, random_seed=1)
    assert (record["x"], record["y"], record["case"], record["predora"]) == (label, 7, "regression", 1.0)
    assert pps.score(df, x=7, y=("a", 1), random_seed=1)["predora"] == 1.0
    with pytest.raises(KeyError, match=r"\('b', 2\)"):
        pps.score(df, x=7, y=("b", 2), catch_errors=False)


def test_matrix_holds_every_ordered_pair_as_score_scores_it():
    df = mixed()
    result = pps.matrix(df, random_seed=9, invalid_score=-1)
    columns = list(df.columns)
    assert list(result.columns) == KEYS
    assert list(zip(result["x"], result["y"])) == [(x, y) for x in columns for y in columns]
    for row in result.to_dict("records"):
        expected = pps.score(df, x=row["x"], y=row["y"], random_seed=9, invalid_score=-1)
        assert _same_record(row, expected), (row, expected)
    valid = result[result["is_valid_score"]]
    assert valid["predora"].between(0, 1).all()
    assert set(result["case"]) == {"predict_itself", "regression", "classification", "target_is_constant",
                                   "target_is_id", "feature_is_id", "error"}


def _same_record(row, expected):
    """Equal, reading the frame's NaN as the record's None."""
    return all(row[k] == expected[k] or (expected[k] is None and pd.isna(row[k])) for k in KEYS)


def test_matrix_of_chosen_columns_and_of_none():
    df = relations(500)
    result = pps.matrix(df, ["sign", "x"], random_seed=3)
    assert list(zip(result["x"], result["y"])) == [("sign", "sign"), ("sign", "x"), ("x", "sign"), ("x", "x")]
    assert result["predora"].tolist() == [
        pps.score(df, x=x, y=y, random_seed=3)["predora"] for x, y in zip(result["x"], result["y"])]
    empty = pps.matrix(df, [], random_seed=3)
    assert list(empty.columns) == KEYS and len(empty) == 0


def test_matrix_without_catch_errors_raises_the_first_pair_s_error():
    df = pd.DataFrame({"a": [1.0, np.nan, 3.0], "b": [np.nan, 2.0, np.nan], "when": pd.to_datetime(["2020"] * 3)})
    # (a, b) comes before (a, when): its empty sample is the first failure.
    with pytest.raises(ValueError, match="no row"):
        pps.matrix(df, random_seed=1, catch_errors=False)
    with pytest.raises(TypeError, match="'when'"):
        pps.matrix(df, ["a", "when"], random_seed=1, catch_errors=False)
    with pytest.raises(KeyError, match="'zz'"):
        pps.matrix(df, ["a", "zz"], catch_errors=False)


def test_matrix_lets_other_threads_run_while_it_fits():
    rng = np.random.default_rng(0)
    m = 20
    df = pd.DataFrame(rng.normal(size=(5000, m)), columns=[f"c{i}" for i in range(m)])
    # The reports go to a queue's put, a built-in that runs no Python code, so it never hands
    # the lock to another thread: holding the lock while it fits, the matrix would let the
    # waiting thread run only once it returned, after all m reports.
    reports = queue.SimpleQueue()
    queued_when_woken = []

    def wait_for_the_first_report():
        reports.get()
        queued_when_woken.append(reports.qsize())

    waiting = threading.Thread(target=wait_for_the_first_report)
    waiting.start()
    pps.matrix(df, random_seed=1, progress=reports.put)
    waiting.join()
    # It ran while later columns were still being fitted; the machine's load only decides how
    # many reports came before it was woken.
    assert queued_when_woken[0] < m - 1


def test_matrix_reports_progress_column_by_column_and_stops_when_the_report_fails():
    df = mixed()
    shares = []
    result = pps.matrix(df, random_seed=9, progress=shares.append)
    m = df.shape[1]
    assert shares == [k / m for k in range(1, m + 1)]
    # The same records as without reports, whose fits share the cores in another order.
    pd.testing.assert_frame_equal(result, pps.matrix(df, random_seed=9))

    def refuse(share):
        raise RuntimeError(f"stopped at {share}")

    with pytest.raises(RuntimeError, match="stopped at"):
        pps.matrix(df, random_seed=9, progress=refuse)
    with pytest.raises(TypeError, match="progress must be callable"):
        pps.matrix(df, progress=0.5)
    assert pps.matrix(df, [], progress=shares.append).empty

"""The frames of the predictive power benchmark, built the same in both of its environments
(the project's and scikit-learn's): numpy and pandas are pinned alike in both."""
import numpy as np
import pandas as pd

SEED = 17


def mixed_frame(rows=5000, seed=3):
    """20 columns: 10 numeric (related, noisy, integer, with gaps) and 10 categorical."""
    rng = np.random.default_rng(seed)
    base = rng.normal(size=rows)
    other = rng.uniform(-2, 2, rows)
    columns = {
        "price": 50 + 10 * base + rng.normal(size=rows),
        "cost": 30 + 6 * base + 3 * rng.normal(size=rows),
        "area": np.exp(other) * 40,
        "rooms": np.clip((other * 2 + 4 + rng.normal(size=rows)).round(), 1, 9).astype(int),
        "age": rng.integers(0, 100, rows),
        "score": np.where(rng.random(rows) < 0.05, np.nan, base ** 2 + rng.normal(size=rows) * 0.5),
        "noise_a": rng.normal(size=rows),
        "noise_b": rng.uniform(size=rows),
        "ratio": np.where(rng.random(rows) < 0.05, np.nan, other / 3 + rng.normal(size=rows) * 0.2),
        "count": rng.poisson(4, rows),
        "segment": np.where(base > 0.5, "premium", np.where(base < -0.5, "budget", "standard")),
        "size": np.select([other < -1, other < 0, other < 1], ["S", "M", "L"], "XL"),
        "city": rng.choice(["Berlin", "Lisbon", "Oslo", "Quito", "Hanoi", "Lima", "Perth", "Cairo"], rows),
        "channel": rng.choice(["web", "shop", "phone"], rows, p=[0.6, 0.3, 0.1]),
        "flag": np.where(base + rng.normal(size=rows) > 0, "yes", "no"),
        "grade": pd.Categorical(rng.choice(list("ABCDEFG"), rows)),
        "region": np.array([f"r{int(v * 3) % 12}" for v in other + 2]),
        "weekday": rng.choice(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"], rows),
        "brand": rng.choice([f"brand_{i}" for i in range(20)], rows),
        "status": np.where(rng.random(rows) < 0.05, None, rng.choice(["open", "closed", "pending"], rows)).astype(object),
    }
    return pd.DataFrame(columns)


def million_rows(seed=5):
    """One numeric feature and a categorical target over 1,000,000 rows."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=1_000_000)
    return pd.DataFrame({"x": x, "y": np.where(x + rng.normal(size=x.size) * 0.5 > 0, "up", "down")})


def small_frames():
    """(name, frame, x, y, whether the relation is clear) for the agreement table."""
    rng = np.random.default_rng(11)
    n = 1500
    x = rng.uniform(-3, 3, n)
    noise = rng.normal(size=n)
    letters = rng.choice(list("abcdef"), n)
    frame = pd.DataFrame({
        "x": x,
        "linear": 2 * x + 1,
        "quadratic": x ** 2,
        "noisy_linear": x + 0.3 * noise,
        "step": np.floor(x),
        "noise": noise,
        "sign": np.where(x > 0, "pos", "neg"),
        "bins": np.where(x < -1, "low", np.where(x < 1, "mid", "high")),
        "noisy_sign": np.where(x + noise > 0, "pos", "neg"),
        "letters": letters,
        "vowel": np.where(np.isin(letters, ["a", "e"]), "vowel", "consonant"),
        "letter_value": pd.Series(letters).map({"a": 1.0, "b": 4.0, "c": 9.0, "d": 16.0, "e": 25.0, "f": 36.0}).to_numpy(),
        "coin": rng.choice(["heads", "tails"], n),
    })
    return [
        ("linear", frame, "x", "linear", True),
        ("quadratic", frame, "x", "quadratic", True),
        ("quadratic, reversed", frame, "quadratic", "x", False),
        ("noisy linear", frame, "x", "noisy_linear", False),
        ("step", frame, "x", "step", True),
        ("noise -> number", frame, "noise", "linear", True),
        ("threshold class", frame, "x", "sign", True),
        ("three bins", frame, "x", "bins", True),
        ("noisy threshold", frame, "x", "noisy_sign", False),
        ("category -> number", frame, "letters", "letter_value", True),
        ("category -> category", frame, "letters", "vowel", True),
        ("noise -> class", frame, "x", "coin", True),
        ("class -> number", frame, "sign", "x", False),
    ]

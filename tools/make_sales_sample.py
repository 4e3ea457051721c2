"""Writes python/frameloom/datasets/sales.csv, the monthly sales sample, once.

    .venv/bin/python tools/make_sales_sample.py

Fixed seed: running it again gives the same file."""
import pathlib

import numpy as np
import pandas as pd

PRODUCTS = [  # name, category, base monthly units, unit price, yearly growth
    ("Espresso machine", "Kitchen", 120, 249.0, 0.08),
    ("Kettle", "Kitchen", 480, 39.9, 0.02),
    ("Desk lamp", "Home office", 310, 54.5, 0.05),
    ("Office chair", "Home office", 95, 189.0, 0.12),
    ("Rain jacket", "Outdoor", 210, 89.0, -0.03),
    ("Tent", "Outdoor", 60, 329.0, 0.06),
]


def main():
    rng = np.random.default_rng(20240101)
    months = pd.date_range("2020-01-01", "2024-12-01", freq="MS")
    rows = []
    for name, category, base, price, growth in PRODUCTS:
        # Outdoor goods peak in summer, the rest before Christmas.
        peak = 6 if category == "Outdoor" else 11
        for i, month in enumerate(months):
            season = 1 + 0.35 * np.cos(2 * np.pi * (month.month - peak) / 12)
            trend = (1 + growth) ** (i / 12)
            units = max(0, int(round(base * season * trend * rng.normal(1, 0.1))))
            rows.append({"Date": month.date().isoformat(), "Product": name, "Category": category,
                         "Units": units, "Sales": round(units * price * rng.normal(1, 0.02), 2)})
    path = pathlib.Path(__file__).resolve().parents[1] / "python" / "frameloom" / "datasets" / "sales.csv"
    pd.DataFrame(rows).to_csv(path, index=False)
    print(f"wrote {len(rows)} rows to {path}")


if __name__ == "__main__":
    main()

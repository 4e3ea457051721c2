"""predora: how well one column of a pandas DataFrame predicts another, the predictive power score.

    import predora as pps
    pps.score(df, x="age", y="price", random_seed=42)   # one record, a dict
    pps.matrix(df, random_seed=42)                      # every ordered pair, a DataFrame
"""
from predora._engine import matrix, score  # noqa: F401

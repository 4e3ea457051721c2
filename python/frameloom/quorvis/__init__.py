"""frameloom's exploration: glimpse, column summaries, pair plots, predictive power and
correlations of a DataFrame.

`base` holds the views' bases and decorators, `constants` their look and limits, `utils` the
binning and figure helpers; the views themselves live in `__modules__`."""

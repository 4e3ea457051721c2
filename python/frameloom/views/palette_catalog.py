"""Colour palettes the chart options offer, by plotly's own names.

`CONTINUOUS_SCALES` are the names plotly accepts as `color_continuous_scale` (each also with
"_r" for the reversed scale). `QUALITATIVE_SEQUENCES` are (label, code) pairs: the code names a
list of colours in chart code where `px` is bound, and accepts the suffix "[::-1]"."""
import plotly.express as px

# Every named scale plotly resolves by name, in plotly's order, without the "_r" twins:
# the option offers "reversed" as a checkbox of its own.
CONTINUOUS_SCALES = [name for name in px.colors.named_colorscales() if not name.endswith("_r")]

# Plotly's qualitative sequences: a module attribute of px.colors.qualitative that is a list
# of colours (the module also holds helper functions and the "_r" twins).
QUALITATIVE_SEQUENCES = [
    (name, f"px.colors.qualitative.{name}")
    for name in dir(px.colors.qualitative)
    if not name.startswith("_") and not name.endswith("_r")
    and isinstance(getattr(px.colors.qualitative, name), list)
]

"""What the chart options stand on: the panel block and the palette catalogue."""
import ipywidgets
import plotly.express as px
import plotly.graph_objs as go
import pytest

from frameloom.views import palette_catalog
from frameloom.widgets.panel_stack import Block


def test_block_content_classes_and_tags():
    block = Block()
    first, second = ipywidgets.HTML("a"), ipywidgets.HTML("b")
    block.set_content(first)
    block.set_content(second)
    assert block.children == (second,)
    assert block.add_class("frameloom-overflow-visible") is block
    assert "frameloom-overflow-visible" in block._dom_classes
    for tag in ("XAxis", "Configuration", "XAxis"):
        block.add_tag(tag)
    assert block.tags == ["XAxis", "Configuration"] and block.has_tag("Configuration")
    assert Block().tags == []  # tags belong to the block, not to the class


@pytest.mark.parametrize("suffix", ["", "_r"])
def test_every_continuous_scale_is_a_plotly_scale(suffix):
    refused = []
    for name in palette_catalog.CONTINUOUS_SCALES:
        try:
            go.layout.Coloraxis(colorscale=name + suffix)
        except ValueError:
            refused.append(name + suffix)
    assert palette_catalog.CONTINUOUS_SCALES and refused == []
    assert not any(name.endswith("_r") for name in palette_catalog.CONTINUOUS_SCALES)


@pytest.mark.parametrize("suffix", ["", "[::-1]"])
def test_every_qualitative_sequence_is_code_for_a_list_of_colours(suffix):
    labels = [label for label, _ in palette_catalog.QUALITATIVE_SEQUENCES]
    assert len(labels) == len(set(labels)) and "Plotly" in labels
    for label, code in palette_catalog.QUALITATIVE_SEQUENCES:
        colours = eval(code + suffix, {"px": px})  # noqa: S307 - the catalogue's own code text
        # The layout's colour list refuses anything that is not a colour.
        assert list(go.Layout(colorway=colours).colorway) == colours and colours, label

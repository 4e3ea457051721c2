"""The sample data loader: its window, its code, and the frames it loads."""
import pickle
import subprocess
import sys

import ipywidgets
import pandas as pd
import pytest

from frameloom.helper import DF_NEW
from frameloom.loaders.sample_frame_loader import DummyData

INDENT = " " * 20


def test_the_loader_offers_both_data_sets_and_starts_on_the_passengers():
    loader = DummyData(symbols={})
    assert [label for label, _ in loader.dataset.options] == ["Titanic dataset", "Sales dataset"]
    assert loader.get_code() == (f"\n{INDENT}import pandas as pd\n{INDENT}import frameloom as flm\n"
                                 f"{INDENT}{DF_NEW} = pd.read_csv(flm.titanic_csv)\n" + " " * 16)
    loader.dataset.value = "pd.read_csv(flm.sales_csv)"
    assert loader.get_code().splitlines()[3].endswith(" = pd.read_csv(flm.sales_csv)")
    assert (DummyData.description, DummyData.new_df_name_placeholder, DummyData.name) == ("", "df", "Load dummy data")
    with pytest.raises(TypeError, match="positional"):
        DummyData(None)


def test_the_window_keeps_its_title_in_subclasses_and_shows_no_spacer():
    class Renamed(DummyData):
        name = "Other"

    loader = Renamed(symbols={})
    loader.add_to(ipywidgets.VBox())
    assert loader._panel.title.value == "<h3>Load dummy data</h3>"
    intro, *rest = loader._panel.content.children
    assert intro.value == "Load a dummy data set for testing frameloom"
    assert rest == [loader.dataset, loader.new_df_name_group, loader.execute_button]


FRESH_KERNEL = """
import pickle, sys
code = sys.stdin.read()
namespace = {}
exec(code, namespace)
reference = {}
exec("import pandas as pd\\nimport frameloom as flm\\nexpected = pd.read_csv(flm.%s)", reference)
sys.stdout.buffer.write(pickle.dumps((namespace["%s"], reference["expected"])))
"""


@pytest.mark.parametrize(("value", "path"), [
    ("pd.read_csv(flm.titanic_csv)", "titanic_csv"),
    ("pd.read_csv(flm.sales_csv)", "sales_csv"),
])
def test_each_data_set_loads_as_the_exported_code_loads_it_in_a_fresh_kernel(value, path):
    symbols, loaded = {}, []
    loader = DummyData(symbols=symbols, on_loaded=lambda **kw: loaded.append(kw))
    loader.dataset.value = value
    loader.new_df_name_input.value = "sample"
    loader.execute_button.click()
    (event,) = loaded
    assert list(symbols) == ["sample"] and event["df"] is symbols["sample"]
    # The exported code, dedented, runs in an interpreter that has imported nothing.
    run = subprocess.run([sys.executable, "-c", FRESH_KERNEL % (path, "sample")], input=event["code"].encode(),
                         capture_output=True, check=True)
    exported, expected = pickle.loads(run.stdout)
    pd.testing.assert_frame_equal(exported, expected)
    pd.testing.assert_frame_equal(symbols["sample"], expected)
    assert event["code"] == f"import pandas as pd\nimport frameloom as flm\nsample = {value}"
    assert len(expected) > 0

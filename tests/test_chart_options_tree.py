"""The chart options module as importers see it: its imports, constants and functions in their
order, and every class with its bases, its place in the order and its class attributes."""
import inspect

import pytest

import frameloom.views.chart_builder_options as options

MODULE = "frameloom.views.chart_builder_options"

IMPORTS = ["inspect", "textwrap", "traceback", "Markdown", "attr", "widgets", "go", "env", "get_option", "DF_OLD",
           "execute_asynchronously", "exec_code", "notification", "string_to_code", "Block", "Singleselect",
           "Multiselect", "CopyButton", "Button", "CloseButton", "Text", "ListInput", "DictInput",
           "IndentationDictItem", "SideBySideDictItem", "palette_catalog", "marker_symbol_table"]

FIRST_CONSTANTS = {
    "PLOTLY_LINESTYLE_OPTIONS": ["solid", "dot", "dash", "longdash", "dashdot", "longdashdot"],
    "SHOW_CODE": False,
    "LABEL_WIDTH": "180px",
    "ALL_COLUMNS": "frameloom_all_columns_placeholder",
    "FIGURE": "figure__frameloom_template_name",
}

CONFIG_DEFAULTS = {"show_in_config_selector": True, "can_be_added_multiple_times": False}

# Every class in its order of definition: its bases, in order, and its class attributes as
# the module (and the hooks of its bases) leave them.
CLASSES = [
    ("PlotCreatorBlock", ["Block"], {"name": "TO BE OVERRIDEN", "show_needs_to_be_refreshed_label": False}),
    ("ResultRenderer", ["PlotCreatorBlock"], {"name": "TO BE OVERRIDEN"}),
    ("DfOutdatedNote", ["PlotCreatorBlock"], {"name": "TO BE OVERRIDEN"}),
    ("ConfigurationSelector", ["PlotCreatorBlock"], {"name": "Add property"}),
    ("PlotlyFigureCode", ["object"], {}),
    ("ConfigFamilyInterface", ["object"], {"config_family": None}),
    ("ConfigFamily", ["ConfigFamilyInterface"], {"config_family": None}),
    ("YAxisConfigFamily", ["ConfigFamily"], {"config_family": f"{MODULE}.YAxisConfigFamily"}),
    ("DataframeConfig", ["object"], {}),
    ("Configuration", ["PlotCreatorBlock"], {"name": None, "description": None, **CONFIG_DEFAULTS}),
    ("Sampling", ["Configuration"],
     {"name": "Sampling", "description": "", "show_in_config_selector": False, "can_be_added_multiple_times": False}),
    ("FigureExportAsStaticImage", ["Configuration"],
     {"name": "Figure: export as static image", "description": "Save image as png, jpeg, jpg, svg, pdf, web, eps",
      "_file_extension": None, "show_in_config_selector": True, "can_be_added_multiple_times": True}),
    ("FigureExportAsJSON", ["Configuration"],
     {"name": "Figure: export as JSON file", "description": "Save .json file", "_file_extension": ".json",
      **CONFIG_DEFAULTS}),
    ("FigureExportAsPlotlyFile", ["FigureExportAsJSON"],
     {"name": "Figure: export as .plotly file", "description": "Save figure for plotly chart editor",
      "_file_extension": ".plotly", **CONFIG_DEFAULTS}),
]

# Names bound between the classes, each right before the class named.
BOUND_BEFORE = {"PlotlyFigureCode": ["str_to_list", "list_of_str"],
                "ConfigFamilyInterface": ["Code", "config_class_belongs_to_any_family",
                                          "config_classes_belong_to_same_family"]}


def module_names():
    return [name for name in vars(options) if not name.startswith("__")]


def test_imports_then_constants_then_the_framework_in_their_order():
    expected = IMPORTS + list(FIRST_CONSTANTS)
    for name, _, _ in CLASSES:
        expected += BOUND_BEFORE.get(name, []) + [name]
    assert module_names()[:len(expected)] == expected
    assert {name: getattr(options, name) for name in FIRST_CONSTANTS} == FIRST_CONSTANTS
    assert options.Code is options.PlotlyFigureCode
    assert inspect.ismodule(options.palette_catalog) and inspect.ismodule(options.marker_symbol_table)


@pytest.mark.parametrize(("name", "bases", "attributes"), CLASSES, ids=[row[0] for row in CLASSES])
def test_class_tree(name, bases, attributes):
    cls = getattr(options, name)
    assert cls.__module__ == MODULE and cls.__qualname__ == name
    assert [base.__name__ for base in cls.__bases__] == bases
    assert {key: getattr(cls, key) for key in attributes} == attributes


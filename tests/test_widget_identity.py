"""Every widget class of the package: front-end names, module, version, registry, DOM classes."""
import importlib
import subprocess
import sys
import weakref

import ipywidgets
import pytest

import frameloom
from conftest import collect_garbage

VERSION = frameloom.__widgets_version__

# module, class, model name, view name, the class ipywidgets' registry holds for those names
# (a class that is not registered itself takes its parent's names and entry).
CLASSES = [
    ("button", "BaseButton", "ButtonModel", "ButtonView", "BaseButton"),
    ("button", "Button", "ButtonModel", "ButtonView", "BaseButton"),
    ("clipboard_control", "BaseCopyButton", "FlmCopyButtonModel", "FlmCopyButtonView", "BaseCopyButton"),
    ("clipboard_control", "CopyButton", "FlmCopyButtonModel", "FlmCopyButtonView", "BaseCopyButton"),
    ("vector_icon_control", "SVGButton", "SVGButtonModel", "SVGButtonView", "SVGButton"),
    ("vector_icon_control", "CloseButton", "SVGButtonModel", "SVGButtonView", "SVGButton"),
    ("vector_icon_control", "BackButton", "SVGButtonModel", "SVGButtonView", "SVGButton"),
    ("clickable", "ClickableWidget", "FlmClickableModel", "FlmClickableView", "ClickableWidget"),
    ("attention_marker", "FocusPoint", "FlmFocusPointModel", "FlmFocusPointView", "FocusPoint"),
    ("attention_frame", "FocusBox", "FlmFocusBoxModel", "FlmFocusBoxView", "FocusBox"),
    ("kernel_wakeup", "MainThreadTrigger", "FlmMainThreadTriggerModel", "FlmMainThreadTriggerView",
     "MainThreadTrigger"),
    ("tabs", "Tab", "FlmTabModel", "FlmTabView", "Tab"),
    ("glimpse", "GlimpseRow", "FlmGlimpseRowModel", "FlmGlimpseRowView", "GlimpseRow"),
    ("glimpse", "GlimpseHeader", "FlmGlimpseHeaderModel", "FlmGlimpseHeaderView", "GlimpseHeader"),
    # V1 is registered after V0 under the same names, so the registry ends up holding V1.
    ("suggest_input", "FlmAutocompleteTextV0", "FlmAutocompleteTextModel", "FlmAutocompleteTextView",
     "FlmAutocompleteTextV1"),
    ("suggest_input", "FlmAutocompleteTextV1", "FlmAutocompleteTextModel", "FlmAutocompleteTextView",
     "FlmAutocompleteTextV1"),
    ("selectize", "Singleselect", "FlmSingleselectModel", "FlmSingleselectView", "Singleselect"),
    ("selectize", "MultiselectInput", "FlmMultiselectModel", "FlmMultiselectView", "MultiselectInput"),
    ("text", "Text", "FlmTextModel", "FlmTextView", "Text"),
    ("grid", "Grid", "FlmGridModel", "FlmGridView", "Grid"),
    ("step_picker", "StepPicker", "FlmStepPickerModel", "FlmStepPickerView", "StepPicker"),
]


def widget_class(module, name):
    return getattr(importlib.import_module(f"frameloom.widgets.{module}"), name)


@pytest.mark.parametrize(("module", "name", "model", "view", "registered"), CLASSES,
                         ids=[c[1] for c in CLASSES])
def test_identity_traits_and_registration(module, name, model, view, registered):
    cls = widget_class(module, name)
    state = cls().get_state()
    assert {k: state[k] for k in ("_model_name", "_view_name", "_model_module", "_view_module",
                                  "_model_module_version", "_view_module_version")} == {
        "_model_name": model, "_view_name": view, "_model_module": "frameloom", "_view_module": "frameloom",
        "_model_module_version": VERSION, "_view_module_version": VERSION}
    for trait in ("_model_name", "_view_name", "_model_module", "_view_module",
                  "_model_module_version", "_view_module_version"):
        assert cls.class_traits()[trait].metadata.get("sync") is True, trait
    registry = ipywidgets.widgets.widget._registry
    assert registry.get("frameloom", VERSION, model, "frameloom", VERSION, view) is widget_class(module, registered)


@pytest.mark.parametrize(("module", "name", "kwargs", "classes"), [
    ("button", "BaseButton", {"css_classes": ["a", "b"]}, ["a", "b"]),
    ("clipboard_control", "BaseCopyButton", {}, ["frameloom-button-secondary", "frameloom-copy-button"]),
    ("clipboard_control", "CopyButton", {}, ["frameloom-button-secondary", "frameloom-copy-button"]),
    ("clipboard_control", "CopyButton", {"css_classes": ["a"], "description": "", "icon": "copy", "style": "primary"},
     ["a", "frameloom-icon-button", "frameloom-button-primary", "frameloom-copy-button"]),
    ("vector_icon_control", "SVGButton", {}, ["frameloom-svg-button"]),
    ("vector_icon_control", "CloseButton", {"css_classes": ["x"]}, ["x", "frameloom-svg-button"]),
    ("vector_icon_control", "BackButton", {}, ["frameloom-svg-button"]),
    ("clickable", "ClickableWidget", {}, ["frameloom-clickable"]),
    ("attention_marker", "FocusPoint", {}, ["frameloom-focuspoint"]),
    ("attention_frame", "FocusBox", {}, ["frameloom-focusbox"]),
    ("kernel_wakeup", "MainThreadTrigger", {}, []),
    ("tabs", "Tab", {}, ["frameloom-tab"]),
    ("glimpse", "GlimpseRow", {}, ["frameloom-glimpse-row"]),
    ("glimpse", "GlimpseHeader", {}, ["frameloom-glimpse-header"]),
    ("suggest_input", "FlmAutocompleteTextV0", {}, []),
    ("suggest_input", "FlmAutocompleteTextV1", {"css_classes": ["b", "a"]}, ["b", "a"]),
])
def test_dom_classes_in_order(module, name, kwargs, classes):
    assert list(widget_class(module, name)(**kwargs)._dom_classes) == classes


def test_widgets_package_offers_the_short_names():
    import frameloom.widgets as package

    offered = {name: getattr(package, name) for name in (
        "Button", "CopyButton", "CloseButton", "GlimpseRow", "GlimpseHeader",
        "FlmAutocompleteTextV0", "FlmAutocompleteTextV1")}
    assert {name: cls.__module__ for name, cls in offered.items()} == {
        "Button": "frameloom.widgets.button", "CopyButton": "frameloom.widgets.clipboard_control",
        "CloseButton": "frameloom.widgets.vector_icon_control", "GlimpseRow": "frameloom.widgets.glimpse",
        "GlimpseHeader": "frameloom.widgets.glimpse", "FlmAutocompleteTextV0": "frameloom.widgets.suggest_input",
        "FlmAutocompleteTextV1": "frameloom.widgets.suggest_input"}


MODULES = sorted({c[0] for c in CLASSES})


def test_modules_need_the_package_roots_widgets_version():
    # A fresh interpreter: extension modules cannot be imported a second time.
    script = (
        "import importlib, frameloom\n"
        "del frameloom.__widgets_version__\n"
        f"for name in {MODULES!r}:\n"
        "    try:\n"
        "        importlib.import_module('frameloom.widgets.' + name)\n"
        "    except ImportError as error:\n"
        "        print(name, type(error).__name__, error.__cause__ or error)\n"
        "    else:\n"
        "        print(name, 'imported')\n")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == [
        f"{name} ImportError cannot import name '__widgets_version__' from 'frameloom'" for name in MODULES]


@pytest.mark.parametrize(("module", "name"), [
    ("clipboard_control", "CopyButton"), ("clickable", "ClickableWidget"), ("kernel_wakeup", "MainThreadTrigger"),
    ("tabs", "Tab"), ("glimpse", "GlimpseRow"), ("suggest_input", "FlmAutocompleteTextV1"),
])
def test_closed_widgets_with_handlers_are_collected(module, name):
    widget = widget_class(module, name)()
    widget.close()  # ipywidgets keeps every open widget in its registry
    ref = weakref.ref(widget)
    del widget
    collect_garbage()
    assert ref() is None

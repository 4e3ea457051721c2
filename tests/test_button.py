"""Buttons: identity, classes, style and type rules, clicks."""
import ipywidgets
import pytest
import traitlets

import frameloom
from frameloom.widgets import Button
from frameloom.widgets.button import BaseButton


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def test_identity_and_registration():
    button = Button()
    state = button.get_state()
    assert {k: state[k] for k in ("_model_name", "_view_name", "_model_module", "_view_module",
                                  "_model_module_version", "_view_module_version")} == {
        "_model_name": "ButtonModel", "_view_name": "ButtonView", "_model_module": "frameloom",
        "_view_module": "frameloom", "_model_module_version": frameloom.__widgets_version__,
        "_view_module_version": frameloom.__widgets_version__}
    registry = ipywidgets.widgets.widget._registry
    assert registry.get("frameloom", frameloom.__widgets_version__, "ButtonModel", "frameloom",
                        frameloom.__widgets_version__, "ButtonView") is BaseButton


@pytest.mark.parametrize(("kwargs", "classes"), [
    pytest.param({}, ["frameloom-button-secondary"], id="default"),
    pytest.param({"icon": "pencil"}, ["frameloom-icon-button", "frameloom-button-secondary"], id="icon-only"),
    pytest.param({"icon": "pencil", "description": "Edit"}, ["frameloom-button-secondary"], id="icon-and-text"),
    pytest.param({"style": None}, [], id="no-style"),
    pytest.param({"style": "primary"}, ["frameloom-button-primary"], id="primary"),
    pytest.param({"css_classes": ["a", "b"], "icon": "x"}, ["a", "b", "frameloom-icon-button", "frameloom-button-secondary"],
                 id="caller-classes-first"),
])
def test_dom_classes(kwargs, classes):
    assert list(Button(**kwargs)._dom_classes) == classes


@pytest.mark.parametrize(("kwargs", "error", "message"), [
    pytest.param({"description": 5}, TypeError, "Argument 'description' has incorrect type (expected str, got int)",
                 id="int-description"),
    pytest.param({"icon": b"x"}, TypeError, "Argument 'icon' has incorrect type (expected str, got bytes)", id="bytes-icon"),
    pytest.param({"style": type("S", (str,), {})("primary")}, TypeError,
                 "Argument 'style' has incorrect type (expected str, got S)", id="str-subclass"),
    pytest.param({"style": "danger"}, ValueError, "The 'style' argument has to be one of ['primary', 'secondary']",
                 id="unknown-style"),
])
def test_bad_arguments_are_refused_before_any_widget_exists(kwargs, error, message):
    before = len(ipywidgets.widgets.widget._instances)
    with pytest.raises(error) as info:
        Button(**kwargs)
    assert str(info.value) == message
    assert len(ipywidgets.widgets.widget._instances) == before


def test_too_many_positional_arguments():
    with pytest.raises(TypeError, match="takes from 1 to 4 positional arguments but 5 were given"):
        Button("a", "b", "primary", "extra")


def test_clicks_reach_callbacks_in_order_and_can_be_removed():
    calls = []
    first = lambda b: calls.append(("first", b))  # noqa: E731
    button = Button("Run", on_click=first, style="primary")
    assert button.description == "Run"
    button.on_click(lambda b: calls.append(("second", b)))
    click(button)
    button.on_click(first, remove=True)
    click(button)
    assert calls == [("first", button), ("second", button), ("second", button)]


def test_base_button_hands_style_to_the_library():
    with pytest.raises(traitlets.TraitError, match="style"):
        BaseButton(style="primary")
    base = BaseButton(css_classes=["x"], description="d")
    assert (list(base._dom_classes), base.description) == (["x"], "d")

"""frameloom's settings: `get_option`/`set_option` and the process-wide display flags."""
import re

# Whether a displayed DataFrame starts on the interface side: the user's last choice
# ("Show frameloom UI" / "Show static HTML") for the rest of the session.
SHOW_FRAMELOOM_UI = False
SHOW_NEW_VERSION_NOTIFICATION = True

_DEFAULTS = {
    "global.show_live_code_export": True,
    "global.undo_levels": 5,
    "global.export_transformation_descriptions": True,
    "global.log_errors": True,
    "global.random_seed": 42,
    "plotly.row_limit": 10_000,
    # Where users send feature requests and feedback: every mail link and text that asks
    # for one reads it here.
    "global.feature_request_email": "feedback@frameloom.dev",
}

# A plain address: it goes into mailto links and texts, so nothing that could end them.
_EMAIL = re.compile(r"[^@\s<>\"'&?#%]+@[^@\s<>\"'&?#%]+\.[^@\s<>\"'&?#%.]+")

_options = dict(_DEFAULTS)


def get_option(key):
    """Return the current value of the setting `key`, e.g. "global.undo_levels"."""
    try:
        return _options[key]
    except KeyError:
        raise KeyError(f"Unknown frameloom option {key!r}. Valid options: {sorted(_options)}") from None


def set_option(key, value):
    """Set the setting `key` to `value`; the value must have the default's type."""
    if key not in _options:
        raise KeyError(f"Unknown frameloom option {key!r}. Valid options: {sorted(_options)}")
    expected = type(_DEFAULTS[key])
    if expected is int and (isinstance(value, bool) or not isinstance(value, int)):
        raise TypeError(f"Option {key!r} takes an int, got {type(value).__name__}")
    if expected is bool and not isinstance(value, bool):
        raise TypeError(f"Option {key!r} takes True or False, got {type(value).__name__}")
    if expected is str and not isinstance(value, str):
        raise TypeError(f"Option {key!r} takes a text, got {type(value).__name__}")
    if key == "global.feature_request_email" and not _EMAIL.fullmatch(value):
        raise ValueError(f"Option 'global.feature_request_email' must be an e-mail address such as "
                         f"'name@example.com', not {value!r}")
    if key == "global.undo_levels" and value < 0:
        raise ValueError("Option 'global.undo_levels' must not be negative")
    _options[key] = value


def reset_options():
    """Put every setting back to its default."""
    _options.clear()
    _options.update(_DEFAULTS)

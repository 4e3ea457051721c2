"""Errors for the user, local usage and error reports, and the small widgets that show
notices."""
import html
import logging

import ipywidgets as widgets

_usage_logger = logging.getLogger("frameloom.usage")

class FrameloomError(Exception):
    """An error for the user; its message is an HTML text."""


class DisplayFailure(Exception):
    """The history took a change, the cell and the kernel's variables follow it, but a view
    could not show it; `error` is what that view raised."""

    def __init__(self, error):
        super().__init__(f"{type(error).__name__}: {error}")
        self.error = error


# ---------------------------------------------------------------- reports (local only)


def log_action(category, location, action):
    """Record a usage event. It stays on this machine: it is only logged locally."""
    _usage_logger.debug("action %s | %s | %s", category, location, action)


def log_jupyter_action(category, location, action):
    """Record a usage event that happened in a notebook cell (local only)."""
    _usage_logger.debug("jupyter %s | %s | %s", category, location, action)


def log_setup(category, location, action):
    """Record a set-up event such as enable() or disable() (local only)."""
    _usage_logger.debug("setup %s | %s | %s", category, location, action)


def log_error(category, origin, message, error=None):
    """Record an error in frameloom's error log (local only)."""
    logging.getLogger("frameloom.disk_journal").error(
        "%s | %s | %s", category, origin, message, exc_info=error
    )


# ---------------------------------------------------------------- small widgets

_NOTIFICATION_TYPES = ("info", "success", "warning", "error")


def notification(text=None, type="info", message=None):
    """A widget that shows the HTML `text` (or `message`) styled as `type` ("info",
    "success", "warning" or "error"). Callers escape the user and data texts in it."""
    if text is None:
        text = "" if message is None else message
    if type not in _NOTIFICATION_TYPES:
        raise ValueError(f"notification type must be one of {list(_NOTIFICATION_TYPES)}, not {type!r}")
    # Classes given as it is made: each one added later is one more message to the page.
    return widgets.HTML(value=str(text), _dom_classes=("frameloom-notification", f"frameloom-notification-{type}"))


def collapsible_notification(title, html, type="info"):
    """A notification that shows `title` and, once the user opens it, the HTML `html`."""
    return notification(f"<details><summary>{title}</summary>{html}</details>", type=type)


_SPACE_SIZES = {"xxxs": 1, "xxs": 2, "xs": 4, "sm": 8, "md": 12, "lg": 16, "xl": 24, "xxl": 32, "xxxl": 48}


def VSpace(size="md"):
    """A vertical spacer of the size word `size` ("xxxs" ... "xxxl")."""
    if size not in _SPACE_SIZES:
        raise ValueError(f"VSpace size must be one of {list(_SPACE_SIZES)}, not {size!r}")
    return widgets.Box(layout=widgets.Layout(height=f"{_SPACE_SIZES[size]}px"))


def escape(text):
    """HTML-escape a user or data text before it is shown in an HTML widget."""
    return html.escape(str(text))

"""Process-wide switches for developers."""
import os

# Show full Python tracebacks instead of friendly error messages.
SHOW_RAW_EXCEPTIONS = os.environ.get("FRAMELOOM_SHOW_RAW_EXCEPTIONS", "") not in ("", "0", "false", "False")

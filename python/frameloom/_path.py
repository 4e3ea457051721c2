"""Where frameloom keeps its files."""
from pathlib import Path

# The package's own folder (sample data, images).
FRAMELOOM_ROOT_PATH = Path(__file__).resolve().parent
# The user's configuration folder: the error log lives here.
FRAMELOOM_LIBRARY_CONFIG_PATH = Path.home() / ".frameloom"

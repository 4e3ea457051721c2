"""Where frameloom keeps its files."""
from pathlib import Path

# The package's own folder (sample data, images).
FRAMELOOM_ROOT_PATH = Path(__file__).resolve().parent
# The same folder under the name the steps use for their pictures (assets/img).
FRAMELOOM_LIBRARY_ROOT_PATH = FRAMELOOM_ROOT_PATH
# The user's configuration folder: the error log lives here.
FRAMELOOM_LIBRARY_CONFIG_PATH = Path.home() / ".frameloom"

"""The error log: set up when frameloom is imported, each case in a fresh process with its
own home folder."""
import re
import sys
from pathlib import Path

import pytest

from frameloom import _types
from frameloom.setup import disk_journal
from tests.conftest import run_python



def record(level, message):
    """A log line: time with milliseconds, level name, message."""
    return r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} " + level + " " + re.escape(message)


# An ASCII-only locale: the log must still hold any text, as UTF-8.
ASCII_LOCALE = {"LC_ALL": "C", "LANG": "C", "PYTHONCOERCECLOCALE": "0", "PYTHONUTF8": "0"}
PACKAGE = str(Path(disk_journal.__file__).parent.parent)


def test_first_import_creates_the_log_and_records_are_appended(tmp_path):
    log_file = tmp_path / ".frameloom" / "ERROR_LOGS"
    first = run_python("""
import logging, os
import frameloom as flm
print(os.path.getsize(flm.setup.disk_journal.ERROR_LOG_FILE))
flm.setup.disk_journal.print_log_contents()
logging.getLogger("frameloom.disk_journal").debug("first \\u2713 Gr\\u00fc\\u00dfe")
logging.getLogger("frameloom.disk_journal.step").error("second")
""", tmp_path, env=ASCII_LOCALE)
    assert (first.returncode, first.stderr, first.stdout) == (0, "", "0\n\n")
    lines = log_file.read_bytes().decode("utf-8").splitlines()
    assert len(lines) == 2
    assert re.fullmatch(record("DEBUG", "first \u2713 Gr\u00fc\u00dfe"), lines[0])
    assert re.fullmatch(record("ERROR", "second"), lines[1])

    second = run_python("""
import logging, sys
import frameloom as flm
del sys.modules["frameloom.setup.disk_journal"]
import frameloom.setup.disk_journal as again
logging.getLogger("frameloom.disk_journal").warning("third")
again.print_log_contents()
""", tmp_path)
    assert second.returncode == 0, second.stderr
    contents = log_file.read_text(encoding="utf-8")
    assert len(contents.splitlines()) == 3  # "third" once: no second handler
    assert second.stdout == contents + "\n"


# What a child prints about its error log after `import frameloom`.
REPORT = """
import logging
from pathlib import Path
journal = logging.getLogger("frameloom.disk_journal")
print(len(journal.handlers), hasattr(flm.setup.disk_journal, "handler"))
"""
# Reading the option needs frameloom.config before the package root sets up the log.
QUIET_IMPORT = f"""
import sys, types
package = types.ModuleType("frameloom")
package.__path__ = [{PACKAGE!r}]
sys.modules["frameloom"] = package
from frameloom import config
config.set_option("global.log_errors", False)
import frameloom.setup.disk_journal
flm = package
"""


def read_only_home(home):
    home.chmod(0o555)


def file_in_the_folders_place(home):
    (home / ".frameloom").write_text("not a folder", encoding="utf-8")


@pytest.mark.parametrize(("spoil", "log_errors", "message"), [
    pytest.param(read_only_home, True, "PermissionError when trying to set the FileHandler for the disk_journal",
                 id="read-only-home"),
    pytest.param(read_only_home, False, None, id="read-only-home-quiet"),
    pytest.param(file_in_the_folders_place, True, "FileExistsError when trying to set the FileHandler for the disk_journal",
                 id="file-in-the-folders-place"),
])
def test_import_succeeds_without_a_log_file_when_the_folder_cannot_be_made(tmp_path, spoil, log_errors, message):
    home = tmp_path / "home"
    home.mkdir()
    spoil(home)
    try:
        result = run_python(("import frameloom as flm" if log_errors else QUIET_IMPORT) + REPORT, home,
                            without_write_override=True)
    finally:
        home.chmod(0o755)
    assert (result.returncode, result.stdout) == (0, "0 False\n"), result.stderr
    if message is None:
        assert result.stderr == ""
    else:
        assert result.stderr.startswith(message + "\nTraceback (most recent call last):\n")
        assert result.stderr.rstrip().splitlines()[-1].startswith(message.split()[0] + ": [Errno ")
    assert not (home / ".frameloom").is_dir()


def test_print_log_contents_without_a_log_file_raises(tmp_path, monkeypatch, capsys):
    monkeypatch.setattr(disk_journal, "ERROR_LOG_FILE", tmp_path / "missing")
    with pytest.raises(FileNotFoundError):
        disk_journal.print_log_contents()
    assert capsys.readouterr().out == ""


def test_one_function_type_for_the_package():
    assert type(disk_journal.print_log_contents) is _types.CyFunctionType is type(_types._f)
    assert disk_journal.print_log_contents.__doc__.startswith("Prints all the contents of the log file.")
    assert "flm.setup.disk_journal.print_log_contents()" in disk_journal.print_log_contents.__doc__
    assert sys.modules["frameloom.setup.disk_journal"] is disk_journal


def test_a_failing_background_task_reaches_the_error_log(tmp_path):
    result = run_python("""
import frameloom as flm
from frameloom.helper import execute_asynchronously
def load_the_interface():
    raise ValueError("boom \\u2713")
execute_asynchronously(load_the_interface).join(10)
flm.setup.disk_journal.print_log_contents()
""", tmp_path)
    assert result.returncode == 0, result.stderr
    assert re.match(record("ERROR", "background task | load_the_interface | Error in background task"), result.stdout)
    assert "Traceback (most recent call last):" in result.stdout
    assert "ValueError: boom \u2713" in result.stdout

"""enable() and disable(): the display hook, the startup file and the messages."""
import json
import os
import re

import pandas as pd
import pytest

import frameloom
from frameloom import config
from frameloom.setup import import_
from frameloom.setup import notebook_render_hook as hook
from tests.conftest import record_calls, run_python

ENABLED = (
    "Success: the frameloom extension was enabled successfully. You can disable it via 'flm.disable()'. "
    "You will now see a magic frameloom button when you display your dataframes, for example via 'df'")
DISABLED_START = (
    "The frameloom extension was disabled. You can enable it again via 'flm.enable()'. In case that "
    "frameloom was not helpful to you, we are sorry and would like to fix this. Please write us a quick mail to ")
UPDATE_ERROR = "frameloom error: there was an error when updating the startup file"


def startup_text(import_line, call_line):
    return "\n".join([
        "",
        "# HOW TO ACTIVATE AUTO-IMPORT:",
        "# as written, this file does not import frameloom; you have two options:",
        "# 0) if you want every new kernel to import frameloom as flm",
        "#    you can uncomment the import statement below",
        "# 1) if you never want to use frameloom again, you can delete this file",
        "",
        "try:",
        "    " + import_line,
        "    " + call_line,
        "    pass",
        "except:",
        "    pass",
    ]) + "\n"


ENABLED_FILE = startup_text("# import frameloom as flm", "flm._enable_rich_pandas_df()")
DISABLED_FILE = startup_text("# import frameloom as flm", "# flm._enable_rich_pandas_df()")


@pytest.fixture
def startup(tmp_path, monkeypatch, restore_dataframe_display):
    """A private home: the IPython startup folder path in it, not yet created."""
    monkeypatch.setenv("HOME", str(tmp_path))
    folder = tmp_path / ".ipython" / "profile_default" / "startup"
    monkeypatch.setattr(import_, "IPYTHON_STARTUP_FOLDER", folder)
    monkeypatch.setattr(import_, "STARTUP_FILE", folder / "frameloom_autoimport.py")
    return folder


@pytest.fixture
def events(monkeypatch):
    return record_calls(monkeypatch, import_, "log_setup", "log_jupyter_action")


def folder_error(folder):
    return f"Error: Could not find the default IPython startup folder at {folder}"


def test_enable_and_disable_switch_the_display_and_rewrite_the_startup_file(startup, capsys, events):
    startup.mkdir(parents=True)
    file = startup / "frameloom_autoimport.py"
    assert (frameloom.enable, frameloom.disable, frameloom._enable_rich_pandas_df) == (
        import_.enable, import_.disable, import_._enable_rich_pandas_df)

    assert frameloom.enable() is None
    assert pd.DataFrame._ipython_display_ is hook.frameloom_display_df
    assert file.read_text(encoding="utf-8") == ENABLED_FILE
    assert len(ENABLED_FILE.splitlines()) == 13
    assert capsys.readouterr().out == ENABLED + "\n"

    assert frameloom.disable() is None
    assert "_ipython_display_" not in vars(pd.DataFrame)  # pandas defines none
    assert file.read_text(encoding="utf-8") == DISABLED_FILE
    out = capsys.readouterr().out
    assert re.fullmatch(re.escape(DISABLED_START) + r"\S+@\S+ so that we can serve you better in the future\. "
                        r"Best regards, .+\n", out)
    assert events == [("log_setup", "other", "JupyterCell", "flm.enable()"),
                      ("log_setup", "other", "JupyterCell", "flm.disable()")]


def test_disabled_text_names_the_configured_feature_request_contact(startup, capsys):
    startup.mkdir(parents=True)
    config.set_option("global.feature_request_email", "requests@analytics-team.example.com")
    import_.disable()
    assert capsys.readouterr().out.startswith(
        DISABLED_START + "requests@analytics-team.example.com so that we can serve you better in the future. ")


@pytest.mark.parametrize(("folder_exists", "print_messages", "expected_out"), [
    pytest.param(True, False, "", id="quiet"),
    pytest.param(False, False, "{folder_error}\n", id="no-folder-quiet"),
    pytest.param(False, True, "{folder_error}\n" + ENABLED + "\n", id="no-folder"),
])
def test_enable_messages(startup, capsys, folder_exists, print_messages, expected_out):
    if folder_exists:
        startup.mkdir(parents=True)
    import_.enable(print_messages=print_messages)
    assert capsys.readouterr().out == expected_out.format(folder_error=folder_error(startup))
    assert pd.DataFrame._ipython_display_ is hook.frameloom_display_df  # the hook does not need the file
    assert (startup / "frameloom_autoimport.py").exists() == folder_exists
    assert import_._update_startup_file(extend_pandas_df=True) is folder_exists


def test_autostartup_file_is_only_added_where_none_exists(startup, capsys):
    import_._maybe_add_autostartup_file()  # no folder: nothing, silently
    assert not startup.exists()
    startup.mkdir(parents=True)
    import_._maybe_add_autostartup_file()
    file = startup / "frameloom_autoimport.py"
    assert file.read_text(encoding="utf-8") == DISABLED_FILE
    file.write_text("# mine\n", encoding="utf-8")
    import_._maybe_add_autostartup_file()
    assert file.read_text(encoding="utf-8") == "# mine\n"
    assert capsys.readouterr().out == ""
    import_._create_or_reset_startup_file()
    assert file.read_text(encoding="utf-8") == ""


def fail(*args, **kwargs):
    raise OSError(28, "No space left on device")


@pytest.mark.parametrize("break_it", [
    pytest.param(lambda mp, file: mp.setattr(os, "fsync", fail), id="write-fails"),
    pytest.param(lambda mp, file: mp.setattr(os, "replace", fail), id="replace-fails"),
    pytest.param(lambda mp, file: (file.unlink(), file.mkdir()), id="folder-in-the-files-place"),
])
def test_a_failed_rewrite_keeps_the_old_file_and_says_so(startup, capsys, monkeypatch, break_it):
    startup.mkdir(parents=True)
    file = startup / "frameloom_autoimport.py"
    file.write_text("# the user's own\n", encoding="utf-8")
    break_it(monkeypatch, file)
    before = file.read_text(encoding="utf-8") if file.is_file() else "a folder"

    assert import_._update_startup_file(auto_import=False, extend_pandas_df=True) is False
    assert capsys.readouterr().out == UPDATE_ERROR + "\n"
    assert (file.read_text(encoding="utf-8") if file.is_file() else "a folder") == before
    assert sorted(p.name for p in startup.iterdir()) == ["frameloom_autoimport.py"]  # no temporary left

    import_.enable(print_messages=False)
    assert capsys.readouterr().out == UPDATE_ERROR + "\n"
    assert pd.DataFrame._ipython_display_ is hook.frameloom_display_df


def test_a_failed_first_write_adds_no_file(startup, capsys, monkeypatch):
    startup.mkdir(parents=True)
    monkeypatch.setattr(os, "replace", fail)
    import_._maybe_add_autostartup_file()
    assert capsys.readouterr().out == "frameloom error: unable to add autostartup file\n"
    assert list(startup.iterdir()) == []


def test_rewrite_keeps_the_files_permissions(startup):
    startup.mkdir(parents=True)
    import_._update_startup_file()
    file = startup / "frameloom_autoimport.py"
    assert file.stat().st_mode & 0o777 == 0o644
    file.chmod(0o600)
    import_._update_startup_file(extend_pandas_df=True)
    assert (file.stat().st_mode & 0o777, file.read_text(encoding="utf-8")) == (0o600, ENABLED_FILE)


@pytest.mark.parametrize(("text", "flm_bound", "expected_events"), [
    pytest.param(ENABLED_FILE, False, [], id="flm-not-bound"),
    pytest.param(ENABLED_FILE, True, [("log_jupyter_action", "other", "ipython startup", "auto_import frameloom")],
                 id="flm-bound"),
    pytest.param(ENABLED_FILE.replace("# import", "import"), False,
                 [("log_jupyter_action", "other", "ipython startup", "auto_import frameloom")], id="import-uncommented"),
    pytest.param(DISABLED_FILE, True, [], id="disabled"),
])
def test_what_the_startup_file_does_when_ipython_runs_it(events, text, flm_bound, expected_events):
    namespace = {"flm": frameloom} if flm_bound else {}
    exec(compile(text, "frameloom_autoimport.py", "exec"), namespace)  # noqa: S102 - as IPython runs it
    assert events == expected_events


def test_import_reports_once_and_changes_nothing(tmp_path):
    code = """
import json, logging, sys
messages = []
handler = logging.Handler()
handler.emit = lambda record: messages.append(record.getMessage())
usage = logging.getLogger("frameloom.usage")
usage.addHandler(handler)
usage.setLevel(logging.DEBUG)
import pandas as pd
import frameloom
from frameloom import config
from frameloom.setup import import_
print(json.dumps({
    "messages": messages,
    "write_key": import_.analytics.write_key,
    "analytics": import_.analytics.__name__,
    "top_level_analytics": "analytics" in sys.modules,
    "segment_level": logging.getLogger("segment").level,
    "hooked": "_ipython_display_" in vars(pd.DataFrame),
    "startup_file": str(import_.STARTUP_FILE),
}))
"""
    result = run_python(code, tmp_path)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert re.fullmatch("[A-Za-z0-9]{32}", report.pop("write_key"))
    assert report == {
        "messages": ["jupyter other | JupyterCell | import frameloom"],
        "analytics": "frameloom.analytics",
        "top_level_analytics": False,
        "segment_level": 50,
        "hooked": False,
        "startup_file": str(tmp_path / ".ipython" / "profile_default" / "startup" / "frameloom_autoimport.py"),
    }
    assert not (tmp_path / ".ipython").exists()

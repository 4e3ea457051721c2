"""The CSV and Excel loaders: the options section for each kind of selection, the read code
for ordinary and hostile file names and separators (run against real files), every Excel
ending, and files that fail to read."""
import os

import pandas as pd
import pytest

from excel_files import HEADER, ROWS, WRITERS
from frameloom import config
from frameloom.views.file_import_view import (CSVLoader, CSVOptions, ExcelLoader, ExcelOptions, LoaderOptionsSection,
                                              csv_options_embeddable, excel_options_embeddable)
from hostile_frames import PROBE
from tests.conftest import from_browser

EXCEL_FRAME = pd.DataFrame(ROWS, columns=HEADER)


class Receiver:
    """An `on_open_file` that records its calls and runs the code as the interface does."""

    def __init__(self, fail=None):
        self.calls, self.frames, self.fail = [], [], fail

    def __call__(self, df_name, code):
        self.calls.append((df_name, code))
        if self.fail is not None:
            raise self.fail
        self.frames.append(eval(code, {"pd": pd}))  # noqa: S307 - the loader's read code


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def messages(options):
    return " ".join(w.value for w in options.messages.children)


# ---------------------------------------------------------------- options section


def test_the_section_shows_the_hint_the_panel_or_an_error_for_each_selection(tmp_path, monkeypatch):
    data = tmp_path / "data.csv"
    data.write_text("a\n1\n")
    receiver = Receiver()
    section = LoaderOptionsSection(csv_options_embeddable, receiver)
    hint = "Please click on a file to select it."
    assert [w.value for w in section.children] == [hint]
    assert "frameloom-notification-info" in section.children[0]._dom_classes

    section.path_changed(path=str(data))
    (panel,) = section.children
    assert isinstance(panel, CSVOptions) and (panel.path, panel.on_open_file) == (str(data), receiver)
    panel.df_name_input.value, panel.column_separator_input.value = "mine", ";"
    section.path_changed(path=str(data))  # a new selection: a fresh panel with the defaults
    assert section.children[0] is not panel
    assert [section.children[0].df_name_input.value, section.children[0].column_separator_input.value] == ["df", ","]

    section.path_changed(path=f"{tmp_path}/")
    assert [w.value for w in section.children] == [hint]

    section.path_changed(path=str(tmp_path / "gone.csv"))
    assert section.children[0].value == "<b>Error:</b> The selected path seems to be neither a folder nor a file"

    monkeypatch.setattr(os, "access", lambda path, mode: False)
    section.path_changed(path=str(data))
    assert section.children[0].value == "<b>Access Denied:</b> File cannot be read. Please choose a different file"
    assert "frameloom-notification-error" in section.children[0]._dom_classes


def test_the_loaders_place_a_chooser_of_their_endings_beside_the_options(tmp_path, monkeypatch):
    csv_loader, excel_loader = CSVLoader(csv_options_embeddable, Receiver()), ExcelLoader(excel_options_embeddable,
                                                                                          on_open_file=Receiver())
    assert csv_loader.file_chooser.file_formats_to_show == ["csv"]
    assert excel_loader.file_chooser.file_formats_to_show == ["xlsx", "xlsm", "xlsb", "xltx", "xltm", "xls", "xlt"]
    for loader in (csv_loader, excel_loader):
        assert loader.children == (loader.file_chooser, loader.options_section)
        assert (loader.file_chooser.layout.width, loader.file_chooser.layout.margin) == ("50%", "0 16px 0 0")
    assert (excel_loader.options_section.layout.width, excel_loader.options_section.layout.margin) == ("50%", "0 0 0 0")
    assert csv_loader.options_section.layout.width is None
    # The chooser reports every selection to the section.
    book = tmp_path / "book.xlsx"
    WRITERS["xlsx"](book)
    chooser = excel_loader.file_chooser
    chooser._update_components(str(tmp_path), "book.xlsx")
    assert isinstance(excel_loader.options_section.children[0], ExcelOptions)
    assert excel_loader.options_section.children[0].path == str(book)


# ---------------------------------------------------------------- read code


def write_csv(path, text):
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(text)


HOSTILE_NAMES = [
    pytest.param("sales.csv", "r'{folder}/sales.csv'", id="plain"),
    pytest.param("back\\slash.csv", "r'{folder}/back\\slash.csv'", id="backslash-stays-raw"),
    pytest.param("it's.csv", '"{folder}/it\'s.csv"', id="quote"),
    pytest.param("line\nbreak.csv", "'{folder}/line\\nbreak.csv'", id="line-break"),
    pytest.param("x'); __import__('hostile_probe').ran(); ('.csv",
                 "\"{folder}/x'); __import__('hostile_probe').ran(); ('.csv\"", id="code"),
    pytest.param("ends with\\", "'{folder}/ends with\\\\'", id="trailing-backslash"),
    pytest.param(os.fsdecode(b"caf\xe9.csv"), "'{folder}/caf\\udce9.csv'", id="undecodable-bytes"),
]


@pytest.mark.parametrize("name, literal", HOSTILE_NAMES)
def test_csv_code_for_ordinary_and_hostile_file_names_reads_the_file(tmp_path, name, literal):
    path = os.path.join(str(tmp_path), name)
    write_csv(path, "a,b\n1,x\n2,y\n")
    receiver = Receiver()
    options = CSVOptions(path, receiver)
    calls_before = PROBE.calls
    click(options.open_csv_button)
    code = f"pd.read_csv({literal.format(folder=tmp_path)}, sep=',', decimal='.')"
    assert receiver.calls == [("df", code)]
    pd.testing.assert_frame_equal(receiver.frames[0], pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}))
    assert PROBE.calls == calls_before


def test_a_windows_path_stands_as_it_is_in_a_raw_literal():
    calls = []
    options = CSVOptions("C:\\data\\sales.csv", lambda df_name, code: calls.append((df_name, code)))
    click(options.open_csv_button)
    assert calls == [("df", "pd.read_csv(r'C:\\data\\sales.csv', sep=',', decimal='.')")]


@pytest.mark.parametrize("separator, decimal, text, code_end, expected", [
    pytest.param(";", ",", "a;b\n1,5;x\n2,25;y\n", "sep=';', decimal=',')", {"a": [1.5, 2.25], "b": ["x", "y"]},
                 id="semicolon-and-decimal-comma"),
    pytest.param("\\t", ".", "a\tb\n1.5\tx\n", "sep='\\t', decimal='.')", {"a": [1.5], "b": ["x"]}, id="typed-tab"),
    pytest.param("\\", ".", "a\\b\n1\\x\n", "sep='\\\\', decimal='.')", {"a": [1], "b": ["x"]},
                 id="lone-backslash-as-typed"),
    pytest.param("'", ".", "a'b\n1'x\n", "sep=\"'\", decimal='.')", {"a": [1], "b": ["x"]}, id="quote-separator"),
    # pandas warns that it reads a separator of two UTF-8 bytes with its slower engine.
    pytest.param("§", ".", "a§b\n1§x\n", "sep='§', decimal='.')", {"a": [1], "b": ["x"]}, id="non-ascii",
                 marks=pytest.mark.filterwarnings("ignore::pandas.errors.ParserWarning")),
])
def test_separators_are_decoded_and_written_as_literals(tmp_path, separator, decimal, text, code_end, expected):
    path = tmp_path / "data.csv"
    write_csv(path, text)
    receiver = Receiver()
    options = CSVOptions(str(path), receiver)
    options.column_separator_input.value, options.decimal_separator_input.value = separator, decimal
    options.df_name_input.value = "sales"
    from_browser(options.decimal_separator_input, event="submit")  # Enter in an input: the same as a click
    (name, code), = receiver.calls
    assert name == "sales" and code.endswith(code_end)
    pd.testing.assert_frame_equal(receiver.frames[0], pd.DataFrame(expected))


@pytest.mark.parametrize("ending", list(WRITERS))
def test_every_excel_ending_is_read(tmp_path, ending):
    path = tmp_path / f"report.{ending}"
    WRITERS[ending](path)
    receiver = Receiver()
    options = ExcelOptions(str(path), receiver)
    options.df_name_input.value = "report"
    click(options.open_excel_button)
    assert receiver.calls == [("report", f"pd.read_excel(r'{path}', engine='calamine')")]
    pd.testing.assert_frame_equal(receiver.frames[0], EXCEL_FRAME)


def test_the_excel_hint_links_to_the_configured_contact():
    config.set_option("global.feature_request_email", "data-team@example.org")
    hint = ExcelOptions("/data/report.xlsx", Receiver(), unused="ignored").user_notification
    assert "frameloom-notification-warning" in hint._dom_classes
    assert hint.value.startswith("This feature expects the data you want to read to be stored like this:\n<ul>")
    assert ('<a href="mailto:data-team@example.org?subject=frameloom - Read Excel feature" target="_blank">email</a>.'
            in hint.value)


# ---------------------------------------------------------------- files that fail to read


def write_bytes(path, data):
    with open(path, "wb") as file:
        file.write(data)


BROKEN_FILES = [
    pytest.param("broken.csv", b"a,b\n1,2\n1,2,3,4\n", CSVOptions, "Error tokenizing data", id="ragged-csv"),
    pytest.param("latin.csv", "name\nK\xf6ln\n".encode("latin-1"), CSVOptions, "UnicodeDecodeError", id="not-utf-8"),
    # The calamine engine tells the formats apart by their content, and says when none fits.
    pytest.param("corrupt.xlsx", b"PK\x03\x04 not really a zip archive", ExcelOptions,
                 "CalamineError: Cannot detect file format", id="corrupt-xlsx"),
    # An encrypted workbook is an OLE container, not the zip archive of an .xlsx.
    pytest.param("locked.xlsx", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(600), ExcelOptions,
                 "CalamineError: Cannot detect file format", id="ole-container-as-xlsx"),
    pytest.param("empty.xls", b"", ExcelOptions, "CalamineError: Cannot detect file format", id="empty-excel"),
]


@pytest.mark.parametrize("name, data, panel, message", BROKEN_FILES)
def test_a_file_that_fails_to_read_is_said_in_the_panel(tmp_path, name, data, panel, message):
    path = tmp_path / name
    write_bytes(path, data)
    receiver = Receiver()
    options = panel(str(path), receiver)
    click(options.children[-2])  # the open button
    notice = options.messages.children[0]
    assert "frameloom-notification-error" in notice._dom_classes
    assert notice.value.startswith("<b>The file could not be read.</b>") and message in notice.value
    assert receiver.frames == []
    click(options.children[-2])  # the panel stays usable: the next try starts afresh
    assert len(options.messages.children) == 1


def test_error_texts_are_escaped_and_the_receivers_own_notices_shown_as_they_are(tmp_path):
    path = tmp_path / "<b>gone</b>.csv"
    options = CSVOptions(str(path), Receiver())
    click(options.open_csv_button)  # removed since it was chosen: pandas names the path
    assert "&lt;b&gt;gone&lt;/b&gt;.csv" in messages(options) and "<b>gone" not in messages(options)

    from frameloom.helper import FrameloomError

    options = CSVOptions(str(path), Receiver(fail=FrameloomError("The name <b>1x</b> is not valid")))
    click(options.open_csv_button)
    assert messages(options) == "The name <b>1x</b> is not valid"

"""The file chooser: listings of a real folder tree (folders first with their pictograph,
dot-entries hidden, endings filtered), the dropdown of ancestors and drive roots, clicks on
entries, and folders that cannot be listed."""
import ntpath
import os
import types

import pytest

from frameloom.views import file_import_view as fiv
from frameloom.views.file_import_view import FileChooser, get_dir_contents, get_subpaths

ICON = "\N{FILE FOLDER} "


@pytest.fixture
def tree(tmp_path):
    """/w with the folders b, A, .git and (old), the files x.csv, y.CSV, z.txt, notes_csv and
    .hidden.csv, a link to b and a dangling link old.csv."""
    w = tmp_path / "w"
    for folder in ("b", "A", ".git", "(old)"):
        (w / folder).mkdir(parents=True)
    for name in ("x.csv", "y.CSV", "z.txt", "notes_csv", ".hidden.csv", "b/inner.csv"):
        (w / name).write_text("a\n1\n")
    (w / "link_to_b").symlink_to(w / "b")
    (w / "old.csv").symlink_to(w / "gone.csv")
    return w


def failing_listdir(error, folder_end=""):
    """os.listdir that fails with `error` for the folders whose path ends with `folder_end`."""
    real = os.listdir

    def listdir(path="."):
        if str(path).endswith(folder_end):
            raise error
        return real(path)

    return listdir


@pytest.fixture
def unreadable(monkeypatch):
    """Folders whose mode forbids reading cannot be listed, also when the tests run as root."""
    real = os.listdir

    def listdir(path="."):
        if os.geteuid() == 0 and os.path.isdir(path) and not os.stat(path).st_mode & 0o444:
            raise PermissionError(13, "Permission denied", path)
        return real(path)

    monkeypatch.setattr(os, "listdir", listdir)


@pytest.mark.parametrize("formats, icons, expected", [
    pytest.param(["csv"], False, ["(old)", "..", "A", "b", "link_to_b", "notes_csv", "old.csv", "x.csv"],
                 id="folders-then-wanted-files"),
    pytest.param(["csv"], True, [ICON + "(old)", ICON + "..", ICON + "A", ICON + "b", ICON + "link_to_b", "notes_csv",
                                 "old.csv", "x.csv"], id="pictographs-on-folders-only"),
    pytest.param([], False, ["(old)", "..", "A", "b", "link_to_b"], id="no-endings-no-files"),
    pytest.param(["txt", "CSV"], False, ["(old)", "..", "A", "b", "link_to_b", "y.CSV", "z.txt"],
                 id="case-sensitive-any-ending"),
])
def test_listing_of_a_folder(tree, formats, icons, expected):
    assert get_dir_contents(str(tree), formats, icons) == expected


def test_listing_of_what_is_no_folder_is_empty(tree):
    assert get_dir_contents(str(tree / "x.csv"), ["csv"]) == []
    assert get_dir_contents(str(tree / "missing"), ["csv"]) == []


def test_chooser_starts_in_its_folder_and_reports_it_once(tree):
    calls = []
    chooser = FileChooser(on_update_selected_path=lambda path: calls.append(path), path=f"{tree}//",
                          file_formats_to_show=["csv"])
    ancestors = [str(tree)] + [str(p) for p in tree.parents]
    assert calls == [f"{tree}/"]
    assert list(chooser._path_dropdown.options) == ancestors and chooser._path_dropdown.value == str(tree)
    assert chooser._folder_item_selector.options[:2] == (ICON + "(old)", ICON + "..")
    assert chooser._folder_item_selector.value is None
    assert chooser.children == (chooser._path_dropdown, chooser._folder_item_selector)
    assert chooser._display_name_to_real_name_dict[ICON + "A"] == "A"
    assert set(chooser._real_name_to_display_name_dict) == set(get_dir_contents(str(tree), ["csv"]))


@pytest.mark.parametrize("start, folder", [
    pytest.param("{tree}/x.csv", "{tree}", id="a-file-opens-its-folder"),
    pytest.param("/", "/", id="the-root-stays-the-root"),
    pytest.param("///", "/", id="only-separators"),
])
def test_odd_start_paths(tree, start, folder):
    chooser = FileChooser(path=start.format(tree=tree), file_formats_to_show=["csv"])
    assert chooser._path_dropdown.value == folder.format(tree=tree)
    assert chooser._folder_item_selector.options  # the folder's entries, not an empty list


def test_clicks_on_entries_and_dropdown_picks(tree):
    calls = []
    chooser = FileChooser(on_update_selected_path=lambda path: calls.append(path), path=str(tree),
                          file_formats_to_show=["csv"])
    entries, dropdown = chooser._folder_item_selector, chooser._path_dropdown

    entries.value = "x.csv"
    assert (calls[-1], dropdown.value, entries.value) == (f"{tree}/x.csv", str(tree), "x.csv")

    entries.value = "old.csv"  # a dangling link: nothing happens
    assert (len(calls), dropdown.value, entries.value) == (2, str(tree), "old.csv")

    entries.value = ICON + "link_to_b"  # a link to a folder enters its target
    assert (calls[-1], dropdown.value, entries.options) == (f"{tree}/b/", str(tree / "b"), (ICON + "..", "inner.csv"))

    entries.value = ICON + ".."
    assert (calls[-1], dropdown.value) == (f"{tree}/", str(tree))

    dropdown.value = str(tree.parent)  # deeper levels leave the dropdown
    assert calls[-1] == f"{tree.parent}/" and dropdown.options[0] == str(tree.parent)
    assert str(tree) not in dropdown.options and entries.value is None


def test_a_chooser_without_callback_works_the_same(tree):
    chooser = FileChooser(path=str(tree), file_formats_to_show=["csv"])
    chooser._folder_item_selector.value = ICON + "b"
    assert chooser._path_dropdown.value == str(tree / "b")


@pytest.mark.parametrize("error", [PermissionError(13, "Permission denied"), FileNotFoundError(2, "No such file")],
                         ids=["no-permission", "vanished"])
def test_a_folder_that_cannot_be_listed_shows_a_notice_and_the_chooser_stays_usable(tree, monkeypatch, error):
    calls = []
    chooser = FileChooser(on_update_selected_path=lambda path: calls.append(path), path=str(tree),
                          file_formats_to_show=["csv"])
    monkeypatch.setattr(os, "listdir", failing_listdir(error, "/A"))
    chooser._folder_item_selector.value = ICON + "A"
    notice = chooser.children[2]
    assert chooser._folder_item_selector.options == (ICON + "..",)
    assert calls[-1] == f"{tree}/A/" and chooser._path_dropdown.value == str(tree / "A")
    assert "cannot be opened" in notice.value and "frameloom-notification-error" in notice._dom_classes
    # The handlers are attached again: the parent entry leads back, and the notice goes.
    chooser._folder_item_selector.value = ICON + ".."
    assert chooser._path_dropdown.value == str(tree) and len(chooser.children) == 2
    assert calls[-1] == f"{tree}/"


def test_a_folder_without_read_permission_at_the_start_and_by_click(tree, unreadable):
    locked = tree / "A"
    locked.chmod(0)
    try:
        chooser = FileChooser(path=str(locked), file_formats_to_show=["csv"])
        assert chooser._folder_item_selector.options == (ICON + "..",)
        assert "Permission denied" in chooser.children[2].value
        chooser._folder_item_selector.value = ICON + ".."
        chooser._folder_item_selector.value = ICON + "A"
        assert chooser._path_dropdown.value == str(locked) and len(chooser.children) == 3
    finally:
        locked.chmod(0o755)


def test_a_failing_callback_leaves_the_handlers_attached(tree):
    def fail(path):
        if path.endswith("x.csv"):
            raise RuntimeError("owner failed")

    chooser = FileChooser(on_update_selected_path=fail, path=str(tree), file_formats_to_show=["csv"])
    with pytest.raises(RuntimeError):
        chooser._folder_item_selector.value = "x.csv"
    chooser._folder_item_selector.value = ICON + "b"
    assert chooser._path_dropdown.value == str(tree / "b")


def test_folder_names_in_the_notice_are_escaped(tmp_path, monkeypatch):
    folder = tmp_path / "<img src=x onerror=alert(1)>"
    folder.mkdir()
    monkeypatch.setattr(os, "listdir", failing_listdir(PermissionError(13, "Permission denied")))
    chooser = FileChooser(path=str(folder))
    assert "<img" not in chooser.children[2].value and "&lt;img src=x" in chooser.children[2].value


@pytest.mark.parametrize("start, expected", [
    pytest.param("C:\\Users\\me", ["C:\\Users\\me", "C:\\Users", "C:\\", "D:\\"], id="other-drives-after-root"),
    pytest.param("c:\\data", ["c:\\data", "c:\\"], id="lower-case-drive-no-drives"),
    pytest.param("\\\\server\\share\\x", ["\\\\server\\share\\x", "\\\\server\\share\\"], id="network-share"),
])
def test_dropdown_entries_on_windows(monkeypatch, start, expected):
    drives = {"C:", "D:"}
    path = types.SimpleNamespace(**{name: getattr(ntpath, name) for name in ("split", "dirname", "basename", "join")},
                                 exists=lambda p: p in drives, isfile=lambda p: False)
    monkeypatch.setattr(fiv, "os", types.SimpleNamespace(path=path))
    monkeypatch.setattr(fiv, "sys", types.SimpleNamespace(platform="win32"))
    assert fiv.get_drive_letters() == ["C:\\", "D:\\"]
    assert get_subpaths(start) == expected

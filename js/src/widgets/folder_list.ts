// folder_list.ts: FolderListView (Python side: the file chooser's listing in
// frameloom.views.file_import_view). The library's list of options, whose folder entries
// show our own folder icon in place of the folder pictograph that the kernel puts before
// their names: a machine without an emoji font draws that pictograph as an empty box.
import { SelectView } from '@jupyter-widgets/controls';

// U+1F4C1 FILE FOLDER and one blank: how the kernel marks a folder entry.
const FOLDER_MARK = '\u{1F4C1} ';

export class FolderListView extends SelectView {
  render(): void {
    super.render();
    this.el.classList.add('frameloom-folder-list');
  }

  _updateOptions(): void {
    super._updateOptions();
    // The entries keep their labels as values: choosing one still names it to the kernel.
    for (const option of Array.from(this.listbox.options)) {
      if (option.value.startsWith(FOLDER_MARK)) {
        // As the library writes a label: blanks kept as no-break spaces.
        option.textContent = option.value.slice(FOLDER_MARK.length).replace(/ /g, '\xa0');
        option.classList.add('frameloom-folder-entry');
      }
    }
  }
}

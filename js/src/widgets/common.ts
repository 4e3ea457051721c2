// common.ts: what every frameloom widget shares: the module's name and version, which the
// kernel-side identity traits name, and the model defaults that hold them; when a press on
// the page is over, for lists that must not close under the pointer; and keeping the keys
// typed in the interface from the notebook, all but its shortcuts that edit no text.
import { MODULE_NAME, MODULE_VERSION } from '../version';

export { MODULE_NAME, MODULE_VERSION };

/** The six identity traits of a model and view pair of this module. */
export function identity(model: string, view: string): Record<string, string> {
  return {
    _model_name: model,
    _model_module: MODULE_NAME,
    _model_module_version: MODULE_VERSION,
    _view_name: view,
    _view_module: MODULE_NAME,
    _view_module_version: MODULE_VERSION,
  };
}

// Whether a mouse button or a finger is down on the page. A press moves the focus at once,
// before the release that makes the click.
let pressing = false;
let pressesTracked = false;

/** Starts following the presses on the page, once for all views; a view whose list waits with
 * `afterPress` calls it when it renders, before any press it must wait for. */
export function trackPresses(): void {
  if (pressesTracked) {
    return;
  }
  pressesTracked = true;
  // Captured on the window: a handler that stops the event must not hide the press.
  const press = (): void => {
    pressing = true;
  };
  const release = (): void => {
    pressing = false;
  };
  window.addEventListener('pointerdown', press, true);
  window.addEventListener('pointerup', release, true);
  window.addEventListener('pointercancel', release, true);
}

/** Runs `action` after the press now down on the page ends and its click was handled, or at
 * once when nothing is pressed. */
export function afterPress(action: () => void): void {
  if (!pressing) {
    action();
    return;
  }
  const done = (): void => {
    window.removeEventListener('pointerup', done, true);
    window.removeEventListener('pointercancel', done, true);
    // The click follows the release in the same task.
    setTimeout(action, 0);
  };
  window.addEventListener('pointerup', done, true);
  window.addEventListener('pointercancel', done, true);
}

// The keys a text field acts on while Ctrl (Cmd on a Mac) is held: select all, copy, paste,
// cut, undo and redo, moving and deleting by word or line; and the keys it acts on alone.
const TEXT_FIELD_KEYS = new Set([
  'a', 'c', 'v', 'x', 'y', 'z',
  'Backspace', 'Delete', 'Insert', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
  'Home', 'End', 'PageUp', 'PageDown', 'Enter', 'Escape', 'Tab', ' ',
  'Control', 'Meta', 'Shift', 'Alt', 'AltGraph',
]);
// The same letters by their place: where the layout's letters are not Latin, the browser
// edits by the place of the key.
const TEXT_FIELD_CODES = new Set(['KeyA', 'KeyC', 'KeyV', 'KeyX', 'KeyY', 'KeyZ']);
// The notebook's shortcuts take Cmd for Ctrl on a Mac, where Ctrl with a letter edits text.
const IS_MAC = /Mac/i.test(navigator.platform);
const SUPPRESS_SHORTCUTS = 'data-lm-suppress-shortcuts';

/**
 * Whether `event` is a Ctrl (Cmd on a Mac) shortcut that edits no text, such as Ctrl+S: it
 * reaches the notebook from the interface as from any other text field.
 */
export function isNotebookShortcut(event: KeyboardEvent): boolean {
  // AltGr is Ctrl+Alt on Windows: it types characters.
  if (!(IS_MAC ? event.metaKey : event.ctrlKey) || event.altKey) {
    return false;
  }
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (TEXT_FIELD_KEYS.has(key)) {
    return false;
  }
  // A key that types no Latin character is read by its place, as the browser reads it.
  return /^[ -~]$/.test(key) || !TEXT_FIELD_CODES.has(event.code);
}

/** Keeps a key that the text field uses from the notebook's handlers, which listen while the
 * event bubbles; a shortcut that edits no text goes on. */
export function stopTextKey(event: KeyboardEvent): void {
  if (!isNotebookShortcut(event)) {
    event.stopPropagation();
  }
}

// The elements whose keys the notebook's shortcuts skip.
const keeping = new WeakSet<Element>();
let shortcutsLetThrough = false;

/** Lets the notebook's shortcuts (Ctrl+S) match keys typed inside the elements that keep
 * their keys, once for the page. */
function letShortcutsThrough(): void {
  if (shortcutsLetThrough) {
    return;
  }
  shortcutsLetThrough = true;
  // The window's capturing listener runs before the notebook matches its shortcuts, whether
  // it does so while capturing (Notebook 7) or bubbling (JupyterLab); its attribute comes back
  // once the event is handled.
  window.addEventListener(
    'keydown',
    (event) => {
      if (!isNotebookShortcut(event) || !(event.target instanceof Element)) {
        return;
      }
      const lifted: Element[] = [];
      for (let node: Element | null = event.target; node !== null; node = node.parentElement) {
        if (keeping.has(node) && node.hasAttribute(SUPPRESS_SHORTCUTS)) {
          node.removeAttribute(SUPPRESS_SHORTCUTS);
          lifted.push(node);
        }
      }
      if (lifted.length > 0) {
        setTimeout(() => lifted.forEach((node) => node.setAttribute(SUPPRESS_SHORTCUTS, 'true')), 0);
      }
    },
    true
  );
}

/**
 * Keeps the keys typed inside `el` away from the notebook: typing there is the user's text,
 * never a notebook command (Shift+Enter would run the cell and replace the interface). A
 * Ctrl/Cmd shortcut that edits no text, such as Ctrl+S, still reaches the notebook.
 */
export function keepKeysFromNotebook(el: HTMLElement): void {
  // Notebook 7 matches shortcuts in a capturing listener on the document, before any element
  // could stop the event; this attribute makes it skip targets inside `el`.
  el.setAttribute(SUPPRESS_SHORTCUTS, 'true');
  keeping.add(el);
  letShortcutsThrough();
  // JupyterLab's shortcuts and the notebook's own key handlers listen while the event bubbles:
  // stop it here. Only propagation stops, so TAB still moves the focus out.
  for (const type of ['keydown', 'keyup', 'keypress'] as const) {
    el.addEventListener(type, stopTextKey);
  }
}

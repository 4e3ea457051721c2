// common.ts: what every frameloom widget shares: the module's name and version, which the
// kernel-side identity traits name, and the model defaults that hold them; when a press on
// the page is over, for lists that must not close under the pointer; and keeping the keys
// typed in the interface from the notebook.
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

function stopKey(event: Event): void {
  event.stopPropagation();
}

/**
 * Keeps the keys typed inside `el` away from the notebook: typing there is the user's text,
 * never a notebook command (Shift+Enter would run the cell and replace the interface).
 */
export function keepKeysFromNotebook(el: HTMLElement): void {
  // Notebook 7 matches shortcuts in a capturing listener on the document, before any element
  // could stop the event; this attribute makes it skip targets inside `el`.
  el.setAttribute('data-lm-suppress-shortcuts', 'true');
  // JupyterLab's shortcuts and the notebook's own key handlers listen while the event bubbles:
  // stop it here. Only propagation stops, so TAB still moves the focus out.
  for (const type of ['keydown', 'keyup', 'keypress']) {
    el.addEventListener(type, stopKey);
  }
}

// held_input.ts: input that the widget library holds back while the kernel is busy. The
// library sends at most one state update of a model until the kernel answers it and keeps the
// newest state meanwhile, but sends custom messages (a button's click, Enter) at once: a click
// right after typing reached the kernel before the last letters, and a step ran with half of
// the typed text. Our views send what is held back first.
import type { JSONObject } from '@lumino/coreutils';
import { WidgetModel } from '@jupyter-widgets/base';

/** The library's own fields of the state it holds back (not part of its typings). */
interface IHeldBack {
  _msg_buffer: JSONObject | null;
  _msg_buffer_callbacks: Record<string, unknown> | null;
}

function heldBack(model: WidgetModel): IHeldBack {
  return model as unknown as IHeldBack;
}

// The models whose state the library held back since the last flush.
const holding = new Set<WidgetModel>();
let followed = false;

/** Starts noting which models hold state back, once for the page. */
export function followHeldBackInput(): void {
  if (followed) {
    return;
  }
  followed = true;
  const sync = WidgetModel.prototype.sync;
  WidgetModel.prototype.sync = function (
    this: WidgetModel,
    ...args: Parameters<typeof sync>
  ): ReturnType<typeof sync> {
    const result = sync.apply(this, args);
    if (heldBack(this)._msg_buffer !== null) {
      holding.add(this);
    }
    return result;
  };
}

/** Sends every held-back state now, as the library itself would once the kernel answered. */
export function sendHeldBackInput(): void {
  for (const model of holding) {
    const held = heldBack(model);
    if (held._msg_buffer === null || !model.comm_live) {
      continue;
    }
    const id = model.send_sync_message(held._msg_buffer, held._msg_buffer_callbacks ?? {});
    // Only the kernel's echo of this update may set the value again, not a late older one.
    model.rememberLastUpdateFor(id);
    held._msg_buffer = null;
    held._msg_buffer_callbacks = null;
  }
  holding.clear();
}

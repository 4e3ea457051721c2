// kernel_restart.ts: the closes of widgets that a kernel sent before the user restarted it.
// JupyterLab forgets every comm of the kernel it restarts at once, while it may still be handling
// the kernel's earlier messages in turn: a slow page handles the closes of an interface that the
// kernel rebuilt a moment before (dozens of widgets) seconds later. The old kernel's last answers
// (its shutdown's) then make those messages current again, and each close of a comm the page had
// forgotten was an error in the page ("Comm not found for comm id ..."). They are dropped, as
// JupyterLab drops the old kernel's other late messages: the page shows none of those widgets.
import { KernelConnection, KernelMessage } from '@jupyterlab/services';

/** The parts of JupyterLab's kernel connection that the restart touches (private in its typings). */
interface IRestarting {
  _kernelSession: string;
  _comms: Map<string, unknown>;
  _handleCommClose(msg: KernelMessage.ICommCloseMsg): Promise<void>;
  restart(): Promise<void>;
}

// The session of each kernel the user restarted: a kernel's session is its own, made as it starts.
const restarted = new Set<string>();
let following = false;

/** Whether the connection's class has the parts the restart touches, as JupyterLab 4 has. */
function isRestarting(connection: object): connection is IRestarting {
  return ['restart', '_handleCommClose'].every((name) => typeof Reflect.get(connection, name) === 'function');
}

/** Drops the closes, of comms the page has forgotten, that a restarted kernel sent. */
export function dropClosesOfRestartedKernels(): void {
  const connection: object = KernelConnection.prototype;
  if (following || !isRestarting(connection)) {
    return;
  }
  following = true;
  const restart = connection.restart;
  const handleCommClose = connection._handleCommClose;
  connection.restart = function (this: IRestarting): Promise<void> {
    if (this._kernelSession) {
      restarted.add(this._kernelSession);
    }
    return restart.call(this);
  };
  connection._handleCommClose = function (this: IRestarting, msg: KernelMessage.ICommCloseMsg): Promise<void> {
    if (restarted.has(msg.header.session) && !this._comms.has(msg.content.comm_id)) {
      return Promise.resolve();
    }
    return handleCommClose.call(this, msg);
  };
}

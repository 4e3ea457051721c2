// common.ts: what every frameloom widget shares: the module's name and version, which the
// kernel-side identity traits name, and the model defaults that hold them.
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

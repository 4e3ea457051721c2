// plugin.ts: the JupyterLab 4 / Notebook 7 plugin that registers the widget module
// "frameloom" with the widget manager.
import { IJupyterWidgetRegistry } from '@jupyter-widgets/base';
import { JupyterFrontEnd, JupyterFrontEndPlugin } from '@jupyterlab/application';
import { INotebookTracker } from '@jupyterlab/notebook';

import { fitFiguresToTheirArea } from './figure_fit';
import { dropClosesOfRestartedKernels } from './kernel_restart';
import { setNotebookTracker } from './live_code_export';
import { waitForFigureCode } from './plotly_widget';
import { MODULE_NAME, MODULE_VERSION } from './version';
import * as widgetExports from './widgets';
import { followHeldBackInput } from './widgets/held_input';

const plugin: JupyterFrontEndPlugin<void> = {
  id: 'frameloom:widgets',
  description: "frameloom's widgets and the live code export into notebook cells.",
  requires: [IJupyterWidgetRegistry],
  optional: [INotebookTracker],
  autoStart: true,
  activate: (
    _app: JupyterFrontEnd,
    registry: IJupyterWidgetRegistry,
    notebooks: INotebookTracker | null
  ): void => {
    setNotebookTracker(notebooks);
    followHeldBackInput();
    fitFiguresToTheirArea();
    waitForFigureCode();
    dropClosesOfRestartedKernels();
    registry.registerWidget({ name: MODULE_NAME, version: MODULE_VERSION, exports: widgetExports });
  },
};

export default plugin;

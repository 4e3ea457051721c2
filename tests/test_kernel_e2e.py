"""In a real IPython kernel: the copy button's feedback leaves the kernel free; the notebook's
Interrupt stops a step clicked in the interface."""
import time

import pytest

from tests.kernel_support import fresh_kernel, run

pytestmark = pytest.mark.e2e


@pytest.fixture(scope="module")
def kernel():
    with fresh_kernel() as client:
        yield client




def test_copy_button_click_does_not_block_the_kernel(kernel):
    comm_id = run(kernel, "from frameloom.widgets import CopyButton\n"
                          "b = CopyButton()\n"
                          "print(b.comm.comm_id, end='')")
    # The browser's click, as the kernel receives it.
    kernel.shell_channel.send(kernel.session.msg("comm_msg", {
        "comm_id": comm_id, "data": {"method": "custom", "content": {"event": "click"}}}))
    # Handled right after the click: a blocking pause would have restored the text by now.
    assert run(kernel, "print(b.description, type(b._feedback_timer).__name__)") == "Copied! TimerHandle\n"
    assert run(kernel, "import time\ntime.sleep(1.2)\nprint(b.description)") == "Copied!\n"
    # The restore runs on the kernel's loop, once the cell has given it back.
    assert run(kernel, "print(b.description)") == "Copy code\n"


def test_interrupt_stops_a_step_clicked_on_a_subshell(kernel):
    """JupyterLab sends widget messages over a subshell, whose thread never sees SIGINT: the
    notebook's Interrupt must stop the step all the same."""
    run(kernel, "import pandas as pd, time\n"
                "from frameloom import helper\n"
                "from frameloom.wrangler import create_dataframe_ui\n"
                "df = pd.DataFrame({'a': [1, 2]})\n"
                "ui = create_dataframe_ui(df, df_name='df')\n"
                "class Slow(helper.Transformation):\n"
                "    def get_code(self):\n"
                "        return ('import time\\nfor _ in range(80):\\n    time.sleep(0.1)\\n'\n"
                "                f'{helper.DF_NEW} = {helper.DF_OLD}')\n"
                "step = Slow(frame_history=ui.frame_history)\n"
                "step.add_to(ui.side_window_outlet)")
    comm_id = run(kernel, "print(step.execute_button.comm.comm_id, end='')")
    kernel.control_channel.send(kernel.session.msg("create_subshell_request", {}))
    subshell = kernel.get_control_msg(timeout=10)["content"]["subshell_id"]
    click = kernel.session.msg("comm_msg", {
        "comm_id": comm_id, "data": {"method": "custom", "content": {"event": "click"}}})
    click["header"]["subshell_id"] = subshell
    kernel.shell_channel.send(click)
    time.sleep(1.5)
    kernel.manager.interrupt_kernel()
    # Run after the step, which had the kernel's main thread: an 8-second run that was not
    # stopped would be recorded by now.
    assert run(kernel, "print(len(ui.frame_history.transformations), step.execute_button.disabled,\n"
                       "      step._panel.messages.children[0].value)") == (
        "0 False The run was interrupted: nothing was changed.\n")

"""Opening the interface: from the click on "Show frameloom UI" to the first grid rows painted, 1M x 20 mixed frame (goal: < 1 s).

Measured with the browser tests' harness: JupyterLab and headless Chromium, a fresh notebook
and kernel per run; the times are taken in the page, from the click's event to the frame
after the first grid cell shows a value.
"""
import pathlib
import statistics
import sys
import tempfile

from common import MIXED_FRAME_CODE, report

CHECKOUT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(CHECKOUT))

RUNS = 3
SETUP = "import frameloom as flm\nflm.enable()"
FRAME = MIXED_FRAME_CODE + "df"

# Notes the click's time and the first frame drawn after a grid cell shows a value.
WATCH = """(out) => {
    window.flmOpening = {};
    out.addEventListener('click', (event) => {
        if (event.target.closest('button')?.textContent.includes('Show frameloom UI')) {
            window.flmOpening.click = performance.now();
        }
    }, true);
    const observer = new MutationObserver(() => {
        const cell = out.querySelector('.frameloom-shell .frameloom-grid-cell:not(.frameloom-grid-pending)');
        if (cell && cell.textContent !== '' && cell.offsetParent !== null) {
            observer.disconnect();
            window.flmOpening.shown = performance.now();
            requestAnimationFrame(() => requestAnimationFrame(() => {
                window.flmOpening.painted = performance.now();
            }));
        }
    });
    observer.observe(out, {subtree: true, childList: true, characterData: true, attributes: true});
}"""


def one_run(page, root):
    from playwright.sync_api import expect

    from tests.e2e.conftest import Notebook

    book = Notebook(page, root, [SETUP, FRAME], errors=[])
    try:
        book.run_all()
        out = book.output(1).first
        button = out.get_by_role("button", name="Show frameloom UI")
        expect(button).to_be_visible(timeout=120_000)
        out.evaluate(WATCH)
        button.click()
        page.wait_for_function("window.flmOpening.painted !== undefined", timeout=60_000)
        times = page.evaluate("window.flmOpening")
        return (times["painted"] - times["click"]) / 1000
    finally:
        book.close()


def run():
    from playwright.sync_api import sync_playwright

    from tests.e2e.conftest import CHROMIUM, CHROMIUM_FLAGS, jupyter_server, open_page, stop_server

    base = pathlib.Path(tempfile.mkdtemp(prefix="frameloom-bench-lab-"))
    root = base / "root"
    root.mkdir()
    server, url = jupyter_server(base, root)
    try:
        with sync_playwright() as playwright:
            browser = playwright.chromium.launch(executable_path=CHROMIUM, headless=True, args=CHROMIUM_FLAGS)
            context = browser.new_context(viewport={"width": 1400, "height": 1000})
            page = open_page(context, f"{url}/lab", [])
            times = [one_run(page, root) for _ in range(RUNS)]
            browser.close()
    finally:
        stop_server(server)
    report(f"click to first grid rows painted, median of {RUNS} (ms, goal < 1000)", statistics.median(times) * 1000)
    report("slowest run (ms)", max(times) * 1000)
    report("median against the goal (goal <= 1)", statistics.median(times), "x")

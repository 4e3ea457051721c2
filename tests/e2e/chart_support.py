"""What the chart browser tests share: the sales sample in a notebook, and picking choices and
properties with the mouse as a person does, with one click each."""
from playwright.sync_api import TimeoutError as PlaywrightTimeoutError, expect

SALES = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "sales = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\n"
    "sales"
)


def open_list(field, option):
    """Click into a choice once, as a person does: its list shows `option`; the option."""
    field.click()
    found = field.page.get_by_role("option", name=option, exact=True)
    expect(found).to_be_visible()
    return found


def choose(field, option):
    """Open a single choice with the mouse and click one of its options."""
    open_list(field, option).click()
    expect(field).to_have_value(option)


def add_property(chart, label):
    """Pick a property in the property search with the mouse; its block."""
    search = chart.get_by_placeholder("Search properties")
    search.click()
    option = chart.get_by_role("option").get_by_text(label, exact=True)
    expect(option).to_be_visible()
    option.click()
    expect(search).to_have_value("")
    # The innermost row that holds the property's name label: the block's own row. The search's
    # list, open for a moment after the pick, shows the same name, but not as a label.
    name = chart.page.locator(".widget-html").get_by_text(label, exact=True)
    block = chart.locator(".widget-hbox", has=name).last
    # A property just added takes the focus when it is shown; a click before that would have
    # its list closed by the focus moving.
    expect(block.locator("input:focus")).to_have_count(1)
    return block


def choose_x_and_y(chart, x, y):
    """Add xAxis and yAxis in the property search and pick their columns `x` and `y` with the
    mouse, then leave the field as a person does (its list closes); the chart's fields: the
    figure type, the property search, then each property's own."""
    fields = chart.get_by_role("combobox")
    add_property(chart, "xAxis")
    expect(fields.nth(2)).to_have_attribute("placeholder", "Choose column")
    choose(fields.nth(2), x)
    add_property(chart, "yAxis")
    expect(fields.nth(3)).to_have_attribute("placeholder", "Choose columns")
    fields.nth(3).click()
    chart.get_by_role("option", name=y, exact=True).click()
    chart.get_by_text("Figure type").click()
    return fields

def open_a_chart(book):
    """Run the notebook, show the interface and open a chart with the mouse; the shell and the chart."""
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    shell.get_by_role("button", name="Create chart").click()
    chart = shell.locator(".frameloom-chart-builder")
    expect(chart.get_by_text("Add xAxis or yAxis in the property search to draw the scatter figure.")).to_be_visible()
    return shell, chart


def back_to_the_chart_once_the_step_ran(shell):
    """Click the Chart tab once the step started with Execute has run, as a person waits for
    it: the kernel writes the step's code into the notebook cell, which moves the interface
    below it down, and then closes the step's window. A click aimed at the tab before that
    could be released over another element once the interface moved: the tab never got it,
    and the Data tab stayed shown."""
    expect(shell.locator(".frameloom-side-window")).to_be_hidden()
    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Chart").click()


def drop_duplicates_from_the_data_tab(shell):
    """Run "Drop duplicates" from the Data tab with the mouse, then go back to the Chart tab."""
    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Data").click()
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("duplicates")
    shell.get_by_role("option", name="Drop duplicates").click()
    shell.locator(".frameloom-side-window").get_by_role("button", name="Execute").click()
    back_to_the_chart_once_the_step_ran(shell)


def drawn_figure(chart, read, expected=None, timeout=30000):
    """Waits until the chart's figure is drawn and `read` (a function of the figure's element,
    in JavaScript, that gives null until it finds what it reads) gives a value, and `expected` if
    given; the value. It reads in the same look that finds the figure drawn: each pick's figure
    replaces the element, the new one has no data or layout until plotly draws it, and a figure
    of an earlier pick can look like the one awaited. Fails with what the figure last gave."""
    look = f"""([root, expected]) => {{
        const el = root.querySelector('.js-plotly-plot');
        const value = el?._fullLayout && el.data ? ({read})(el) : null;
        return value !== null && (expected === null || JSON.stringify(value) === JSON.stringify(expected)) && [value];
    }}"""
    try:
        return chart.page.wait_for_function(look, arg=[chart.element_handle(), expected], timeout=timeout).json_value()[0]
    except PlaywrightTimeoutError:
        last = chart.page.evaluate(f"""(root) => {{
            const el = root.querySelector('.js-plotly-plot');
            return el?._fullLayout && el.data ? ({read})(el) : 'no figure drawn';
        }}""", chart.element_handle())
        raise AssertionError(f"the figure gives {last}, not {expected}") from None

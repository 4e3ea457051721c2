"""Draw the melt step's picture, python/frameloom/assets/img/wide_to_long.png: a wide table,
an arrow, and the long table that melting it around its id column gives.

The picture is an SVG drawn here and rendered to PNG by Debian's Chromium through Playwright
(both are installed for the browser tests). Run once after changing the drawing:

    .venv/bin/python tools/draw_wide_to_long.py
"""
import pathlib

from playwright.sync_api import sync_playwright

OUT = pathlib.Path(__file__).resolve().parents[1] / "python" / "frameloom" / "assets" / "img" / "wide_to_long.png"
CHROMIUM = "/usr/bin/chromium"

CELL_W, CELL_H = 72, 28
ID_FILL, HEAD_FILL = "#e3e8ef", "#cfd8e3"
# One colour per melted column: the reader follows each value from the wide to the long table.
YEAR_FILL = {"2023": "#fde2b8", "2024": "#cde8cf"}
WIDE = [["id", "2023", "2024"], ["A", "1", "2"], ["B", "3", "4"]]
LONG = [["id", "variable", "value"], ["A", "2023", "1"], ["B", "2023", "3"], ["A", "2024", "2"], ["B", "2024", "4"]]


def cell(x, y, text, fill, bold=False):
    weight = "bold" if bold else "normal"
    return (f'<rect x="{x}" y="{y}" width="{CELL_W}" height="{CELL_H}" fill="{fill}" stroke="#7b8794"/>'
            f'<text x="{x + CELL_W / 2}" y="{y + CELL_H / 2 + 5}" text-anchor="middle" font-weight="{weight}">'
            f"{text}</text>")


def wide_table(x0, y0):
    parts = []
    for r, row in enumerate(WIDE):
        for c, text in enumerate(row):
            if r == 0:
                fill = HEAD_FILL if c == 0 else YEAR_FILL[text]
            else:
                fill = ID_FILL if c == 0 else YEAR_FILL[WIDE[0][c]]
            parts.append(cell(x0 + c * CELL_W, y0 + r * CELL_H, text, fill, bold=r == 0))
    return parts


def long_table(x0, y0):
    parts = []
    for r, row in enumerate(LONG):
        for c, text in enumerate(row):
            if r == 0:
                fill = HEAD_FILL
            else:
                fill = ID_FILL if c == 0 else YEAR_FILL[row[1]]
            parts.append(cell(x0 + c * CELL_W, y0 + r * CELL_H, text, fill, bold=r == 0))
    return parts


def svg():
    width, height = 580, 186
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        'font-family="DejaVu Sans, Arial, sans-serif" font-size="14">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
        '<text x="124" y="50" text-anchor="middle" fill="#3e4c59">wide</text>',
        '<text x="456" y="22" text-anchor="middle" fill="#3e4c59">long</text>',
        *wide_table(16, 58),
        *long_table(348, 30),
        # The arrow between the tables, labelled with the pandas call.
        '<line x1="248" y1="100" x2="322" y2="100" stroke="#3e4c59" stroke-width="3"/>',
        '<polygon points="322,92 338,100 322,108" fill="#3e4c59"/>',
        '<text x="292" y="89" text-anchor="middle" fill="#3e4c59" font-family="DejaVu Sans Mono, monospace">'
        "melt</text>",
        '<text x="292" y="127" text-anchor="middle" fill="#616e7c" font-size="11">id_vars=[\'id\']</text>',
        "</svg>",
    ]
    return "".join(parts), width, height


def main():
    source, width, height = svg()
    OUT.parent.mkdir(parents=True, exist_ok=True)
    with sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=CHROMIUM, headless=True, args=["--no-sandbox"])
        page = browser.new_page(viewport={"width": width, "height": height}, device_scale_factor=1)
        page.set_content(f'<body style="margin:0">{source}</body>')
        page.locator("svg").screenshot(path=str(OUT))
        browser.close()
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()

"""Excel files of every ending the Excel loader offers, written for the tests: one sheet with
a header row and a few rows of text and numbers."""
import io
import struct
import zipfile

import openpyxl
import xlwt

# (header, rows) of every workbook written here, and the frame pandas reads from it.
HEADER = ["city", "sales"]
ROWS = [["Oslo", 1.5], ["Lima", 2.25], ["Köln", 3.75]]


def write_openpyxl(path, template=False):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(HEADER)
    for row in ROWS:
        sheet.append(row)
    book.template = template
    book.save(path)


def write_xlwt(path):
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet1")
    for r, row in enumerate([HEADER, *ROWS]):
        for c, value in enumerate(row):
            sheet.write(r, c, value)
    book.save(str(path))


# ---------------------------------------------------------------- binary workbooks (.xlsb)
# No Python package writes .xlsb: a minimal workbook from its records, as Excel stores them
# (record type and length as 7-bit groups, texts as UTF-16 with their length).

WORKSHEET, WORKSHEET_END, DIMENSION, SHEETDATA, SHEETDATA_END = 0x0181, 0x0182, 0x0194, 0x0191, 0x0192
ROW, FLOAT, STRING = 0x0000, 0x0005, 0x0007
WORKBOOK, WORKBOOK_END, SHEETS, SHEETS_END, SHEET = 0x0183, 0x0184, 0x018F, 0x0190, 0x019C
SST, SST_END, SI = 0x019F, 0x01A0, 0x0013
RELATIONSHIPS = "http://schemas.openxmlformats.org/package/2006/relationships"
WORKSHEET_RELATION = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"


def _groups(value):
    out = bytearray()
    while True:
        value, low = value >> 7, value & 0x7F
        out.append(low | (0x80 if value else 0))
        if not value:
            return bytes(out)


def _record(kind, data=b""):
    # The type's bytes already carry their continuation bits in the constants above.
    kind_bytes = bytes([kind & 0xFF]) + (bytes([kind >> 8]) if kind > 0xFF else b"")
    return kind_bytes + _groups(len(data)) + data


def _text(value):
    return struct.pack("<I", len(value)) + value.encode("utf-16-le")


def write_xlsb(path):
    strings = [HEADER[0], HEADER[1]] + [row[0] for row in ROWS]
    table = [_record(SST, struct.pack("<II", len(strings), len(strings)))]
    table += [_record(SI, b"\x00" + _text(value)) for value in strings]
    table.append(_record(SST_END))
    rows = [[("s", strings.index(v)) if isinstance(v, str) else ("f", v) for v in row] for row in [HEADER, *ROWS]]
    sheet = [_record(WORKSHEET), _record(DIMENSION, struct.pack("<IIII", 0, len(rows) - 1, 0, len(HEADER) - 1)),
             _record(SHEETDATA)]
    for r, row in enumerate(rows):
        sheet.append(_record(ROW, struct.pack("<I", r) + bytes(21)))
        for c, (kind, value) in enumerate(row):
            if kind == "s":
                sheet.append(_record(STRING, struct.pack("<III", c, 0, value)))
            else:
                sheet.append(_record(FLOAT, struct.pack("<IId", c, 0, value)))
    sheet += [_record(SHEETDATA_END), _record(WORKSHEET_END)]
    book = [_record(WORKBOOK), _record(SHEETS), _record(SHEET, struct.pack("<II", 0, 1) + _text("rId1") + _text("Sheet1")),
            _record(SHEETS_END), _record(WORKBOOK_END)]
    relations = (f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{RELATIONSHIPS}">'
                 f'<Relationship Id="rId1" Type="{WORKSHEET_RELATION}" Target="worksheets/sheet1.bin"/>'
                 "</Relationships>")
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("xl/workbook.bin", b"".join(book))
        archive.writestr("xl/_rels/workbook.bin.rels", relations)
        archive.writestr("xl/worksheets/sheet1.bin", b"".join(sheet))
        archive.writestr("xl/sharedStrings.bin", b"".join(table))
    with open(path, "wb") as file:
        file.write(buffer.getvalue())


# Every ending the loader offers and how to write a workbook of it.
WRITERS = {
    "xlsx": write_openpyxl,
    "xlsm": write_openpyxl,
    "xltx": lambda path: write_openpyxl(path, template=True),
    "xltm": lambda path: write_openpyxl(path, template=True),
    "xls": write_xlwt,
    "xlt": write_xlwt,
    "xlsb": write_xlsb,
}

#!/usr/bin/python3
"""Reads an exported grid file with an independent reader and prints it as JSON.

usage: read_export.py <txt|csv|html|xml|xls|xlsx> <file> [--summary]

Output: {"rows": [[cell, ...], ...], ...} with the caption row first. Text formats give
cells as strings; spreadsheets give {"t": "text"|"number"|"empty", "v": value,
"f": number format} and "bold_captions". With --summary a spreadsheet's cells are
the SHA-1 of a text's UTF-8 or a number's value, to keep large workbooks' output small.
"""
import csv
import hashlib
import html.parser
import json
import re
import sys
import xml.etree.ElementTree as ET


def read_delimited(path, delimiter):
    with open(path, "rb") as f:
        raw = f.read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = [row for row in csv.reader(f, delimiter=delimiter, strict=True)]
    return {"bom": bom, "crlf": b"\r\n" in raw, "rows": rows}


class TableParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.row, self.cell, self.title, self.in_title = [], None, None, "", False

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.row = []
        elif tag in ("td", "th"):
            self.cell = ""
        elif tag == "title":
            self.in_title = True

    def handle_endtag(self, tag):
        if tag == "tr":
            self.rows.append(self.row)
            self.row = None
        elif tag in ("td", "th"):
            self.row.append(self.cell)
            self.cell = None
        elif tag == "title":
            self.in_title = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        elif self.in_title:
            self.title += data


def read_html(path):
    parser = TableParser()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    parser.close()
    return {"title": parser.title, "rows": parser.rows}


def read_xml(path):
    root = ET.parse(path).getroot()
    columns = root.find("columns")
    captions = [c.text or "" for c in columns.findall("column")]
    kinds = [[c.get("type"), c.get("format") or ""] for c in columns.findall("column")]
    rows = [[c.text or "" for c in row.findall("cell")] for row in root.findall("row")]
    return {"root": root.tag, "kinds": kinds, "rows": [captions] + rows}


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    rows = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            if cell.ctype == xlrd.XL_CELL_TEXT:
                row.append({"t": "text", "v": cell.value, "f": fmt})
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                row.append({"t": "number", "v": cell.value, "f": fmt})
            elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append({"t": "empty", "v": "", "f": fmt})
            else:
                row.append({"t": "other", "v": str(cell.value), "f": fmt})
        rows.append(row)
    bold = all(book.font_list[book.xf_list[sheet.cell_xf_index(0, c)].font_index].bold
               for c in range(sheet.ncols)) if sheet.nrows else False
    return {"sheets": book.nsheets, "rows": rows, "bold_captions": bold}


def xlsx_text(value):
    # Office Open XML writes characters such as CR as _xHHHH_; Excel decodes each once,
    # left to right (so "_x005F_x0041_" is the text "_x0041_").
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)


def xlsx_raw_texts(path):
    """The first sheet's shared-string cells as the file holds them, by coordinate.

    openpyxl drops every "x005F_" of a text and keeps other escapes, so its texts can no
    longer be decoded as Excel does; the texts are taken from the XML instead."""
    import zipfile
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        shared = []
        if "xl/sharedStrings.xml" in names:
            root = ET.fromstring(z.read("xl/sharedStrings.xml"))
            for si in root.findall("m:si", ns):
                shared.append("".join(t.text or "" for t in si.iter("{%s}t" % ns["m"])))
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    texts = {}
    for c in sheet.iter("{%s}c" % ns["m"]):
        v = c.find("m:v", ns)
        if c.get("t") == "s" and v is not None:
            texts[c.get("r")] = shared[int(v.text)]
    return texts


def read_xlsx(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    raw = xlsx_raw_texts(path)
    rows = []
    for cells in sheet.iter_rows():
        row = []
        for cell in cells:
            if cell.value is None:
                row.append({"t": "empty", "v": "", "f": cell.number_format})
            elif cell.data_type == "n":
                row.append({"t": "number", "v": cell.value, "f": cell.number_format})
            elif cell.data_type == "s":
                text = raw.get(cell.coordinate, cell.value)
                row.append({"t": "text", "v": xlsx_text(text), "f": cell.number_format})
            else:
                row.append({"t": "other", "v": str(cell.value), "f": cell.number_format})
        rows.append(row)
    if sheet.max_row == 1 and sheet.max_column == 1 and sheet.cell(1, 1).value is None:
        rows = []
    bold = all(c.font.b for c in rows and sheet[1] or [])
    return {"sheets": len(book.worksheets), "rows": rows, "bold_captions": bool(rows) and bold}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    readers = {
        "txt": lambda p: read_delimited(p, "\t"),
        "csv": lambda p: read_delimited(p, ","),
        "html": read_html,
        "xml": read_xml,
        "xls": read_xls,
        "xlsx": read_xlsx,
    }
    result = readers[kind](path)
    if "--summary" in sys.argv[3:]:
        result["rows"] = [[hashlib.sha1(c["v"].encode("utf-8")).hexdigest()
                           if c["t"] == "text" else c["v"] for c in row]
                          for row in result["rows"]]
    json.dump(result, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()

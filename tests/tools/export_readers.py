"""Reads an export of nimbrel-tools with Python's csv module and with pandas, as a user would,
and checks it against the P file the compilation made from the same D file.

usage: export_readers.py EXPORT.csv P-FILE ROWS
Prints what is wrong and exits 1; prints "ok" and exits 0 when all holds.
"""
import csv
import math
import sys

import pandas as pd

COLUMNS = ["time", "humidity_pct", "soil_pct", "light_pct", "water_pct", "temperature_c",
           "temperature_f", "pressure_mb", "wind_kph", "wind_mph", "wind_direction_deg",
           "beaufort", "chill_c", "chill_f", "rain_flag", "source"]
# The derived readings' columns, after the source: a reader of the present ones keeps working.
DERIVED = ["dew_point_c", "heat_index_c", "apparent_temperature_c", "humidex",
           "pressure_tendency_mb", "pressure_tendency", "wind_run_km", "rain_minutes"]
P_COLUMNS = ["Count", "Humid", "Soil", "Light", "Water", "Temp", "mB", "KPH", "Angle", "MPH",
             "Chill", "Rain"]
# export column: (P column, how the export shows it)
FROM_P = {
    "humidity_pct": ("Humid", lambda v: 100 - v),
    "soil_pct": ("Soil", None),
    "light_pct": ("Light", None),
    "water_pct": ("Water", None),
    "temperature_c": ("Temp", None),
    "pressure_mb": ("mB", None),
    "wind_kph": ("KPH", None),
    "wind_direction_deg": ("Angle", None),
    "wind_mph": ("MPH", None),
    "chill_c": ("Chill", None),
    "rain_flag": ("Rain", lambda v: 1 if v else 0),
}

faults = []


def fault(text):
    faults.append(text)


def p_rows(path):
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")
    rows = []
    for line in lines[4:]:
        if not line:
            continue
        fields = line.split("\t")
        if fields[-1] != "":
            fault("P line without its last TAB: %r" % line)
        rows.append({name: float(text) for name, text in zip(P_COLUMNS, fields[:-1])})
    return rows


def main():
    export_path, p_path, expected_rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(export_path, "rb") as f:
        raw = f.read()
    raw.decode("utf-8")
    if b"\n" in raw.replace(b"\r\n", b""):
        fault("a line end that is not CR LF")

    # csv: no options at all; the sniffer must see commas and a header.
    with open(export_path, newline="", encoding="utf-8") as f:
        sample = f.read(4096)
        f.seek(0)
        dialect = csv.Sniffer().sniff(sample)
        if dialect.delimiter != ",":
            fault("csv.Sniffer guesses the delimiter %r" % dialect.delimiter)
        if not csv.Sniffer().has_header(sample):
            fault("csv.Sniffer sees no header row")
        rows = list(csv.reader(f))
    if rows[0] != COLUMNS + DERIVED:
        fault("csv header %r" % rows[0])
    if len(rows) - 1 != expected_rows:
        fault("csv: %d rows, expected %d" % (len(rows) - 1, expected_rows))
    for row in rows[1:]:
        if len(row) != len(COLUMNS) + len(DERIVED):
            fault("csv row of %d fields: %r" % (len(row), row))
            continue
        for name, text in zip(COLUMNS[1:-1], row[1:len(COLUMNS) - 1]):
            try:
                float(text)
            except ValueError:
                fault("csv: %s %r is not a number" % (name, text))

    # pandas: nothing but parse_dates.
    table = pd.read_csv(export_path, parse_dates=["time"])
    if list(table.columns) != COLUMNS + DERIVED:
        fault("pandas columns %r" % list(table.columns))
    if len(table) != expected_rows:
        fault("pandas: %d rows, expected %d" % (len(table), expected_rows))
    if not pd.api.types.is_datetime64_any_dtype(table["time"]):
        fault("pandas reads time as %s" % table["time"].dtype)
    for name in COLUMNS[1:-1]:
        if not pd.api.types.is_numeric_dtype(table[name]):
            fault("pandas reads %s as %s" % (name, table[name].dtype))
    if not table["time"].is_monotonic_increasing:
        fault("times are not in order")

    p = p_rows(p_path)
    if len(p) != len(table):
        fault("%d P lines, %d rows" % (len(p), len(table)))
    for i, (prow, (_, row)) in enumerate(zip(p, table.iterrows())):
        for name, (p_name, shown) in FROM_P.items():
            if not pd.api.types.is_numeric_dtype(table[name]):
                continue
            want = prow[p_name] if shown is None else shown(prow[p_name])
            if not math.isclose(row[name], want, abs_tol=1e-9):
                fault("row %d: %s is %r, the P file gives %r" % (i, name, row[name], want))
                break

    for text in faults[:20]:
        print(text)
    if faults:
        sys.exit(1)
    print("ok")


main()

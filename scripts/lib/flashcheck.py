#!/usr/bin/env python3
"""Checks of a write to flash from outside the program, for the package and station checks.

  flashcheck.py stored LIST DUMP      the simulator's dump (tarviks-sim --dump DUMP) holds
                                      exactly the list's objects, byte for byte
  flashcheck.py report REPORT PORT written LIST | refused
                                      ormelin-flash's JSON report says PORT got every object of
                                      LIST, or was refused every one
  flashcheck.py relative LIST OUT     LIST with its file names made relative to its folder
  flashcheck.py summary SUMMARY STATION PORT EXIT WRITTEN UNCHANGED FAILED
                                      the play's summary.json has that row for PORT

What a controller holds is worked out here from the files themselves, not by the program's
code: a file's bytes for JPEG pictures, fonts and scripts; for a bitmap its pixels top row
first, each cut to 5 bits a channel (red in bits 0-4, green 5-9, blue 10-14), bit 15 set when
the bits cut off add up to more than 10, low byte first.
"""
import json
import os
import struct
import sys

TYPES = ["Изображение JPEG", "Двоичное изображение", "Шрифт в формате Микрочип",
         "Моноширинный шрифт", "Скрипт"]
BITMAP = 1


def fail(message):
    print(f"flashcheck: {message}", file=sys.stderr)
    sys.exit(1)


def read_list(path):
    """The list's rows as (number, type, width, height, file)."""
    with open(path, "rb") as f:
        lines = f.read().decode("cp1251").split("\n")
    lines = [line.rstrip("\r") for line in lines]
    if lines[0] != "Файл ресурсов для записи во флэш" or lines[1] != "10":
        fail(f"{path} is not a list file")
    rows = []
    for i in range(int(lines[2]) - 1):
        number, type_text, width, height, name = lines[3 + 5 * i: 8 + 5 * i]
        rows.append((int(number), TYPES.index(type_text), width, height, name))
    return rows


def bitmap_pixels(data):
    """The 16-bit pixels of an uncompressed 24- or 32-bit BMP, and its size."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits not in (24, 32) or compression != 0:
        fail(f"only uncompressed 24- and 32-bit bitmaps are checked, not {bits}-bit")
    top_down = height < 0
    height = abs(height)
    step = bits // 8
    stride = (width * bits + 31) // 32 * 4
    out = bytearray()
    for y in range(height):
        row = offset + (y if top_down else height - 1 - y) * stride
        for x in range(width):
            b, g, r = data[row + x * step: row + x * step + 3]
            value = (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10
            if (r & 7) + (g & 7) + (b & 7) > 10:
                value |= 0x8000
            out += struct.pack("<H", value)
    return bytes(out), width, height


def stored(list_path, dump):
    folder = os.path.dirname(os.path.abspath(list_path))
    table = {}
    with open(os.path.join(dump, "table.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                n, t, _code, _kind, w, h, size, _crc = line.split()
                table[int(n)] = (int(t), int(w), int(h), int(size))
    rows = read_list(list_path)
    if sorted(table) != sorted(r[0] for r in rows):
        fail(f"{dump} holds objects {sorted(table)}, the list {sorted(r[0] for r in rows)}")
    for number, type_index, _w, _h, name in rows:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        with open(os.path.join(dump, f"{number}.bin"), "rb") as f:
            held = f.read()
        t, w, h, size = table[number]
        if t != type_index:
            fail(f"object {number} is stored as type {t}, listed as {type_index}")
        if type_index == BITMAP:
            data, width, height = bitmap_pixels(data)
            if (w, h) != (width, height):
                fail(f"object {number} is stored {w}x{h}, the bitmap is {width}x{height}")
        if held != data or size != len(data):
            fail(f"object {number}: {len(held)} bytes stored differ from the {len(data)} "
                 f"of {name}")
    print(f"{dump}: the {len(rows)} objects of the list, byte for byte")


def report(report_path, port, verdict, list_path=None):
    with open(report_path) as f:
        run = json.load(f)
    entries = [p for p in run["ports"] if p["port"] == port]
    if len(entries) != 1:
        fail(f"{report_path} has no port {port}")
    entry = entries[0]
    verdicts = {o["number"]: o["verdict"] for o in entry["objects"]}
    if verdict == "written":
        numbers = sorted(r[0] for r in read_list(list_path))
        if entry["exitCode"] != 0 or sorted(verdicts) != numbers or \
                set(verdicts.values()) != {"written"}:
            fail(f"{report_path}: {port} exit {entry['exitCode']}, objects {verdicts}, "
                 f"not every one of {numbers} written")
    elif entry["exitCode"] != 6 or not verdicts or set(verdicts.values()) != {"refused"}:
        fail(f"{report_path}: {port} exit {entry['exitCode']}, objects {verdicts}, not refused")
    print(f"{report_path}: {port} {verdict}")


def relative(list_path, out):
    folder = os.path.dirname(os.path.abspath(list_path)) + "/"
    with open(list_path, "rb") as f:
        text = f.read().decode("cp1251")
    lines = text.split("\r\n")
    lines = [line[len(folder):] if line.startswith(folder) else line for line in lines]
    with open(out, "wb") as f:
        f.write("\r\n".join(lines).encode("cp1251"))


def summary(path, station, port, *expected):
    with open(path) as f:
        rows = [r for r in json.load(f)["ports"] if r["port"] == port]
    if len(rows) != 1:
        fail(f"{path}: {len(rows)} rows of {port}")
    row = rows[0]
    got = (row["station"], str(row["exitCode"]), str(row["written"]), str(row["unchanged"]),
           str(row["failed"]))
    if got != (station,) + expected:
        fail(f"{path}: {port}: station, exit, written, unchanged, failed {got}, "
             f"not {(station,) + expected}")
    print(f"{path}: {station} {port} exit {expected[0]}, {expected[1]} written, "
          f"{expected[2]} unchanged, {expected[3]} failed")


def main(args):
    if len(args) == 3 and args[0] == "stored":
        stored(args[1], args[2])
    elif len(args) == 5 and args[0] == "report" and args[3] == "written":
        report(args[1], args[2], "written", args[4])
    elif len(args) == 4 and args[0] == "report" and args[3] == "refused":
        report(args[1], args[2], "refused")
    elif len(args) == 8 and args[0] == "summary":
        summary(*args[1:])
    elif len(args) == 3 and args[0] == "relative":
        relative(args[1], args[2])
    else:
        fail("usage: see the top of this file")


if __name__ == "__main__":
    main(sys.argv[1:])

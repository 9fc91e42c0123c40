"""What ormelin-flash's JSON reports say, for the play: a row per port, and the line's summary.

A report's layout is named by its "reportFormat": 1, or 2, which adds the run's "state"
("running" while it writes, "interrupted", "finished"), "started", "ended" and "host". Both are
read. Objects are counted by their verdict words: "written" and "unchanged" are what they say,
and every other word, one this play does not know among them, is a failure.

Plain Python without Ansible, so that tests/package/tst_station_reports.py runs it as it is.
"""
import re

WRITTEN = "written"
UNCHANGED = "unchanged"
# Failed objects named in a port's note; the count of the others follows.
MAX_NAMED = 5


def exit_meanings(help_text):
    """{code: meaning} from the "Exit codes:" section of `ormelin-flash --help`, as strings, a
    meaning's continuation lines joined to it."""
    meanings = {}
    code = None
    in_codes = False
    for line in (help_text or "").splitlines():
        if line == "Exit codes:":
            in_codes = True
            continue
        if not in_codes:
            continue
        m = re.match(r"^ {1,5}(\d+)  +(.*)$", line)
        if m:
            code = m.group(1)
            meanings[code] = m.group(2).strip()
        elif code is not None and re.match(r"^ {6,}\S", line):
            meanings[code] += " " + line.strip()
        else:
            break
    return meanings


def _meaning(code, meanings):
    if code is None:
        return "not run"
    return meanings.get(str(code), "an unknown exit code")


def port_rows(report, station, ports, exit_code, meanings, error=""):
    """A row per port of the station: the ports the report names, and the station's other ports
    with the run's own exit code and error when the report does not name them (no report, a run
    that ended before it opened them).

    report: a parsed report, or None; ports: the station's ports as the inventory names them;
    exit_code: ormelin-flash's exit code, None when it did not run; meanings: exit_meanings()."""
    rows = []
    entries = report.get("ports", []) if isinstance(report, dict) else []
    unfinished = isinstance(report, dict) and report.get("state") in ("running", "interrupted")
    for entry in entries:
        verdicts = [o.get("verdict") for o in entry.get("objects") or []]
        written = verdicts.count(WRITTEN)
        unchanged = verdicts.count(UNCHANGED)
        code = entry.get("exitCode")
        if code is None:
            code = exit_code
        row = {
            "station": station,
            "port": entry.get("port"),
            "exitCode": code,
            "meaning": _meaning(code, meanings),
            "written": written,
            "unchanged": unchanged,
            "failed": len(verdicts) - written - unchanged,
        }
        failed_objects = [f"object {o.get('number')} {o.get('verdict')}"
                          for o in entry.get("objects") or []
                          if o.get("verdict") not in (WRITTEN, UNCHANGED)]
        notes = []
        if unfinished:
            notes.append(f"the run did not finish (state {report.get('state')})")
        if len(failed_objects) > MAX_NAMED:
            failed_objects[MAX_NAMED:] = [f"{len(failed_objects) - MAX_NAMED} more failed"]
        notes.extend(failed_objects)
        # What the program told of a port that failed; a written port's says nothing more.
        if code != 0 and entry.get("outcome"):
            notes.append(entry["outcome"])
        row["note"] = ", ".join(notes)
        rows.append(row)
    named = {entry.get("port") for entry in entries}
    for port in ports or []:
        if port not in named:
            rows.append({
                "station": station,
                "port": port,
                "exitCode": exit_code,
                "meaning": _meaning(exit_code, meanings),
                "written": 0,
                "unchanged": 0,
                "failed": 0,
                "note": (error or "").strip().splitlines()[-1] if (error or "").strip() else "",
            })
    return rows


def line_rows(rows_by_station, stations):
    """The rows of every station in inventory order; a station without rows (it failed or was
    unreachable before writing, or its batch has not run) gets one saying so."""
    out = []
    for station in stations:
        rows = rows_by_station.get(station)
        if rows:
            out.extend(rows)
        else:
            out.append({"station": station, "port": None, "exitCode": None,
                        "meaning": "not written: the station failed, was unreachable or was not "
                                   "reached before the write", "written": 0, "unchanged": 0,
                        "failed": 0, "note": ""})
    return out


def summary_table(rows):
    """The line as a table: a row per port, the meaning of its exit code last."""
    header = ["station", "port", "exit", "written", "unchanged", "failed", "meaning"]
    lines = [header]
    for r in rows:
        meaning = r.get("meaning") or ""
        if r.get("note"):
            meaning += f" ({r['note']})"
        lines.append([str(r.get("station")),
                      "-" if r.get("port") is None else str(r.get("port")),
                      "-" if r.get("exitCode") is None else str(r.get("exitCode")),
                      str(r.get("written", 0)), str(r.get("unchanged", 0)),
                      str(r.get("failed", 0)), meaning])
    widths = [max(len(line[c]) for line in lines) for c in range(len(header) - 1)]
    numeric = {2, 3, 4, 5}
    text = []
    for line in lines:
        cells = [line[c].rjust(widths[c]) if c in numeric and line is not lines[0]
                 else line[c].ljust(widths[c]) for c in range(len(widths))]
        text.append("  ".join(cells + [line[-1]]).rstrip())
    return "\n".join(text) + "\n"


def station_failure(rows, station):
    """What the play says of a station whose ports were not all written (or checked), or "" when
    every port ended with 0."""
    failed = [r for r in rows if r.get("exitCode") != 0]
    if not failed:
        return ""
    parts = []
    for r in failed:
        part = f"{r.get('port')} exit {r.get('exitCode')}: {r.get('meaning')}"
        if r.get("note"):
            part += f", {r['note']}"
        parts.append(part)
    return f"{station}: " + "; ".join(parts)


class FilterModule:
    def filters(self):
        return {
            "ormelin_exit_meanings": exit_meanings,
            "ormelin_port_rows": port_rows,
            "ormelin_line_rows": line_rows,
            "ormelin_summary_table": summary_table,
            "ormelin_station_failure": station_failure,
        }

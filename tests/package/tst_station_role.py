#!/usr/bin/env python3
"""The Python of the play's role (contrib/ansible/roles/ormelin_station): its reading of
ormelin-flash's reports (filter_plugins/ormelin_reports.py): the rows of a station's ports from
reports of either layout, the exit codes' meanings from --help, the line's table and a failed
station's message; and the list's archive (files/pack_list.py).

  tst_station_role.py ROLE
"""
import os
import sys
import tarfile
import tempfile
import types
import unittest

ROLE = sys.argv.pop(1) if len(sys.argv) > 1 else None

HELP = """Usage:
  ormelin-flash --port PORT LIST

Exit codes:
    0  everything written (or checked, erased, output)
    6  the controller refused (no room, or write-protected flash)
    9  the controller answered before it could have received an object: it was still inside an
       object of an earlier, cut write
  130  interrupted
With several ports: the most serious of the ports' codes.
"""
MEANINGS = {
    "0": "everything written (or checked, erased, output)",
    "6": "the controller refused (no room, or write-protected flash)",
    "9": "the controller answered before it could have received an object: it was still inside "
         "an object of an earlier, cut write",
    "130": "interrupted",
}


def load(name, path):
    full = os.path.join(ROLE, path)
    module = types.ModuleType(name)
    module.__file__ = full
    with open(full, encoding="utf-8") as f:
        exec(compile(f.read(), full, "exec"), module.__dict__)
    return module


reports = load("ormelin_reports", "filter_plugins/ormelin_reports.py")
pack_list = load("pack_list", "files/pack_list.py")


def objects(*verdicts):
    return [{"number": n, "verdict": v} for n, v in enumerate(verdicts, start=1)]


def counts(rows):
    return [(r["port"], r["exitCode"], r["written"], r["unchanged"], r["failed"]) for r in rows]


class StationReports(unittest.TestCase):
    def test_meanings(self):
        self.assertEqual(reports.exit_meanings(HELP), MEANINGS)
        self.assertEqual(reports.exit_meanings(""), {})
        self.assertEqual(reports.exit_meanings(None), {})

    def test_rows(self):
        # name, report, exit code of the run, stderr, expected (port, exit, written, unchanged,
        # failed) per row
        cases = [
            ("format 1, all written",
             {"reportFormat": 1, "exitCode": 0,
              "ports": [{"port": "/dev/a", "exitCode": 0, "objects": objects(*["written"] * 5)},
                        {"port": "/dev/b", "exitCode": 0, "objects": objects(*["written"] * 5)}]},
             0, "", [("/dev/a", 0, 5, 0, 0), ("/dev/b", 0, 5, 0, 0)]),
            ("format 1, a second run with nothing changed",
             {"reportFormat": 1,
              "ports": [{"port": "/dev/a", "exitCode": 0, "objects": objects(*["unchanged"] * 5)}]},
             0, "", [("/dev/a", 0, 0, 5, 0), ("/dev/b", 0, 0, 0, 0)]),
            ("format 1, refused on one port",
             {"reportFormat": 1,
              "ports": [{"port": "/dev/a", "exitCode": 0, "objects": objects("written", "unchanged")},
                        {"port": "/dev/b", "exitCode": 6, "objects": objects("refused", "refused")}]},
             6, "", [("/dev/a", 0, 1, 1, 0), ("/dev/b", 6, 0, 0, 2)]),
            ("format 2, finished, out of step",
             {"reportFormat": 2, "state": "finished", "started": "2026-01-01T10:00:00+03:00",
              "ended": "2026-01-01T10:00:05+03:00", "host": "st1",
              "ports": [{"port": "/dev/a", "exitCode": 9,
                         "objects": objects("written", "out of step")}]},
             9, "", [("/dev/a", 9, 1, 0, 1), ("/dev/b", 9, 0, 0, 0)]),
            ("format 2, a run that died: sent, no exit code yet",
             {"reportFormat": 2, "state": "running",
              "ports": [{"port": "/dev/a", "exitCode": None,
                         "objects": objects("written", "written", "sent")}]},
             None, "", [("/dev/a", None, 2, 0, 1), ("/dev/b", None, 0, 0, 0)]),
            ("verdicts this play does not know count as failed",
             {"reportFormat": 3,
              "ports": [{"port": "/dev/a", "exitCode": 1,
                         "objects": objects("written", "half written", "interrupted", "failure")}]},
             1, "", [("/dev/a", 1, 1, 0, 3), ("/dev/b", 1, 0, 0, 0)]),
            ("no report: every port with the run's code",
             None, 2, "ormelin-flash: неизвестный параметр: --x\nСправка: ormelin-flash --help\n",
             [("/dev/a", 2, 0, 0, 0), ("/dev/b", 2, 0, 0, 0)]),
            ("the connection check: ports without objects",
             {"reportFormat": 1, "task": "check",
              "ports": [{"port": "/dev/a", "exitCode": 0, "objects": []},
                        {"port": "/dev/b", "exitCode": 7, "objects": []}]},
             7, "", [("/dev/a", 0, 0, 0, 0), ("/dev/b", 7, 0, 0, 0)]),
        ]
        for name, report, code, stderr, expected in cases:
            with self.subTest(name):
                rows = reports.port_rows(report, "st1", ["/dev/a", "/dev/b"], code, MEANINGS, stderr)
                self.assertEqual(counts(rows), expected)
                self.assertTrue(all(r["station"] == "st1" for r in rows))

    def test_meanings_and_notes_of_rows(self):
        report = {"reportFormat": 2, "state": "interrupted",
                  "ports": [{"port": "/dev/a", "exitCode": 130, "outcome": "Ctrl+C",
                             "objects": objects(*["written"] * 2 + ["refused"] * 7)}]}
        row, missing = reports.port_rows(report, "st1", ["/dev/a", "/dev/b"], 130, MEANINGS,
                                         "first line\nlast line\n")
        self.assertEqual(row["meaning"], "interrupted")
        self.assertEqual(row["note"], "the run did not finish (state interrupted), object 3 refused, "
                         "object 4 refused, object 5 refused, object 6 refused, object 7 refused, "
                         "2 more failed, Ctrl+C")
        # A port the report does not name: the run's code, and the last line it said.
        self.assertEqual((missing["meaning"], missing["note"]), ("interrupted", "last line"))
        # A written port's outcome is no news.
        written = reports.port_rows({"ports": [{"port": "/dev/a", "exitCode": 0, "outcome": "Все",
                                                "objects": objects("written")}]},
                                    "st1", ["/dev/a"], 0, MEANINGS)[0]
        self.assertEqual(written["note"], "")
        unknown = reports.port_rows(None, "st1", ["/dev/a"], 42, MEANINGS, "")[0]
        self.assertEqual(unknown["meaning"], "an unknown exit code")
        not_run = reports.port_rows(None, "st1", ["/dev/a"], None, {}, "not installed")[0]
        self.assertEqual((not_run["exitCode"], not_run["meaning"]), (None, "not run"))

    def test_line_and_table(self):
        rows = {
            "st1": reports.port_rows(
                {"ports": [{"port": "/dev/pts/10", "exitCode": 0, "objects": objects("written")}]},
                "st1", ["/dev/pts/10"], 0, MEANINGS),
            "station2": reports.port_rows(
                {"ports": [{"port": "p", "exitCode": 6, "objects": objects("refused")}]},
                "station2", ["p"], 6, MEANINGS),
        }
        line = reports.line_rows(rows, ["st1", "station2", "st3"])
        self.assertEqual([(r["station"], r["port"]) for r in line],
                         [("st1", "/dev/pts/10"), ("station2", "p"), ("st3", None)])
        self.assertIn("not written", line[2]["meaning"])
        table = reports.summary_table(line).splitlines()
        self.assertEqual(table, [
            "station   port         exit  written  unchanged  failed  meaning",
            "st1       /dev/pts/10     0        1          0       0  everything written (or "
            "checked, erased, output)",
            "station2  p               6        0          0       1  the controller refused (no "
            "room, or write-protected flash) (object 1 refused)",
            "st3       -               -        0          0       0  not written: the station "
            "failed, was unreachable or was not reached before the write",
        ])

    def test_station_failure(self):
        rows = reports.port_rows(
            {"ports": [{"port": "/dev/a", "exitCode": 0, "objects": objects("written")},
                       {"port": "/dev/b", "exitCode": 6, "objects": objects("written", "refused")}]},
            "st2", ["/dev/a", "/dev/b"], 6, MEANINGS)
        self.assertEqual(reports.station_failure(rows, "st2"),
                         "st2: /dev/b exit 6: the controller refused (no room, or write-protected "
                         "flash), object 2 refused")
        self.assertEqual(reports.station_failure(rows[:1], "st2"), "")

    def test_filters_are_named(self):
        self.assertEqual(sorted(reports.FilterModule().filters()),
                         ["ormelin_exit_meanings", "ormelin_line_rows", "ormelin_port_rows",
                          "ormelin_station_failure", "ormelin_summary_table"])


class ListArchive(unittest.TestCase):
    """The same files make the same archive, whenever and wherever they are packed, so that a
    station that has the list already copies nothing."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.work.name, "list")
        os.makedirs(os.path.join(self.folder, "шрифты"))
        self.files = {"демо.orm": b"list", "a.jpg": b"\xff\xd8", "шрифты/f.fnt": b"font"}
        for name, data in self.files.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        self.work.cleanup()

    def pack(self, name):
        archive = os.path.join(self.work.name, name)
        pack_list.pack(self.folder, archive)
        with open(archive, "rb") as f:
            return f.read()

    def test_same_files_same_bytes(self):
        first = self.pack("1.tar")
        # Other times and modes on the files, as another checkout or copy would give them.
        for name in self.files:
            path = os.path.join(self.folder, name)
            os.utime(path, (1, 1))
            os.chmod(path, 0o600)
        self.assertEqual(self.pack("2.tar"), first)
        with open(os.path.join(self.folder, "a.jpg"), "ab") as f:
            f.write(b"\x00")
        self.assertNotEqual(self.pack("3.tar"), first)

    def test_contents(self):
        self.pack("list.tar")
        with tarfile.open(os.path.join(self.work.name, "list.tar")) as tar:
            members = tar.getmembers()
            self.assertEqual([m.name for m in members], sorted(self.files))
            for m in members:
                self.assertEqual((m.mtime, m.uid, m.gid, m.mode), (0, 0, 0, 0o644))
                self.assertEqual(tar.extractfile(m).read(), self.files[m.name])
        self.assertFalse(os.path.exists(os.path.join(self.work.name, "list.tar.tmp")))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""ormelin-flash.exe under Wine says what the Linux ormelin-flash says: --help byte for byte
(UTF-8, Russian included, bare line feeds) and an unknown option's complaint with exit 2; and
its --version and its version resource carry the build's version.

    flash_texts.py --prefix WINEPREFIX --linux-program build/dev/flash/ormelin-flash
                   --program ormelin-flash.exe --version VERSION
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winerun  # noqa: E402


def version_resource(exe):
    """The version resource's strings, by name (wrestool, of icoutils)."""
    raw = subprocess.run(['wrestool', '-x', '--raw', '-t', '16', exe], capture_output=True,
                         check=True).stdout
    text = raw.decode('utf-16-le', 'replace')
    fields = {}
    for name in ('FileVersion', 'ProductVersion', 'ProductName', 'OriginalFilename'):
        m = re.search(name + r'\x00+([^\x00]+)\x00', text)
        fields[name] = m.group(1) if m else None
    return fields


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--linux-program', required=True)
    parser.add_argument('--program', required=True)
    parser.add_argument('--version', required=True, help="the build's full version")
    options = parser.parse_args()
    env = winerun.wine_env(os.path.abspath(options.prefix))
    failures = []
    passed = 0
    said = subprocess.run(['wine', options.program, '--version'], capture_output=True, env=env)
    if said.stdout != ('ormelin-flash %s\n' % options.version).encode() or said.returncode != 0:
        failures.append('--version: %r, exit %d' % (said.stdout, said.returncode))
    else:
        passed += 1
    # The Linux build may be of another commit: what is compared is all but the version.
    for args, code in ((['--help'], 0), (['--no-such-option'], 2)):
        linux = subprocess.run([options.linux_program] + args, capture_output=True)
        windows = subprocess.run(['wine', options.program] + args, capture_output=True, env=env)
        for what, mine, theirs in (('exit code', windows.returncode, linux.returncode),
                                   ('output', windows.stdout, linux.stdout),
                                   ('error output', windows.stderr, linux.stderr)):
            if mine != theirs:
                failures.append('%s %s: %r, on Linux %r' % (' '.join(args), what, mine, theirs))
            else:
                passed += 1
        if windows.returncode != code:
            failures.append('%s: exit %d' % (' '.join(args), windows.returncode))
        try:
            windows.stdout.decode('utf-8')
            windows.stderr.decode('utf-8')
        except UnicodeDecodeError as e:
            failures.append('%s: not UTF-8 (%s)' % (' '.join(args), e))
    help_text = subprocess.run(['wine', options.program, '--help'], capture_output=True,
                               env=env).stdout.decode('utf-8', 'replace')
    if not re.search('[а-яё]', help_text):
        failures.append('--help has no Russian line')
    version = options.version
    exe = options.program[2:] if re.match('[A-Za-z]:', options.program) else options.program
    fields = version_resource(exe)
    expected = {'FileVersion': version, 'ProductVersion': version, 'ProductName': 'Ормелин',
                'OriginalFilename': os.path.basename(exe)}
    for name, value in expected.items():
        if fields.get(name) != value:
            failures.append('version resource %s: %r, not %r' % (name, fields.get(name), value))
        else:
            passed += 1
    for failure in failures:
        print('FAIL: ' + failure)
    print('%d passed, %d failed' % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

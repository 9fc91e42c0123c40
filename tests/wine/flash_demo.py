#!/usr/bin/env python3
"""The demo list written by ormelin-flash.exe under Wine on COM5 and by the Linux ormelin-flash,
each into a tarviks-sim of its own: both end with exit 0, the two simulators hold the same
objects byte for byte, and the two reports give every object the same verdict, frame and digest.

    flash_demo.py --prefix WINEPREFIX --linux-build build/dev --program ormelin-flash.exe
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winerun  # noqa: E402

LIST = 'демо.orm'


def stored(folder):
    return {name: open(os.path.join(folder, name), 'rb').read() for name in os.listdir(folder)}


def objects(report):
    with open(report, encoding='utf-8') as f:
        ports = json.load(f)['ports']
    return [(o['number'], o['verdict'], o.get('sha256'), o.get('frame'))
            for o in ports[0]['objects']]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--linux-build', required=True)
    parser.add_argument('--program', required=True)
    options = parser.parse_args()
    prefix = os.path.abspath(options.prefix)
    build = os.path.abspath(options.linux_build)
    simulator = os.path.join(build, 'tools', 'tarviks-sim')
    failures = []
    with tempfile.TemporaryDirectory(prefix='ormelin-demo-') as work:
        demo = os.path.join(work, 'demo')
        subprocess.run([os.path.join(build, 'tools', 'ormelin-demo-assets'), demo], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dumps = {side: os.path.join(work, side) for side in ('linux', 'windows')}
        sims = {}
        try:
            for side, number in (('linux', None), ('windows', 5)):
                os.mkdir(dumps[side])
                sims[side] = winerun.Sim(prefix, simulator, ['--dump', dumps[side]], number)
            linux = subprocess.run(
                [os.path.join(build, 'flash', 'ormelin-flash'), '--port', sims['linux'].device,
                 '--json', os.path.join(work, 'linux.json'), LIST],
                cwd=demo, capture_output=True)
            windows = subprocess.run(
                ['wine', options.program, '--port', sims['windows'].port, '--json',
                 'Z:' + os.path.join(work, 'windows.json'), LIST],
                cwd=demo, env=winerun.wine_env(prefix), capture_output=True)
        finally:
            for sim in sims.values():
                sim.stop()
                sim.drop()
        for side, run in (('linux', linux), ('windows', windows)):
            if run.returncode != 0:
                failures.append('%s: exit %d\n%s' % (side, run.returncode,
                                                     run.stderr.decode('utf-8', 'replace')))
        held = {side: stored(folder) for side, folder in dumps.items()}
        bins = sorted(n for n in held['linux'] if n.endswith('.bin'))
        if len(bins) != 5:
            failures.append('the Linux program stored %d objects, not 5' % len(bins))
        if sorted(held['linux']) != sorted(held['windows']):
            failures.append('stored files differ: %s and %s'
                            % (sorted(held['linux']), sorted(held['windows'])))
        for name in sorted(set(held['linux']) & set(held['windows'])):
            if held['linux'][name] != held['windows'][name]:
                failures.append('%s differs' % name)
        if not failures and objects(os.path.join(work, 'linux.json')) != objects(
                os.path.join(work, 'windows.json')):
            failures.append('the reports differ')
    for failure in failures:
        print('FAIL: ' + failure)
    print('%s stored %d objects as the Linux program did' % (options.program, len(bins))
          if not failures else '%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

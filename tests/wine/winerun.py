#!/usr/bin/env python3
"""Runs a Windows test program under Wine, with the Linux side it needs.

The Windows build registers every test through this launcher (CMake's cross-compiling emulator):

    winerun.py [options] -- PROGRAM.exe [ARGS...]

It runs the program in the build's own Wine prefix and serves, for as long as it runs, the
requests the program's tests make of the Linux side: a pseudo-terminal mapped to a COM port of
the prefix (the test plays the device on its master side, as the Linux tests do), or a
tarviks-sim started on one. The two talk over one more pseudo-terminal, mapped to a COM port of
its own whose name is in ORMELIN_LINUX_PEER: one JSON object per line each way, bytes in base64.

The prefix's COM ports are only ever those made here, each a link to a pseudo-terminal:
every other link in dosdevices (Wine links com1 to /dev/ttyS0 when it starts) is removed before
the program starts and whenever a port is mapped, so no test reaches a serial port of the
machine.

    winerun.py --prepare    makes the prefix (once) and starts its server for the test run
    winerun.py --finish     stops the prefix's server
"""
import argparse
import base64
import errno
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

TCGETS2 = 0x802C542A
FIRST_PORT = 20  # above the ports Wine gives the machine's own devices
LAST_PORT = 256


def wine_env(prefix):
    env = dict(os.environ)
    env['WINEPREFIX'] = prefix
    env['WINEDEBUG'] = '-all'
    # No .NET or HTML engine: nothing here needs them, and their installers ask questions. No
    # menu builder: the prefix's Start menu must not turn into the machine's own menu entries.
    env['WINEDLLOVERRIDES'] = 'mscoree,mshtml=;winemenubuilder.exe=d'
    return env


def dosdevices(prefix):
    return os.path.join(prefix, 'dosdevices')


def owners(prefix):
    """Which run made each COM link: a file per link holding the run's process id."""
    folder = os.path.join(prefix, 'ormelin-ports')
    os.makedirs(folder, exist_ok=True)
    return folder


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def remove_foreign_ports(prefix):
    """Removes every com link that no running launcher made: the ones Wine makes for the
    machine's own ports, and those left by a run that was killed (their pseudo-terminal's
    number may by now be another program's)."""
    folder = dosdevices(prefix)
    for name in os.listdir(folder):
        if not re.fullmatch(r'com\d+', name):
            continue
        record = os.path.join(owners(prefix), name)
        try:
            with open(record) as f:
                pid = int(f.read())
        except (OSError, ValueError):
            pid = 0
        if pid and alive(pid):
            continue
        for path in (os.path.join(folder, name), record):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def link_port(prefix, device, number=None):
    """Maps device to the first free COM number from FIRST_PORT, or to COM`number`; returns
    "COMn" and the link."""
    remove_foreign_ports(prefix)
    for n in [number] if number else range(FIRST_PORT, LAST_PORT + 1):
        path = os.path.join(dosdevices(prefix), 'com%d' % n)
        try:
            os.symlink(device, path)
        except FileExistsError:
            continue
        with open(os.path.join(owners(prefix), 'com%d' % n), 'w') as f:
            f.write(str(os.getpid()))
        return 'COM%d' % n, path
    raise RuntimeError('no free COM port number')


def unlink_port(prefix, link):
    for path in (link, os.path.join(owners(prefix), os.path.basename(link))):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def prepare(prefix):
    env = wine_env(prefix)
    if not os.path.isfile(os.path.join(prefix, 'system.reg')):
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(['wineboot', '-i'], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        subprocess.run(['wineserver', '-w'], env=env, check=True)
    # One server for the whole run: Wine links the machine's ports again each time it starts.
    # Nothing that stays running may hold the caller's output open: CTest waits for its end.
    # A server already running (a run that was cut short) is kept.
    subprocess.run(['wineserver', '-p'], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(['wine', 'cmd', '/c', 'exit'], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    remove_foreign_ports(prefix)


def finish(prefix):
    subprocess.run(['wineserver', '-k'], env=wine_env(prefix), stderr=subprocess.DEVNULL)


def windows_to_unix(prefix, path):
    """A Windows path (C:\\users\\..., Z:/tmp/...) as the Linux side names it."""
    m = re.fullmatch(r'([A-Za-z]):[\\/](.*)', path)
    if not m:
        return path
    drive = os.path.join(dosdevices(prefix), m.group(1).lower() + ':')
    root = os.path.realpath(drive)
    return os.path.join(root, *[p for p in re.split(r'[\\/]', m.group(2)) if p])


class Pty:
    def __init__(self, prefix):
        self.prefix = prefix
        self.master, slave = pty.openpty()
        self.device = os.ttyname(slave)
        os.close(slave)
        tty.setraw(self.master)  # the slave's settings, through the master
        os.set_blocking(self.master, False)
        self.port, self.link = link_port(prefix, self.device)

    def close_master(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def drop(self):
        self.close_master()
        unlink_port(self.prefix, self.link)

    def available(self):
        buf = fcntl.ioctl(self.master, termios.FIONREAD, b'\0\0\0\0')
        return struct.unpack('i', buf)[0]

    def read(self, count, timeout_ms, marker=None):
        out = bytearray()
        deadline = time.monotonic() + timeout_ms / 1000.0
        while (marker is None and len(out) < count) or (marker is not None and marker not in out):
            want = 65536 if marker is not None else count - len(out)
            try:
                chunk = os.read(self.master, min(want, 65536))
                if chunk:
                    out += chunk
                    continue
            except BlockingIOError:
                pass
            except OSError:
                break  # EIO: no slave open
            left = deadline - time.monotonic()
            if left <= 0:
                break
            select.select([self.master], [], [], left)
        return bytes(out)

    def write(self, data):
        done = 0
        while done < len(data):
            try:
                done += os.write(self.master, data[done:])
                continue
            except BlockingIOError:
                pass
            except OSError:
                return False
            if not select.select([], [self.master], [], 5)[1]:
                return False
        return True

    def settings(self):
        buf = fcntl.ioctl(self.master, TCGETS2, bytes(44))
        iflag, oflag, cflag, lflag = struct.unpack_from('4I', buf, 0)
        line = buf[16]
        cc = list(buf[17:36])
        ispeed, ospeed = struct.unpack_from('2I', buf, 36)
        return {'iflag': iflag, 'oflag': oflag, 'cflag': cflag, 'lflag': lflag, 'line': line,
                'cc': cc, 'ispeed': ispeed, 'ospeed': ospeed}


class Sim:
    def __init__(self, prefix, program, args, number=None):
        self.prefix = prefix
        args = [windows_to_unix(prefix, a) for a in args]
        self.process = subprocess.Popen([program] + args, stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        line = self.process.stdout.readline().decode('utf-8', 'replace').strip()
        if not line.startswith('port: '):
            self.process.kill()
            self.process.wait()
            raise RuntimeError('no port line from the simulator, got: ' + line)
        self.device = line[6:]
        self.port, self.link = link_port(prefix, self.device, number)

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return -1
        code = self.process.returncode
        return code if code >= 0 else -1

    def drop(self):
        self.stop(signal.SIGKILL)
        unlink_port(self.prefix, self.link)

    def bytes_read(self):
        try:
            with open('/proc/%d/io' % self.process.pid) as io:
                for line in io:
                    if line.startswith('rchar:'):
                        return int(line.split()[1])
        except OSError:
            pass
        return -1


class Peer:
    """The Linux side's answers to the program's requests."""

    def __init__(self, prefix, simulator):
        self.prefix = prefix
        self.simulator = simulator
        self.ptys = {}
        self.sims = {}
        self.next_sim = 1

    def handle(self, request):
        cmd = request.get('cmd')
        if cmd == 'clock':
            return {'seconds': time.clock_gettime(time.CLOCK_MONOTONIC)}
        if cmd == 'open':
            p = Pty(self.prefix)
            self.ptys[p.port] = p
            return {'port': p.port, 'device': p.device}
        if cmd == 'sim':
            s = Sim(self.prefix, self.simulator, request.get('args', []))
            sim_id = self.next_sim
            self.next_sim += 1
            self.sims[sim_id] = s
            return {'id': sim_id, 'port': s.port, 'device': s.device, 'pid': s.process.pid}
        if cmd.startswith('sim-'):
            s = self.sims[request['id']]
            if cmd == 'sim-stop':
                return {'exitCode': s.stop()}
            if cmd == 'sim-kill':
                s.process.kill()
                s.process.wait()
                return {}
            if cmd == 'sim-signal':
                os.kill(s.process.pid, getattr(signal, request['signal']))
                return {}
            if cmd == 'sim-bytes-read':
                return {'bytes': s.bytes_read()}
            if cmd == 'sim-drop':
                s.drop()
                del self.sims[request['id']]
                return {}
        p = self.ptys[request['port']]
        if cmd == 'close':
            p.close_master()
            return {}
        if cmd == 'drop':
            p.drop()
            del self.ptys[request['port']]
            return {}
        if cmd == 'available':
            return {'count': p.available()}
        if cmd == 'read':
            marker = request.get('marker')
            data = p.read(request.get('count', 0), request['timeout'],
                          base64.b64decode(marker) if marker is not None else None)
            return {'data': base64.b64encode(data).decode()}
        if cmd == 'write':
            return {'written': p.write(base64.b64decode(request['data']))}
        if cmd == 'settings':
            return p.settings()
        raise RuntimeError('unknown request ' + str(cmd))

    def close(self):
        for s in self.sims.values():
            s.drop()
        for p in self.ptys.values():
            p.drop()


def run(prefix, simulator, command, qtest_log):
    env = wine_env(prefix)
    remove_foreign_ports(prefix)
    control = Pty(prefix)
    env['ORMELIN_LINUX_PEER'] = control.port
    peer = Peer(prefix, simulator)
    log = None
    if qtest_log:
        # QtTest's log does not reach a pipe under Wine: it is written to a file, shown after.
        log = tempfile.NamedTemporaryFile(prefix='ormelin-qtest-', suffix='.txt', delete=False)
        log.close()
        command = command + ['-o', 'Z:' + log.name.replace('/', '\\') + ',txt']
    program = subprocess.Popen(['wine'] + command, env=env)
    pending = b''
    try:
        while program.poll() is None:
            ready = select.select([control.master], [], [], 0.2)[0]
            if not ready:
                continue
            try:
                pending += os.read(control.master, 65536)
            except BlockingIOError:
                continue
            except OSError:
                time.sleep(0.05)  # the program has not opened its end yet, or closed it
                continue
            while b'\n' in pending:
                line, pending = pending.split(b'\n', 1)
                try:
                    reply = peer.handle(json.loads(line))
                    reply['ok'] = True
                except Exception as e:  # the test sees the reason and fails with it
                    reply = {'ok': False, 'error': '%s: %s' % (type(e).__name__, e)}
                if not control.write(json.dumps(reply).encode() + b'\n'):
                    print('winerun: the program stopped reading its answers', file=sys.stderr)
        return program.returncode
    except KeyboardInterrupt:
        program.kill()
        return 130
    finally:
        peer.close()
        control.drop()
        if log:
            with open(log.name, 'rb') as f:
                sys.stdout.buffer.write(f.read())
            sys.stdout.flush()
            os.unlink(log.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--prefix', required=True, help='the Wine prefix, made on --prepare')
    parser.add_argument('--simulator', default='tarviks-sim', help='the Linux tarviks-sim')
    parser.add_argument('--prepare', action='store_true')
    parser.add_argument('--finish', action='store_true')
    parser.add_argument('--qtest', action='store_true', help='the program is a QtTest test')
    parser.add_argument('command', nargs='*')
    options = parser.parse_args()
    prefix = os.path.abspath(options.prefix)
    if options.prepare:
        prepare(prefix)
        return 0
    if options.finish:
        finish(prefix)
        return 0
    if not options.command:
        parser.error('no program to run')
    return run(prefix, options.simulator, options.command, options.qtest)


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The device's end of a pseudo-terminal offered to Wine as a COM port, for the Windows
transport tests.

    wine-pty-peer.py WINE_RUN TEST_PROGRAM [ARGS...]

Makes a pseudo-terminal, offers its terminal side to the Wine prefix as the first free COMn
(n = 40..99) through a link in dosdevices/ (no restart of the Wine server needed), runs the test program under WINE_RUN with
VEXOR_TEST_COM_PORT=COMn, and plays the device until the program ends; then removes the link
and exits with the program's status. The prefix is WINEPREFIX, or WINE_RUN's own default.

The test program steers the device with command lines over the port itself, each ended by LF:
  SEND hex             send these bytes
  SENDAFTER ms hex     send them after ms milliseconds (the command's answer is not awaited)
  ECHO n               send back the next n bytes exactly as they come
  HANGUP ms            after ms milliseconds close the device's end: a hang-up
  STALL                read nothing more from this terminal, ever
After a hang-up or a stall, COMn leads to a fresh pseudo-terminal (offered before the old one
is let go), so the next open of the port meets a device that listens again.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import tty


def prefix_of(wine_run):
    if os.environ.get("WINEPREFIX"):
        return os.environ["WINEPREFIX"]
    root = os.path.dirname(os.path.dirname(os.path.abspath(wine_run)))
    return os.path.join(root, "build-windows", "wine-prefix")


class Terminal:
    """One pseudo-terminal: the device's end, and the terminal end kept open so that its
    settings last between the test's opens."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.listening = True

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Peer:
    def __init__(self, prefix):
        self.lock = threading.Lock()
        self.terminals = [Terminal()]
        self.link = self.name = self.held = None
        dosdevices = os.path.join(prefix, "dosdevices")
        for number in range(40, 100):
            # A port name is taken while its lock is held: a link left by a run that did not
            # end cleanly is taken over.
            held = open(os.path.join(prefix, "vexor-test-com%d.lock" % number), "w")
            try:
                fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                held.close()
                continue
            link = os.path.join(dosdevices, "com%d" % number)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(self.terminals[0].path, link)
            self.link, self.name, self.held = link, "COM%d" % number, held
            break
        if not self.link:
            raise SystemExit("no free COM port name in " + dosdevices)

    def current(self):
        with self.lock:
            return self.terminals[-1]

    def replace(self):
        """Points the port at a fresh terminal; the old one stays as it is."""
        fresh = Terminal()
        temporary = self.link + ".new"
        os.symlink(fresh.path, temporary)
        os.replace(temporary, self.link)
        with self.lock:
            self.terminals.append(fresh)
        return fresh

    def send(self, terminal, data):
        try:
            os.write(terminal.master, data)
        except OSError:
            pass

    def hang_up(self, terminal, delay):
        time.sleep(delay / 1000.0)
        self.replace()
        terminal.listening = False
        terminal.close()

    def serve(self, stop):
        buffers = {}
        while not stop.is_set():
            with self.lock:
                listening = [t for t in self.terminals if t.listening]
            try:
                ready, _, _ = select.select([t.master for t in listening], [], [], 0.05)
            except (OSError, ValueError):
                continue  # a terminal was let go meanwhile
            for terminal in listening:
                if terminal.master not in ready:
                    continue
                try:
                    data = os.read(terminal.master, 65536)
                except OSError:
                    data = b""  # no one has the terminal open just now
                if not data:
                    time.sleep(0.01)
                    continue
                buffer = buffers.get(id(terminal), b"") + data
                buffers[id(terminal)] = self.handle(terminal, buffer)

    def handle(self, terminal, buffer):
        """Carries out every complete command in buffer; returns what is left over."""
        while terminal.listening:
            end = buffer.find(b"\n")
            if end < 0:
                return buffer
            words = buffer[:end].decode("ascii", "replace").strip().split()
            rest = buffer[end + 1:]
            if not words:
                buffer = rest
                continue
            command = words[0]
            if command == "ECHO":
                count = int(words[1])
                if len(rest) < count:
                    return buffer  # the bytes to echo are still coming
                self.send(terminal, rest[:count])
                buffer = rest[count:]
            elif command == "SEND":
                self.send(terminal, bytes.fromhex(words[1] if len(words) > 1 else ""))
                buffer = rest
            elif command == "SENDAFTER":
                data = bytes.fromhex(words[2] if len(words) > 2 else "")
                threading.Timer(int(words[1]) / 1000.0, self.send, (terminal, data)).start()
                buffer = rest
            elif command == "HANGUP":
                threading.Thread(target=self.hang_up, args=(terminal, int(words[1]))).start()
                buffer = rest
            elif command == "STALL":
                self.replace()
                terminal.listening = False
                return b""
            else:
                sys.stderr.write("wine-pty-peer: unknown command %r\n" % words)
                buffer = rest
        return b""

    def close(self):
        try:
            os.unlink(self.link)
        except OSError:
            pass
        self.held.close()
        with self.lock:
            for terminal in self.terminals:
                terminal.close()


def quiet_server(prefix):
    """Starts the prefix's Wine server, unless one runs, with its output thrown away: the server
    opens the terminal without O_NOCTTY, so it is the one that gets the hang-up's SIGHUP, and it
    answers that with a dump of all its objects."""
    server = shutil.which("wineserver", path="/usr/lib/wine:" + os.environ.get("PATH", ""))
    if server:
        subprocess.call([server, "-p5"], env=dict(os.environ, WINEPREFIX=prefix),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    wine_run, program = sys.argv[1], sys.argv[2:]
    prefix = prefix_of(wine_run)
    os.makedirs(os.path.join(prefix, "dosdevices"), exist_ok=True)
    # Stopped from outside (CTest's timeout), the link is still removed and the program ended.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    quiet_server(prefix)
    peer = Peer(prefix)
    stop = threading.Event()
    server = threading.Thread(target=peer.serve, args=(stop,), daemon=True)
    server.start()
    child = None
    try:
        environment = dict(os.environ, VEXOR_TEST_COM_PORT=peer.name)
        child = subprocess.Popen([wine_run] + program, env=environment)
        status = child.wait()
    finally:
        if child and child.poll() is None:
            child.kill()
            child.wait()
        stop.set()
        server.join()
        peer.close()
    sys.exit(status)


if __name__ == "__main__":
    main()

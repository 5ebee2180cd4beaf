"""The firmware on an emulated STM32F405 (QEMU's netduinoplus2), seen from outside.

The machine's -serial devices are its USART1, USART2, USART3, UART4, UART5
and USART6, in that order. The board's console (the build's facts name its
USART) is put on a Unix socket so that the bytes the firmware sends can be
read and bytes can be sent to it; the other five go nowhere. QEMU's monitor
(QMP) reads the program counter and guest memory while the guest runs.

A full serial socket stalls the whole emulator, its monitor included, so a
thread of the session reads the console all the time, from the start to the
close; the bytes wait in the session until they are asked for, or go to a
callback as they come. Every monitor call has a time-out.

A tool that ends on a signal calls end_on_signals() before it makes
anything: the first SIGINT, SIGTERM or SIGHUP then raises KeyboardInterrupt,
except while a session makes a thing it must clean up (its temp folder, the
emulator) and records it, or cleans up: there the signal waits until the
thing is recorded or the clean-up is done, so that close() always finds
what there is to remove. Later signals are noted only.
"""
import contextlib
import fcntl
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import struct
import tempfile
import termios
import threading
import time

import build_facts
from board_image import idle_range, symbols  # noqa: F401 (the tools take them from here too)

QEMU = os.environ.get("QEMU", "qemu-system-arm")
STACK_PATTERN = bytes.fromhex("c35aa53c")  # a word no frame is likely to hold


def stack_of(elf, nm="arm-none-eabi-nm"):
    """The image's stack as the linker script places it: (address, bytes)."""
    table = symbols(elf, nm)
    try:
        return table["__stack_start"][0], table["__stack_size"][0]
    except KeyError:
        raise SystemExit(f"{elf}: no stack symbols (__stack_start, __stack_size)") from None


class QemuError(RuntimeError):
    pass


# The emulated chip's serial devices in the order of its -serial options.
SERIAL_DEVICES = ("USART1", "USART2", "USART3", "UART4", "UART5", "USART6")


def console_device():
    """The board's console as the emulator's serial device: (its index among
    the -serial options, its name), from the build's facts. A console the
    emulated chip does not carry is refused (QemuError, one line), so that
    no run can pass with its bytes sent nowhere."""
    usart = build_facts.section("board").get("CONSOLE_USART")
    words = build_facts.facts().get("board_words", {})
    board = words.get("NAME", "the board")
    if not isinstance(usart, int) or isinstance(usart, bool) or not 1 <= usart <= len(SERIAL_DEVICES):
        raise QemuError(f"{board}'s console is USART {usart!r}, which the emulated STM32F405 does not carry "
                        f"(it has {', '.join(SERIAL_DEVICES)})")
    return usart - 1, SERIAL_DEVICES[usart - 1]


def serial_args(console, chardev):
    """The -serial options: chardev on the device at index console, every
    other device to null."""
    args = []
    for index in range(len(SERIAL_DEVICES)):
        args += ["-serial", chardev if index == console else "null"]
    return args


ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
_received = []  # the ending signals that came, in order
_holding = 0  # > 0: a session is making or removing something; a signal waits
_raised = False  # KeyboardInterrupt has been raised for a signal


def end_on_signals():
    """Installs the handlers (in the main thread, first thing)."""

    def on_signal(signum, _frame):
        global _raised
        _received.append(signum)
        if _holding or _raised:
            return
        _raised = True
        raise KeyboardInterrupt

    for s in ENDING_SIGNALS:
        signal.signal(s, on_signal)


def note_signals_only():
    """From now on a signal is noted, not raised (for a tool's last words)."""
    global _raised
    _raised = True


def signals_received():
    return list(_received)


@contextlib.contextmanager
def _held():
    """A signal that comes inside waits until the end of the block."""
    global _holding, _raised
    _holding += 1
    try:
        yield
    finally:
        _holding -= 1
    if not _holding and _received and not _raised:
        _raised = True
        raise KeyboardInterrupt


class QemuSession:
    def __init__(self, elf, timeout=20.0, extra_args=(), monitor_timeout=10.0, on_serial=None, flash=None):
        """elf: the image QEMU loads as its kernel; or flash: the bytes of the
        flash from 0x08000000 (a .hex or .bin image read), written there
        before reset instead."""
        self.elf = elf
        self.flash = flash
        self.timeout = timeout
        self.monitor_timeout = monitor_timeout
        self.extra_args = list(extra_args)
        self.on_serial = on_serial
        # Made when first needed (see end_on_signals): nothing before.
        self.dir = None
        self.serial_path = self.qmp_path = None
        self.proc = None
        self.serial = None
        self.qmp = None
        self._qmp_buf = b""
        self._rx = bytearray()
        self._rx_total = 0
        self._rx_lock = threading.Lock()
        self._reader = None
        self._eof = False
        self._stderr = None

    def __enter__(self):
        self.start()  # which cleans up itself when it fails
        return self

    def __exit__(self, *exc):
        self.close()

    def paint_stack(self, address, size):
        """Fills [address, address + size) with the stack pattern before reset."""
        path = os.path.join(self._workdir(), "stack-paint.bin")
        with open(path, "wb") as f:
            f.write(STACK_PATTERN * (size // len(STACK_PATTERN)))
        self.extra_args += ["-device", f"loader,file={path},addr={address:#x},force-raw=on"]

    def _workdir(self):
        """The session's temp folder, made and recorded in one step."""
        if self.dir is None:
            with _held():
                self.dir = tempfile.mkdtemp(prefix="tessel-qemu-")
        return self.dir

    def start(self):
        """Starts the emulator; on any failure (or a signal) what it made is
        removed again before the exception goes on."""
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        console, name = console_device()
        self.serial_path = os.path.join(self._workdir(), f"{name.lower()}.sock")
        self.qmp_path = os.path.join(self.dir, "qmp.sock")
        if self.flash is None:
            load = ["-kernel", self.elf]
        else:
            path = os.path.join(self.dir, "flash.bin")
            with open(path, "wb") as f:
                f.write(self.flash)
            load = ["-device", f"loader,file={path},addr=0x08000000,force-raw=on"]
        cmd = [QEMU, "-M", "netduinoplus2", "-display", "none", "-monitor", "none", "-nodefaults",
               "-chardev", f"socket,id=console,path={self.serial_path},server=on,wait=on"]
        cmd += serial_args(console, "chardev:console")
        cmd += ["-qmp", f"unix:{self.qmp_path},server=on,wait=off"] + load + self.extra_args
        with _held():
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
        try:
            # QEMU waits for the serial client before it starts the guest.
            self.serial = self._connect(self.serial_path)
            self._reader = threading.Thread(target=self._read_serial_forever, daemon=True)
            self._reader.start()
            self.qmp = self._connect(self.qmp_path)
            self.qmp.settimeout(self.monitor_timeout)
            self._qmp_read()  # greeting
            self._qmp_command("qmp_capabilities")
        except (OSError, QemuError) as e:
            # An emulator that ended at start says why on its standard error.
            try:
                self.proc.wait(2)
            except subprocess.TimeoutExpired:
                raise e
            raise QemuError(f"QEMU ended: {self._stderr_text()}") from None

    def _stderr_text(self):
        """The last line QEMU wrote on its standard error, once it has ended."""
        if self._stderr is None:
            self._stderr = self.proc.stderr.read().decode(errors="replace").strip()
        return self._stderr.splitlines()[-1] if self._stderr else f"status {self.proc.returncode}, no message"

    def _connect(self, path):
        deadline = time.monotonic() + self.timeout
        while True:
            if not self._alive():
                raise QemuError(f"QEMU ended: {self._stderr_text()}")
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(path)
                return s
            except (FileNotFoundError, ConnectionRefusedError):
                s.close()
                if time.monotonic() > deadline:
                    raise QemuError(f"no socket {path} from QEMU")
                time.sleep(0.02)

    def _read_serial_forever(self):
        # A byte is taken off the socket and counted under one lock, so that
        # settle() can tell, from an empty socket buffer, that every byte
        # the emulator wrote has been counted (and handed on).
        while True:
            try:
                ready, _, _ = select.select([self.serial], [], [])
            except (OSError, ValueError):
                return
            if not ready:
                continue
            with self._rx_lock:
                try:
                    chunk = self.serial.recv(65536, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    continue
                except OSError:
                    return
                if not chunk:
                    self._eof = True
                    return
                self._rx_total += len(chunk)
                if self.on_serial is None:
                    self._rx += chunk
                else:
                    self.on_serial(chunk)

    def _qmp_read(self):
        while b"\n" not in self._qmp_buf:
            try:
                chunk = self.qmp.recv(65536)
            except socket.timeout:
                raise QemuError(f"the monitor did not answer within {self.monitor_timeout:g} s")
            if not chunk:
                raise QemuError("QMP connection closed")
            self._qmp_buf += chunk
        line, self._qmp_buf = self._qmp_buf.split(b"\n", 1)
        return json.loads(line)

    def _qmp_command(self, name, **arguments):
        msg = {"execute": name}
        if arguments:
            msg["arguments"] = arguments
        self.qmp.sendall(json.dumps(msg).encode() + b"\n")
        while True:
            reply = self._qmp_read()
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise QemuError(f"QMP {name}: {reply['error']}")
            # events are skipped

    def hmp(self, command):
        return self._qmp_command("human-monitor-command", **{"command-line": command})

    def pc(self):
        m = re.search(r"R15=([0-9a-fA-F]{8})", self.hmp("info registers"))
        if not m:
            raise QemuError("no program counter in 'info registers'")
        return int(m.group(1), 16)

    def read_words(self, address, count):
        """Words as the CPU sees them (system registers included)."""
        text = self.hmp(f"x /{count}wx {address:#x}")
        words = [int(w, 16) for w in re.findall(r"0x([0-9a-fA-F]{8})(?!:)", text)]
        return words[:count]

    def read_bytes(self, address, count):
        """Guest RAM, read through the monitor without disturbing the guest."""
        path = os.path.join(self.dir, "memory.bin")
        self._qmp_command("pmemsave", val=address, size=count, filename=path)
        with open(path, "rb") as f:
            return f.read()

    def read_int32(self, address):
        return int.from_bytes(self.read_bytes(address, 4), "little", signed=True)

    def stack_used(self, address, size):
        """Bytes of a painted stack that no longer hold the pattern, from its top down."""
        raw = self.read_bytes(address, size)
        n = len(STACK_PATTERN)
        untouched = 0
        while untouched < size and raw[untouched:untouched + n] == STACK_PATTERN:
            untouched += n
        return size - untouched

    def received_total(self):
        """How many bytes the firmware has sent so far."""
        with self._rx_lock:
            return self._rx_total

    def drain(self):
        """What the firmware has sent since the last drain, without waiting."""
        with self._rx_lock:
            data = bytes(self._rx)
            self._rx.clear()
        return data

    def _unread(self):
        """Bytes waiting in the serial socket that the reader has not taken."""
        raw = fcntl.ioctl(self.serial.fileno(), termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", raw)[0]

    def settle(self, timeout=None):
        """Waits until every byte the emulator has written so far has been
        read and counted. The emulated USART hands each byte to the socket
        before the guest goes on, so once the firmware idles, a settled
        session holds all it will ever send; this waits on the reader, not
        on a quiet spell."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            with self._rx_lock:
                if self._eof or self._unread() == 0:
                    return
            if not self._reader.is_alive() or time.monotonic() > deadline:
                raise QemuError("the serial reader did not take the emulator's bytes")
            time.sleep(0.005)

    def read_serial(self):
        """Everything the firmware has sent so far, once the reader has taken
        it all (see settle): after the idle loop, all the firmware sends."""
        self.settle()
        return self.drain()

    def write_serial(self, data):
        self.serial.sendall(data)

    def wait_for_pc_in(self, start, end, timeout=None):
        """Waits until the program counter lies in [start, end); False at the time-out."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while time.monotonic() < deadline:
            if start <= self.pc() < end:
                return True
            if not self._alive():
                raise QemuError("QEMU ended before the firmware idled")
            time.sleep(0.02)
        return False

    def close(self):
        with _held():
            self._close()

    def _alive(self):
        """Whether QEMU runs, with the signals held: Popen.poll() takes a
        lock of its own before its try, and an interrupt raised in between
        would leave it taken, so that every later poll() says "running" and
        wait() blocks for ever."""
        with _held():
            return self.proc.poll() is None

    def _reap(self, timeout):
        """Waits up to timeout seconds for QEMU to end, and reaps it, by
        waitpid itself rather than Popen's (see _alive); whether it ended."""
        deadline = time.monotonic() + timeout
        while self.proc.returncode is None:
            try:
                pid, status = os.waitpid(self.proc.pid, os.WNOHANG)
            except ChildProcessError:
                return True  # reaped already
            if pid:
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def _close(self):
        if self.proc and self.proc.returncode is None:
            self.proc.terminate()
            if not self._reap(5):
                self.proc.kill()
                self._reap(float("inf"))
        for s in (self.serial, self.qmp):
            if s:
                try:
                    s.close()
                except OSError:
                    pass
        if self._reader:
            self._reader.join(2)
        if self.proc and self.proc.stderr:
            self.proc.stderr.close()
        if self.dir is not None:
            shutil.rmtree(self.dir, ignore_errors=True)


if __name__ == "__main__":
    # For the shell scripts: "console" prints the console's -serial index and
    # its name, or one line and 13 for a console the emulator cannot carry.
    import sys
    if sys.argv[1:] != ["console"]:
        print("usage: qemu_session.py console", file=sys.stderr)
        sys.exit(build_facts.section("exit")["USAGE"])
    try:
        index, device = console_device()
    except QemuError as e:
        print(f"qemu: {e}", file=sys.stderr)
        sys.exit(build_facts.CANNOT_START)
    print(index, device)

#!/usr/bin/env python3
"""The runner and the board tools under pressure: two runs in one build
folder, paths that must stay data, images they cannot use, and signals at any
moment.

Usage: tools_test.py BUILD_DIR [unittest arguments]
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT, wait_until  # noqa: E402
import script_support  # noqa: E402

BUILD = None  # set from the command line
RETRY = 30  # seconds after which a signal the script has not ended on is sent again


def elf():
    return os.path.join(BUILD, "tessel_fw.elf")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def baked(d, text, name):
    """The build's .elf with text in its slot, as d/NAME.elf."""
    program = write(os.path.join(d, name + ".bas"), text)
    image = os.path.join(d, name + ".elf")
    subprocess.run([os.path.join(BUILD, "host-tools", "tessel-bake"), "--image", elf(), program, "-o", image],
                   check=True, capture_output=True)
    return image


def qemu_processes_naming(text):
    """Pids of the emulators whose command line holds text."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and os.path.basename(args[0]).startswith(b"qemu-system") and any(text.encode() in a for a in args):
            found.append(int(pid))
    return found


class TwoRunsInOneBuildFolder(unittest.TestCase):
    """make run takes the build folder's lock: a second run waits for the
    first, says so, and each prints its own program's output."""

    def test_two_make_runs_at_once_each_run_their_own_program(self):
        with tempfile.TemporaryDirectory() as d:
            build = os.path.join(d, "firmware")
            os.mkdir(build)
            # Names with a space and a "$", which make hands on as they are.
            programs = {name: write(os.path.join(d, f"{name} $HOME.bas"), f'10 print "{name}"\n'.encode())
                        for name in ("first", "second")}
            env = dict(os.environ, TESSEL_FIRMWARE_BUILD=build)
            # The test holds the lock itself until both runs wait for it, so
            # that they overlap whatever the machine's speed.
            held = os.open(build, os.O_RDONLY)
            fcntl.flock(held, fcntl.LOCK_EX)
            runs = {}
            try:
                for name, program in programs.items():
                    err = open(os.path.join(d, f"{name}.err"), "w+b")
                    runs[name] = (subprocess.Popen(["make", "-s", "-C", ROOT, "run", f"PROGRAM={program}"],
                                                   stdout=subprocess.PIPE, stderr=err, env=env), err)

                def waiting(err):
                    err.seek(0)
                    return b"waiting for it to end" in err.read()

                self.assertTrue(wait_until(lambda: all(waiting(err) for _, err in runs.values())),
                                "the runs did not wait for the lock")
            finally:
                os.close(held)
            for name, (p, err) in runs.items():
                with self.subTest(run=name):
                    out, _ = p.communicate(timeout=WAIT)
                    err.seek(0)
                    said = err.read()
                    err.close()
                    self.assertEqual((p.returncode, out), (0, f"{name}\r\n".encode()), said)
                    self.assertIn(f"run: another build or run is using {build}: waiting for it to end".encode(), said)

    def test_a_debug_session_takes_its_copy_of_the_image_under_the_lock(self):
        with tempfile.TemporaryDirectory() as d:
            build = os.path.join(d, "firmware")
            os.mkdir(build)
            for name in ("tessel_fw.elf", "tessel_facts.json"):
                shutil.copy(os.path.join(BUILD, name), build)
            env = dict(os.environ, TESSEL_FIRMWARE_BUILD=build, TMPDIR=d)
            held = os.open(build, os.O_RDONLY)
            fcntl.flock(held, fcntl.LOCK_EX)
            err = open(os.path.join(d, "debug.err"), "w+b")
            try:
                p = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "debug.sh"), "--batch", "bt", "--"],
                                     stdout=subprocess.PIPE, stderr=err, env=env)

                def waiting():
                    err.seek(0)
                    return b"waiting for it to end" in err.read()

                self.assertTrue(wait_until(lambda: waiting() or p.poll() is not None) and waiting(),
                                "the session did not wait for the lock")
                # What the build holds once the lock is given back is what
                # the session debugs: here, the same image.
            finally:
                os.close(held)
            out, _ = p.communicate(timeout=WAIT)
            err.seek(0)
            said = err.read()
            err.close()
            self.assertEqual(p.returncode, 0, said)
            self.assertRegex(out, rb"#0 .* in main \(\)")
            # The session's copy is gone with it.
            self.assertEqual([f for f in os.listdir(d) if f.startswith("tessel-debug-")], [])

    def test_an_image_whose_slot_holds_another_program_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            other = write(os.path.join(d, "other.bas"), b'10 print "other"\n')
            inc = os.path.join(d, "other.inc")
            subprocess.run([os.path.join(BUILD, "host-tools", "tessel-bake"), other, inc], check=True)
            r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), "--timeout", str(WAIT),
                                "--expect-slot", inc, elf()], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual((r.returncode, r.stdout), (13, ""), r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertRegex(r.stderr, r"^qemu-run: .*tessel_fw\.elf: its slot holds another program \(\d+ bytes, CRC "
                                   r"0x[0-9a-f]{8}\), not the one the run was asked for \(17 bytes, CRC 0x[0-9a-f]{8}\)")


# The names a path to flash must survive, as data: (folder, file).
QUOTABLE = (("my dir", "fw.elf"), ("x[echo INJECTED]", "fw.elf"), ("a$b $(echo no)", "fw.elf"),
            ("quotes ' and \"", "fw.elf"), ("braces {x} {}", "f{w}.elf"), ("-lead", "-fw.elf"),
            ("semi;colon", "fw.elf"))
UNQUOTABLE = (("open {", "fw.elf"), ("close }", "fw.elf"), ("back\\slash", "fw.elf"), ("turned } {", "fw.elf"))

# openocd's program command as it treats its file name: braced again and
# evaluated once more (flash write_image, verify_image).
TCL_PROGRAM = r"""
proc program {filename args} {
  set filename \{$filename\}
  eval record $filename
}
proc record {name} { puts -nonewline $name }
eval [lindex $argv 0]
"""


class PathsStayData(unittest.TestCase):
    """make flash and scripts/flash.sh hand openocd the image's path as one
    Tcl word; make status and make debug take it whole."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.record = os.path.join(d, "openocd.args")
        # A stand-in openocd first on the path: it writes down its arguments.
        os.mkdir(os.path.join(d, "bin"))
        stub = write(os.path.join(d, "bin", "openocd"),
                     b'#!/bin/sh\nfor a in "$@"; do printf \'%s\\0\' "$a"; done >"$OPENOCD_RECORD"\n')
        os.chmod(stub, 0o755)
        self.env = dict(os.environ, PATH=os.path.dirname(stub) + os.pathsep + os.environ["PATH"],
                        TESSEL_NO_INSTALL="1", OPENOCD_RECORD=self.record)

    def tearDown(self):
        self.dir.cleanup()

    def image_at(self, folder, name):
        os.makedirs(os.path.join(self.dir.name, "images", folder), exist_ok=True)
        path = os.path.join(self.dir.name, "images", folder, name)
        shutil.copy(elf(), path)
        return path

    def program_word(self):
        """The file name openocd's program command would take from the
        recorded arguments."""
        with open(self.record, "rb") as f:
            args = f.read().split(b"\0")[:-1]
        commands = [args[i + 1].decode() for i, a in enumerate(args) if a == b"-c"]
        program = [c for c in commands if c.startswith("program ")]
        self.assertEqual(len(program), 1, commands)
        self.assertTrue(program[0].endswith(" verify reset exit"), program)
        r = subprocess.run(["tclsh", "/dev/stdin", program[0]], input=TCL_PROGRAM.encode(), capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode()

    def test_flash_gives_openocd_the_path_as_one_word(self):
        for folder, name in QUOTABLE:
            image = self.image_at(folder, name)
            for how in ("script", "make"):
                with self.subTest(path=image, how=how):
                    if os.path.exists(self.record):
                        os.remove(self.record)
                    if how == "script":
                        # From the image's folder, by a relative name (a leading "-" included).
                        command = ["bash", os.path.join(ROOT, "scripts", "flash.sh"), name]
                        cwd = os.path.dirname(image)
                    else:
                        command = ["make", "-s", "-C", ROOT, "flash", f"IMAGE={image}"]
                        cwd = None
                    r = subprocess.run(command, capture_output=True, text=True, env=self.env, cwd=cwd,
                                       timeout=WAIT)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stderr, "flash: written and verified, the board reset\n")
                    self.assertEqual(self.program_word(), image)

    def test_a_name_openocd_cannot_be_given_is_refused_in_one_line(self):
        for folder, name in UNQUOTABLE:
            image = self.image_at(folder, name)
            with self.subTest(path=image):
                r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "flash.sh"), image], capture_output=True,
                                   text=True, env=self.env, timeout=WAIT)
                self.assertEqual(r.returncode, 7, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertRegex(r.stderr, r"^flash: .*: openocd cannot be given a name")
                self.assertFalse(os.path.exists(self.record), "openocd ran")

    def test_run_takes_image_and_symbols_whole_through_make(self):
        hex_image = self.image_at("my dir $HOME", "fw.hex")
        shutil.copy(os.path.join(BUILD, "tessel_fw.hex"), hex_image)
        symbols = self.image_at("my dir $HOME", "fw.elf")
        r = subprocess.run(["make", "-s", "-C", ROOT, "run", f"IMAGE={hex_image}", f"SYMBOLS={symbols}"],
                           capture_output=True, env=self.env, timeout=WAIT)
        with open(os.path.join(ROOT, "tests", "programs", "builtin.expected"), "rb") as f:
            self.assertEqual((r.returncode, r.stdout), (0, f.read()), r.stderr)

    def test_status_and_debug_take_the_path_whole_through_make(self):
        image = self.image_at("my dir [1] $x", "fw.elf")
        r = subprocess.run(["make", "-s", "-C", ROOT, "status", f"IMAGE={image}", "REMOTE=127.0.0.1:1"],
                           capture_output=True, text=True, env=self.env, timeout=WAIT)
        # The image was taken and checked: what fails is the gdb server.
        self.assertEqual(r.stderr.splitlines()[0],
                         "status: nothing answers on 127.0.0.1:1: is the gdb server running there?", r.stderr)
        missing = os.path.join(os.path.dirname(image), "none.elf")
        r = subprocess.run(["make", "-s", "-C", ROOT, "debug", f"IMAGE={missing}"], capture_output=True, text=True,
                           env=self.env, timeout=WAIT)
        self.assertEqual(r.stderr.splitlines()[0],
                         f"debug: no image {missing} (make image builds one, or give IMAGE=)", r.stderr)


OTHER_PROGRAM = """
.syntax unified
.thumb
.section .isr_vector,"a"
.word 0x20001000
.word reset + 1
.text
.thumb_func
reset: b reset
.section .program_slot,"aw"
.fill 16384, 1, 0xff
"""


def elf_with_unreadable_symbols(path):
    """The build's .elf with its .symtab's offset past the file's end: the
    image check passes (the section is there), nm cannot read it."""
    import struct
    with open(elf(), "rb") as f:
        data = bytearray(f.read())
    shoff, = struct.unpack_from("<I", data, 32)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 46)
    names_at = struct.unpack_from("<10I", data, shoff + shstrndx * shentsize)[4]
    for i in range(shnum):
        at = shoff + i * shentsize
        name = struct.unpack_from("<I", data, at)[0]
        if data[names_at + name:names_at + name + 8] == b".symtab\0":
            struct.pack_into("<I", data, at + 16, len(data) + (1 << 24))
    return write(path, data)


class ImagesTheToolsCannotUse(unittest.TestCase):
    """Every board tool and the runner end on an image they cannot use in one
    line and status 16: never a traceback, never a program's status, never a
    hang."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        d = cls.dir.name
        cls.unreadable = elf_with_unreadable_symbols(os.path.join(d, "unreadable-symbols.elf"))
        cls.no_idle = os.path.join(d, "no-idle-loop.elf")
        mangled = [line.split()[-1] for line in subprocess.run(["arm-none-eabi-nm", elf()], capture_output=True,
                                                                   text=True, check=True).stdout.splitlines()
                   if "idle_forever" in line]
        subprocess.run(["arm-none-eabi-objcopy", *(f"--strip-symbol={m}" for m in mangled), elf(), cls.no_idle],
                       check=True)
        source = write(os.path.join(d, "other.s"), OTHER_PROGRAM.encode())
        cls.other = os.path.join(d, "other-program.elf")
        subprocess.run(["arm-none-eabi-gcc", "-nostdlib", "-mcpu=cortex-m4", "-mthumb", "-Wl,-e,reset",
                        "-Wl,--section-start=.isr_vector=0x08000000", "-Wl,-Ttext=0x08000100",
                        "-Wl,--section-start=.program_slot=0x08004000", "-o", cls.other, source],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_each_tool_says_what_is_wrong_in_one_line_with_16(self):
        tools = {
            "run": (["bash", os.path.join(ROOT, "scripts", "run.sh"), "--timeout", str(WAIT), "--image"], "qemu-run"),
            "status": ([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote", "127.0.0.1:1"],
                       "status"),
            "debug": (["bash", os.path.join(ROOT, "scripts", "debug.sh"), "--batch", "bt"], "debug"),
        }
        images = ((self.unreadable, "its symbol table cannot be read"),
                  (self.no_idle, "has no idle loop (idle_forever): it is no image of this firmware"),
                  (self.other, "has no idle loop (idle_forever): it is no image of this firmware"))
        env = dict(os.environ, TESSEL_NO_INSTALL="1")
        for tool, (command, prefix) in tools.items():
            for image, message in images:
                with self.subTest(tool=tool, image=os.path.basename(image)):
                    r = subprocess.run(command + [image], capture_output=True, text=True, timeout=WAIT, env=env)
                    self.assertEqual((r.returncode, r.stdout if tool != "debug" else ""), (16, ""), r.stderr)
                    self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith(f"{prefix}: {image}: "), r.stderr)
                    self.assertIn(message, r.stderr)

    def test_flash_refuses_another_program(self):
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "flash.sh"), "--dry-run", self.other],
                           capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(r.returncode, 16, r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertTrue(r.stderr.startswith(f"flash: {self.other}: "), r.stderr)

    def test_a_tool_s_own_failure_is_never_a_program_s_status(self):
        # No nm on the path; a usage error.
        with tempfile.TemporaryDirectory() as empty:
            cases = (([sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), elf()], dict(PATH=empty), 13,
                      "arm-none-eabi-nm cannot be run"),
                     ([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote", "127.0.0.1:1",
                       elf()], dict(PATH=empty), 13, "arm-none-eabi-nm cannot be run"),
                     ([sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), "--timeout"], {}, 7, "--timeout"),
                     ([sys.executable, os.path.join(ROOT, "tools", "board_status.py")], {}, 7, "elf"))
            for command, env, status, message in cases:
                with self.subTest(command=command[1:], env=env):
                    r = subprocess.run(command, capture_output=True, text=True, timeout=WAIT,
                                       env=dict(os.environ, **env))
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                    self.assertIn(message, r.stderr)


def ihex_record(kind, address, payload):
    body = bytes([len(payload), address >> 8, address & 0xFF, kind]) + payload
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\n"


def hex_rows(path):
    """(row, its address, its record's bytes) of each row of a .hex."""
    with open(path) as f:
        rows = f.read().splitlines(keepends=True)
    upper, out = 0, []
    for row in rows:
        body = bytes.fromhex(row.strip()[1:])
        if body[3] == 4:
            upper = (body[4] << 8 | body[5]) << 16
        out.append((row, upper + (body[1] << 8 | body[2]), body))
    return out


def elf_with_segment_word(path, segment, field, value):
    """The build's .elf with one word of one program header changed."""
    import struct
    with open(elf(), "rb") as f:
        data = bytearray(f.read())
    phoff, = struct.unpack_from("<I", data, 28)
    phentsize, = struct.unpack_from("<H", data, 42)
    at = phoff + segment * phentsize + field
    struct.pack_into("<I", data, at, value(struct.unpack_from("<I", data, at)[0], data, phoff + segment * phentsize))
    return write(path, data)


def bad_images(d):
    """The build's images made into none of this firmware, each in a way the
    format's reader alone would take: (file, what is said of it)."""
    import struct
    rows = hex_rows(os.path.join(BUILD, "tessel_fw.hex"))
    text = [row for row, _, _ in rows]
    slot_address = 0x08004000

    def hex_with(name, *records):
        return write(os.path.join(d, name), "".join(text[:-1] + list(records) + text[-1:]).encode())

    code_row, code_at, body = next(r for r in rows if r[2][3] == 0)
    twice = ihex_record(0, code_at & 0xFFFF, bytes([body[4] ^ 0xFF]) + body[5:-1])
    slot_only = write(os.path.join(d, "slot-only.hex"), "".join(
        row for row, at, body in rows if body[3] != 0 or slot_address <= at < slot_address + 0x4000).encode())
    data_paddr = lambda data, header: struct.unpack_from("<I", data, header + 12)[0]  # noqa: E731
    return (
        (hex_with("ram.hex", ihex_record(4, 0, b"\x20\x00"), ihex_record(0, 0, b"\0" * 16)),
         "gives bytes at 0x20000000, outside the chip's flash"),
        (hex_with("zero.hex", ihex_record(4, 0, b"\0\0"), ihex_record(0, 0, b"\0" * 16)),
         "gives bytes at 0x0, outside the chip's flash"),
        (hex_with("past.hex", ihex_record(4, 0, b"\x08\x10"), ihex_record(0, 0, b"\0" * 16)),
         "gives bytes at 0x8100000, outside the chip's flash"),
        (hex_with("option-bytes.hex", ihex_record(4, 0, b"\x1f\xff"), ihex_record(0, 0xC000, b"\xaa\xff")),
         "gives bytes at 0x1fffc000, outside the chip's flash"),
        (slot_only, "writes nothing in sector 0"),
        (hex_with("twice.hex", ihex_record(4, 0, bytes([code_at >> 24, code_at >> 16 & 0xFF])), twice),
         f"gives the byte at {code_at:#x} twice"),
        # The data's bytes still lie in sector 0, after where the code was.
        (elf_with_segment_word(os.path.join(d, "null-code.elf"), 0, 0, lambda _, __, ___: 0),
         "does not begin with this firmware's vector table"),
        # The data's segment (loaded in flash after the code) with a zero
        # fill that reaches the slot.
        (elf_with_segment_word(os.path.join(d, "zero-fill.elf"), 1, 20,
                               lambda _, data, h: slot_address - data_paddr(data, h) + 1),
         "whose zero fill (memsz past filesz) covers the program slot"),
    )


class OneImageCheck(unittest.TestCase):
    """tessel-bake --image, tessel-bake --verify and make run IMAGE= take an
    image by the one check, and say the same of one they refuse."""

    def verdicts(self, d, image):
        bake = os.path.join(BUILD, "host-tools", "tessel-bake")
        program = write(os.path.join(d, "prog.bas"), b'10 print "mine"\n')
        out = os.path.join(d, "out" + os.path.splitext(image)[1])
        env = dict(os.environ, TESSEL_NO_INSTALL="1")
        found = {
            "--image": subprocess.run([bake, "--image", image, program, "-o", out], capture_output=True, text=True),
            "--verify": subprocess.run([bake, "--verify", image], capture_output=True, text=True),
            "run.sh": subprocess.run(["bash", os.path.join(ROOT, "scripts", "run.sh"), "--timeout", str(WAIT),
                                      "--image", image], capture_output=True, text=True, timeout=WAIT, env=env),
            "make run": subprocess.run(["make", "-s", "-C", ROOT, "run", f"IMAGE={image}"], capture_output=True,
                                       text=True, timeout=WAIT, env=env),
        }
        if os.path.exists(out):
            os.remove(out)
        return found

    def test_the_bad_images_are_refused_by_all_in_the_same_words(self):
        with tempfile.TemporaryDirectory() as d:
            for image, message in bad_images(d):
                with self.subTest(image=os.path.basename(image)):
                    found = self.verdicts(d, image)
                    reasons = set()
                    for who, r in found.items():
                        with self.subTest(tool=who):
                            self.assertEqual(r.returncode, 2 if who == "make run" else 16, r.stderr)
                            self.assertEqual(r.stdout, "")
                            line = r.stderr.splitlines()[0]
                            if who != "make run":
                                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                            prefix = "qemu-run" if who in ("run.sh", "make run") else "tessel-bake"
                            self.assertTrue(line.startswith(f"{prefix}: {image}: "), line)
                            self.assertIn(message, line)
                            reasons.add(line.split(f"{image}: ", 1)[1])
                    self.assertEqual(len(reasons), 1, reasons)

    def test_the_build_s_images_are_taken_by_all(self):
        with open(os.path.join(ROOT, "tests", "programs", "builtin.expected")) as f:
            expected = f.read()
        with tempfile.TemporaryDirectory() as d:
            for suffix in (".elf", ".hex", ".bin"):
                image = os.path.join(BUILD, "tessel_fw" + suffix)
                with self.subTest(image=os.path.basename(image)):
                    found = self.verdicts(d, image)
                    for who, r in found.items():
                        self.assertEqual((who, r.returncode), (who, 0), r.stderr)
                    self.assertEqual(found["run.sh"].stdout, expected)
                    self.assertEqual(found["make run"].stdout, expected)
                    report = found["--verify"].stdout.splitlines()
                    self.assertEqual(report[0], f"{image}: an image of this firmware")
                    self.assertEqual(report[1], f"format: {suffix[1:]}")
                    self.assertRegex(report[3], r"^slot: 0x08004000, 16384 bytes: intact \(status 0\), \d+ bytes of "
                                                r"text, CRC-32 0x[0-9a-f]{8}$")
            # One code, whatever the format.
            codes = {subprocess.run([os.path.join(BUILD, "host-tools", "tessel-bake"), "--verify",
                                     os.path.join(BUILD, "tessel_fw" + suffix)], capture_output=True,
                                    text=True).stdout.splitlines()[2].split("CRC-32 ")[1]
                     for suffix in (".elf", ".hex", ".bin")}
            self.assertEqual(len(codes), 1, codes)


class SignalsAtAnyMoment(unittest.TestCase):
    """SIGINT, SIGTERM or SIGHUP at any moment of a run, its first
    milliseconds included, leave no emulator and no session folder."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        # A program that never ends: the signal always falls inside the run.
        cls.image = baked(cls.dir.name, b"10 print 1\n20 goto 10\n", "forever")
        # A suite started in the background (`make test &` in a script, some
        # CI shells) inherits SIGINT ignored, and so would every command it
        # starts: until the run script's trap is in, it would then ignore a
        # SIGINT, as whoever started it so asked, and the run would go on.
        # The commands start here as a terminal starts them, with SIGINT at
        # its default (a handled signal is reset to it on exec).
        cls.sigint = signal.signal(signal.SIGINT, signal.default_int_handler)

    @classmethod
    def tearDownClass(cls):
        signal.signal(signal.SIGINT, cls.sigint)
        cls.dir.cleanup()

    def check_nothing_left(self, command, sig, delay, to_group):
        with tempfile.TemporaryDirectory() as tmp:
            p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True,
                                 env=dict(os.environ, TMPDIR=tmp, TESSEL_NO_INSTALL="1"))
            time.sleep(delay)  # the moment the signal falls on, not a wait for anything
            send = os.killpg if to_group else os.kill
            send(p.pid, sig)
            try:
                _, err = p.communicate(timeout=RETRY)
            except subprocess.TimeoutExpired:
                # bash (5.2) at times drops a signal that comes in a script's
                # first milliseconds, before its traps are sure to be in: about
                # one in 500 here, SIGINT mostly. The run then goes on, and
                # whoever sent the signal sends it again, as this does. What
                # is asked here is that nothing is left, whenever the signal
                # that ends the run comes.
                send(p.pid, sig)
                _, err = p.communicate(timeout=WAIT)
            self.assertIn(p.returncode, (130, -sig), err)
            self.assertNotIn(b"Traceback", err)
            self.assertTrue(wait_until(lambda: not qemu_processes_naming(tmp)), "an emulator outlived the run")
            self.assertEqual([f for f in os.listdir(tmp) if f.startswith("tessel-qemu-")], [])

    def test_the_runner_leaves_nothing_whenever_the_signal_comes(self):
        # SIGINT is the run script's case below: Python itself meets a SIGINT
        # in its own start-up with a traceback, before any of the runner's
        # code, so the script (and the installed command) start it with
        # SIGINT ignored and pass signals on as SIGTERM.
        runner = [sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), "--timeout", str(WAIT), self.image]
        for sig in (signal.SIGTERM, signal.SIGHUP):
            for step in range(0, 31):
                delay = step * 0.01
                with self.subTest(signal=sig.name, delay=delay):
                    self.check_nothing_left(runner, sig, delay, to_group=False)

    def test_the_run_script_leaves_nothing_whenever_the_signal_comes(self):
        # To the script alone (an IDE's stop, kill) and to its whole group
        # (a terminal's Ctrl-C).
        script = ["bash", os.path.join(ROOT, "scripts", "run.sh"), "--timeout", str(WAIT), "--image", self.image]
        # The script checks its packages before the runner starts (about a
        # second): the moments run past that, the first milliseconds closer.
        delays = (0, 0.005, 0.02, 0.05) + tuple(step * 0.1 for step in range(1, 17))
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for delay in delays:
                for to_group in (False, True):
                    with self.subTest(signal=sig.name, delay=delay, group=to_group):
                        self.check_nothing_left(script, sig, delay, to_group)

    def test_a_signal_once_the_emulator_runs(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as tmp:
                p = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), "--timeout",
                                      str(WAIT), self.image], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=dict(os.environ, TMPDIR=tmp))
                # The program's first output: the emulator runs it.
                self.assertEqual(p.stdout.read(1), b"1")
                p.send_signal(sig)
                _, err = p.communicate(timeout=WAIT)
                self.assertEqual((p.returncode, err), (130, b"qemu-run: interrupted\n"))
                self.assertTrue(wait_until(lambda: not qemu_processes_naming(tmp)), "an emulator outlived the run")
                self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])

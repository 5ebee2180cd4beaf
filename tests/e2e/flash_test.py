#!/usr/bin/env python3
"""The flashers' command lines, each method: openocd with the board's probe
and target, dfu-util through the chip's DFU loader, for the whole image and
for the slot alone. Stand-ins for openocd and dfu-util first on the path
write down their arguments. A signal while the flasher writes, or while its
image is made, leaves neither behind.

Usage: flash_test.py BUILD_DIR [unittest arguments]; --list names the tests.
The boards' own builds are BUILD_DIR/boards/NAME (tests/e2e/CMakeLists.txt
makes them first).
"""
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT, gone  # noqa: E402
import script_support  # noqa: E402
import board_image  # noqa: E402
import program_slot  # noqa: E402

BUILD = None  # set from the command line
FLASH = os.path.join(ROOT, "scripts", "flash.sh")
PROGRAM = os.path.join(ROOT, "examples", "counting.bas")
STUB = b"""#!/bin/sh
for a in "$@"; do printf '%s\\0' "$a"; done >"$STUB_RECORD"
[ -z "$STUB_SAYS" ] || echo "$STUB_SAYS"
exit "${STUB_STATUS:-0}"
"""
# A flasher that says it has begun (its pid, in a file made whole by a
# rename), then writes on until it is ended.
ENDLESS_STUB = b"""#!/bin/sh
echo $$ >"$STUB_STARTED.part" && mv "$STUB_STARTED.part" "$STUB_STARTED"
exec sleep 600
"""
# objcopy that has made part of its output (the last argument) when it says
# it has begun, and makes the rest once the test says go.
HALTING_OBJCOPY = b"""#!/bin/sh
for a in "$@"; do out=$a; done
printf part >"$out"
echo $$ >"$STUB_STARTED.part" && mv "$STUB_STARTED.part" "$STUB_STARTED"
while [ ! -e "$STUB_GO" ]; do sleep 0.01; done
printf ' and the rest' >>"$out"
"""


def board_build(name):
    return os.path.join(BUILD, "boards", name)


class StandIns(unittest.TestCase):
    """The tools of STAND_INS first on the path, a folder of the test's own."""
    STAND_INS = {"openocd": STUB, "dfu-util": STUB}

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.record = os.path.join(self.dir.name, "args")
        bin_dir = os.path.join(self.dir.name, "bin")
        os.mkdir(bin_dir)
        for tool, script in self.STAND_INS.items():
            path = os.path.join(bin_dir, tool)
            with open(path, "wb") as f:
                f.write(script)
            os.chmod(path, 0o755)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], TESSEL_NO_INSTALL="1",
                        STUB_RECORD=self.record)
        self.env.pop("TESSEL_FACTS", None)

    def tearDown(self):
        self.dir.cleanup()


class Flashers(StandIns):
    def flash(self, board, *args, says="", status=0):
        env = dict(self.env, STUB_SAYS=says, STUB_STATUS=str(status))
        if board is not None:
            env.update(TESSEL_BOARD=board, TESSEL_FIRMWARE_BUILD=board_build(board))
        if os.path.exists(self.record):
            os.remove(self.record)
        return subprocess.run(["bash", FLASH, *args], capture_output=True, text=True, env=env, cwd=ROOT,
                              timeout=WAIT)

    def recorded(self):
        with open(self.record, "rb") as f:
            return [a.decode() for a in f.read().split(b"\0")[:-1]]

    def test_each_board_gets_its_own_command(self):
        """Each method's whole-image and slot-only command, run by the
        stand-in exactly as --dry-run prints it."""
        elf = os.path.join(BUILD, "tessel_fw.elf")
        slot = "build/flash-program/slot.bin"
        image_bin = "build/flash/image.bin"
        address = f"{program_slot.ADDRESS:#010x}"
        cases = [
            ("whole image, ST-Link", None, [elf],
             ["openocd", "-f", "interface/stlink.cfg", "-f", "target/stm32f4x.cfg",
              "-c", f"program {{{elf}}} verify reset exit"]),
            ("whole image, Olimex probe", "olimex-h405", [elf],
             ["openocd", "-f", "interface/ftdi/olimex-arm-usb-tiny-h.cfg", "-f", "target/stm32f4x.cfg",
              "-c", f"program {{{elf}}} verify reset exit"]),
            ("whole image, DFU", "pyboard", [elf],
             ["dfu-util", "-d", "0483:df11", "-a", "0", "-s", "0x08000000:leave", "-D", image_bin]),
            ("slot, ST-Link", "f407vet6", ["--program", PROGRAM],
             ["openocd", "-f", "interface/stlink.cfg", "-f", "target/stm32f4x.cfg", "-c", "init",
              "-c", "reset halt", "-c", f"flash erase_address {address} 0x4000",
              "-c", f"flash write_image {{{slot}}} {address} bin", "-c", f"verify_image {{{slot}}} {address} bin",
              "-c", "reset run", "-c", "exit"]),
            ("slot, DFU", "feather-f405", ["--program", PROGRAM],
             ["dfu-util", "-d", "0483:df11", "-a", "0", "-s", f"{address}:leave", "-D", slot]),
        ]
        for name, board, args, command in cases:
            with self.subTest(name):
                dry = self.flash(board, "--dry-run", *args)
                self.assertEqual(dry.returncode, 0, dry.stderr)
                self.assertEqual(shlex.split(dry.stdout), command)
                self.assertFalse(os.path.exists(self.record), "--dry-run ran the flasher")
                r = self.flash(board, *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual([os.path.basename(command[0])] + self.recorded(), command)

    def test_dfu_writes_the_image_whole_from_the_start_of_the_flash(self):
        elf = os.path.join(BUILD, "tessel_fw.elf")
        r = self.flash("pyboard", elf)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "flash: written, the board left the DFU loader\n")
        written = board_image.load(os.path.join(ROOT, self.recorded()[-1]))
        self.assertEqual(written.code_crc, board_image.load(elf).code_crc)
        self.assertEqual(written.slot_status, program_slot.INTACT)

    def test_dfu_writes_only_the_slot_for_a_program(self):
        r = self.flash("pyboard", "--program", PROGRAM)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(ROOT, self.recorded()[-1]), "rb") as f:
            slot = f.read()
        self.assertEqual(len(slot), program_slot.SIZE)
        with open(PROGRAM, "rb") as f:
            self.assertEqual(program_slot.text_of(slot), f.read())

    def test_a_failed_flash_says_why_in_one_line(self):
        log = os.path.join(ROOT, "build", "flash", "dfu-util.log")
        cases = [
            ("no device", "No DFU capable USB device available", 74,
             "no board in DFU mode on USB (0483:df11): join BOOT0 to 3.3 V, reset the board and try again"),
            ("no permission", "Cannot open DFU device 0483:df11 found on devnum 7 (LIBUSB_ERROR_ACCESS)", 74,
             "the DFU device cannot be opened: no permission (a udev rule for 0483:df11, or root)"),
            ("anything else", "dfu-util: something unexpected", 1, "dfu-util failed"),
        ]
        for name, says, status, why in cases:
            with self.subTest(name):
                r = self.flash("pyboard", "--program", PROGRAM, says=says, status=status)
                self.assertEqual(r.returncode, 13)
                self.assertEqual(r.stderr, f"flash: {why} (dfu-util's log: {log})\n")

    def test_an_unknown_board_is_refused_in_one_line(self):
        env = dict(self.env, TESSEL_BOARD="no-such-board")
        r = subprocess.run(["make", "-s", "-C", ROOT, "flash", "BOARD=no-such-board"], capture_output=True,
                           text=True, env=env, timeout=WAIT)
        self.assertNotEqual(r.returncode, 0)
        first = r.stderr.splitlines()[0]
        self.assertRegex(first, r"^flash: no board 'no-such-board': the boards are ")
        for folder in script_support.board_folders():
            self.assertIn(folder, first)
        self.assertFalse(os.path.exists(self.record), "a flasher ran")


class Interrupted(StandIns):
    """SIGINT, SIGTERM or SIGHUP, to the script alone (an IDE's stop, kill)
    or to its group (a terminal's Ctrl-C), while the flasher writes the
    board or dfu-util's image is made: 130, one line, and neither a flasher
    running on nor a part of the image left."""
    STAND_INS = {"openocd": ENDLESS_STUB, "dfu-util": ENDLESS_STUB, "arm-none-eabi-objcopy": HALTING_OBJCOPY}

    @classmethod
    def setUpClass(cls):
        # Started with SIGINT ignored (a suite run in the background), the
        # script could not trap it: it starts here with SIGINT at its
        # default, as from a terminal (a handled signal is reset on exec).
        cls.sigint = signal.signal(signal.SIGINT, signal.default_int_handler)

    @classmethod
    def tearDownClass(cls):
        signal.signal(signal.SIGINT, cls.sigint)

    def interrupt(self, board, args, sig, to_group):
        """Runs the script until a stand-in has begun, signals it, lets the
        stand-in go on; the script's status and standard error, and the
        stand-in's pid."""
        started = os.path.join(self.dir.name, "started")
        go = os.path.join(self.dir.name, "go")
        for path in (started, go):
            if os.path.exists(path):
                os.remove(path)
        env = dict(self.env, STUB_STARTED=started, STUB_GO=go)
        if board is not None:
            env.update(TESSEL_BOARD=board, TESSEL_FIRMWARE_BUILD=board_build(board))
        p = subprocess.Popen(["bash", FLASH, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                             cwd=ROOT, start_new_session=True)
        self.addCleanup(lambda: p.poll() is not None or (p.kill(), p.wait()))
        self.assertTrue(script_support.wait_until(lambda: os.path.exists(started) or p.poll() is not None))
        self.assertIsNone(p.poll(), "the script ended before the stand-in began")
        with open(started) as f:
            pid = int(f.read())
        self.addCleanup(lambda: gone(pid) or os.kill(pid, signal.SIGKILL))
        (os.killpg if to_group else os.kill)(p.pid, sig)
        with open(go, "w"):
            pass
        _, err = p.communicate(timeout=WAIT)
        return p.returncode, err.decode(), pid

    def test_the_flasher_is_ended_with_the_script(self):
        log = os.path.join(ROOT, "build", "flash", "{}.log")
        # A .bin for dfu-util, which is copied (objcopy's stand-in here is
        # the other test's), and no slot: the slot's folder is other tests'
        # too, whose lock would add a line.
        for tool, board, args in [("openocd", None, [os.path.join(BUILD, "tessel_fw.elf")]),
                                  ("dfu-util", "pyboard", [os.path.join(BUILD, "tessel_fw.bin")])]:
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                for to_group in (False, True):
                    with self.subTest(tool, signal=sig.name, group=to_group):
                        status, err, pid = self.interrupt(board, args, sig, to_group)
                        self.assertEqual(status, 130, err)
                        self.assertEqual(err, f"flash: interrupted while {tool} wrote the board: flash it again "
                                              f"({tool}'s log: {log.format(tool)})\n")
                        self.assertTrue(gone(pid), f"{tool} ran on")

    def test_no_part_of_dfu_utils_image_is_left(self):
        image_bin = os.path.join(ROOT, "build", "flash", "image.bin")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for to_group in (False, True):
                with self.subTest(signal=sig.name, group=to_group):
                    status, err, pid = self.interrupt("pyboard", [os.path.join(BUILD, "tessel_fw.elf")], sig,
                                                      to_group)
                    self.assertEqual(status, 130, err)
                    self.assertTrue(err.endswith("flash: interrupted\n"), err)
                    self.assertFalse(os.path.exists(image_bin))
                    self.assertTrue(gone(pid))
                    self.assertFalse(os.path.exists(self.record), "a flasher ran")


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])

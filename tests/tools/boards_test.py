#!/usr/bin/env python3
"""The boards from the tools' side: the emulator's serial wiring from the
facts, the refusal of a console it cannot carry, the refusal of an unknown
board, and make boards.

Usage: boards_test.py BUILD_DIR [unittest arguments]; --list names the tests.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT, board_folders  # noqa: E402
import script_support  # noqa: E402
import build_facts  # noqa: E402
import qemu_session  # noqa: E402

BUILD = None  # set from the command line


class FactsFile:
    """The build's facts with the console's USART set to usart, as a file
    the tools are pointed at (TESSEL_FACTS)."""

    def __init__(self, usart, name="test-board"):
        with open(os.path.join(BUILD, "tessel_facts.json")) as f:
            facts = json.load(f)
        if usart is None:
            del facts["board"]["CONSOLE_USART"]
        else:
            facts["board"]["CONSOLE_USART"] = usart
        facts["board_words"]["NAME"] = name
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "tessel_facts.json")
        with open(self.path, "w") as f:
            json.dump(facts, f)

    def __enter__(self):
        self.saved = os.environ.get("TESSEL_FACTS")
        os.environ["TESSEL_FACTS"] = self.path
        build_facts._facts = None
        return self.path

    def __exit__(self, *exc):
        if self.saved is None:
            os.environ.pop("TESSEL_FACTS", None)
        else:
            os.environ["TESSEL_FACTS"] = self.saved
        build_facts._facts = None
        self.dir.cleanup()


class EmulatorConsole(unittest.TestCase):
    def test_the_console_goes_on_its_usarts_serial_device(self):
        for usart, name in enumerate(("USART1", "USART2", "USART3", "UART4", "UART5", "USART6"), start=1):
            with self.subTest(name), FactsFile(usart):
                index, device = qemu_session.console_device()
                self.assertEqual((index, device), (usart - 1, name))
                args = qemu_session.serial_args(index, "chardev:console")
                self.assertEqual(args[0::2], ["-serial"] * 6)
                self.assertEqual([i for i, a in enumerate(args[1::2]) if a != "null"], [usart - 1])

    def test_a_console_the_emulator_cannot_carry_is_refused_in_one_line(self):
        for usart in (0, 7, 9, "2", True, None):
            with self.subTest(usart=usart), FactsFile(usart, "odd-board") as path:
                with self.assertRaises(qemu_session.QemuError) as caught:
                    qemu_session.console_device()
                self.assertIn("odd-board's console is USART", str(caught.exception))
                # The shell scripts' door to it: one line and status 13, nothing on standard output.
                r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "qemu_session.py"), "console"],
                                   capture_output=True, text=True, timeout=WAIT, env=dict(os.environ, TESSEL_FACTS=path))
                self.assertEqual(r.returncode, 13)
                self.assertEqual(r.stdout, "")
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertTrue(r.stderr.startswith("qemu: odd-board's console is USART"), r.stderr)

    def test_the_runner_refuses_before_the_emulator_starts(self):
        # An emulator that would start is a stand-in that records it did.
        with tempfile.TemporaryDirectory() as d, FactsFile(7, "odd-board") as path:
            marker = os.path.join(d, "started")
            qemu = os.path.join(d, "qemu")
            with open(qemu, "w") as f:
                f.write(f"#!/bin/sh\ntouch '{marker}'\n")
            os.chmod(qemu, 0o755)
            session = qemu_session.QemuSession("/nonexistent.elf")
            saved = qemu_session.QEMU
            qemu_session.QEMU = qemu
            try:
                with self.assertRaises(qemu_session.QemuError):
                    session.start()
            finally:
                qemu_session.QEMU = saved
            self.assertFalse(os.path.exists(marker), "the emulator started")
            self.assertIsNone(session.dir, "the session left its temp folder")
            self.assertTrue(os.path.exists(path))


class BoardChoice(unittest.TestCase):
    def test_an_unknown_board_is_refused_in_one_line_listing_the_boards(self):
        listed = ", ".join(board_folders())
        for script, who in (("run.sh", "run"), ("image.sh", "image"), ("flash.sh", "flash"), ("debug.sh", "debug"),
                            ("status.sh", "status")):
            with self.subTest(script):
                r = subprocess.run(["bash", os.path.join(ROOT, "scripts", script)], capture_output=True, text=True,
                                   timeout=WAIT, env=dict(os.environ, TESSEL_BOARD="no-such-board",
                                                          TESSEL_NO_INSTALL="1"))
                self.assertEqual(r.returncode, 7, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(r.stderr, f"{who}: no board 'no-such-board': the boards are {listed}\n")

    def test_make_boards_lists_every_folder_from_its_header(self):
        r = subprocess.run(["make", "-s", "-C", ROOT, "boards"], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines], board_folders())
        by_name = {line.split()[0]: line for line in lines}
        # A row each of the crystals, the consoles and the flashers.
        self.assertRegex(by_name["netduino-plus2"], r"crystal 25 MHz, 168 MHz \(PLL M 25 N 336 P 2 Q 7\)")
        self.assertRegex(by_name["pyboard"], r"crystal 12 MHz, 168 MHz \(PLL M 12 N 336 P 2 Q 7\)")
        self.assertIn("console USART1 TX PA9 RX PA10 115200 baud", by_name["f407vet6"])
        self.assertIn("flashed over USB DFU (dfu-util, 0483:df11)", by_name["feather-f405"])
        self.assertIn("flashed with openocd (interface/stlink.cfg, target/stm32f4x.cfg)", by_name["f4discovery"])
        self.assertEqual([name for name, line in by_name.items() if line.endswith("(the default)")], ["f4discovery"])
        self.assertTrue(all(re.search(r"console (USART[1236]|UART[45]) ", line) for line in lines), lines)


if __name__ == "__main__":
    script_support.main(sys.modules[__name__])

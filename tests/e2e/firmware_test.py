#!/usr/bin/env python3
"""End-to-end tests of the firmware image on the emulated STM32F405.

Usage: firmware_test.py BUILD_DIR [unittest arguments]
"""
import os
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from qemu_session import QemuSession, idle_range, symbols  # noqa: E402

BUILD = None  # set from the command line

USART2 = 0x40004400
NVIC_ISER1 = 0xE000E104
NVIC_IP = 0xE000E400
SCB_VTOR = 0xE000ED08
RX_BUF_SIZE = 50


def elf():
    return os.path.join(BUILD, "tessel_fw.elf")


def expected_output():
    with open(os.path.join(ROOT, "tests", "programs", "builtin.expected"), "rb") as f:
        return f.read()


class BootedFirmware(unittest.TestCase):
    """Each test boots the image and waits for its idle loop."""

    def setUp(self):
        self.syms = symbols(elf())
        self.q = QemuSession(elf(), timeout=30)
        self.q.start()
        self.output = b""
        start, end = idle_range(elf())
        self.assertTrue(self.q.wait_for_pc_in(start, end, on_serial=self._collect),
                        "the firmware did not reach its idle loop")
        self._collect(self.q.read_serial(quiet=0.3))

    def tearDown(self):
        self.q.close()

    def _collect(self, data):
        self.output += data

    def rx_record(self):
        addr, _ = self.syms["UART_RX"]
        raw = self.q.read_bytes(addr, RX_BUF_SIZE + 5)
        wr_ptr, rd_ptr = struct.unpack_from("<HH", raw, RX_BUF_SIZE)
        return raw[:RX_BUF_SIZE], wr_ptr, rd_ptr, raw[RX_BUF_SIZE + 4]

    def wait_for_wr_ptr(self, value, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            record = self.rx_record()
            if record[1] == value:
                return record
            time.sleep(0.02)
        self.fail(f"wr_ptr did not reach {value}: {self.rx_record()}")

    def test_built_in_program_output(self):
        self.assertEqual(self.output, expected_output())
        self.assertEqual(len(self.output), 48)
        # Nothing follows, and the firmware stays in its idle loop.
        time.sleep(0.5)
        self.assertEqual(self.q.drain(), b"")
        start, end = idle_range(elf())
        self.assertTrue(start <= self.q.pc() < end)

    def test_hardware_state_after_boot(self):
        brr, cr1 = self.q.read_words(USART2 + 0x08, 2)
        self.assertEqual(cr1, 0xA02C)
        # The emulator's clock controller never reports the crystal ready:
        # the internal 16 MHz oscillator stays, and the divider follows it.
        self.assertEqual(brr, 0x0113)
        iser1, = self.q.read_words(NVIC_ISER1, 1)
        self.assertEqual(iser1 & (1 << (38 - 32)), 1 << (38 - 32))
        ip, = self.q.read_words(NVIC_IP + 36, 1)
        self.assertEqual((ip >> 16) & 0xFF, 0, "priority of line 38")
        vtor, = self.q.read_words(SCB_VTOR, 1)
        self.assertEqual(vtor, 0x08000000)

    def test_receive_path_stores_and_wraps(self):
        buf, wr, rd, status = self.rx_record()
        self.assertEqual((buf[0], wr, rd, status), (0x0D, 0, 0, 0))
        # Line feed, tab, DEL and bytes from 0x80 are dropped.
        self.q.write_serial(b"Hello\n\t~\x7f\x80\xff\r")
        buf, wr, rd, status = self.wait_for_wr_ptr(7)
        self.assertEqual(buf[:7], b"Hello~\r")
        self.assertEqual(status, 0)
        # 43 more make 50: the ring is full and wr_ptr is back at 0.
        filler = bytes(0x20 + i % 95 for i in range(43))
        self.q.write_serial(filler)
        buf, wr, rd, status = self.wait_for_wr_ptr(0)
        self.assertEqual(buf, b"Hello~\r" + filler)
        self.assertEqual((rd, status), (0, 2))
        # The 51st overwrites the oldest and the ring stays full.
        self.q.write_serial(b"Z")
        buf, wr, rd, status = self.wait_for_wr_ptr(1)
        self.assertEqual(buf[0:1], b"Z")
        self.assertEqual(status, 2)
        # The firmware never answers.
        self.assertEqual(self.q.drain(), b"")


class Image(unittest.TestCase):
    def test_vector_table(self):
        syms = symbols(elf())
        with open(os.path.join(BUILD, "tessel_fw.bin"), "rb") as f:
            words = struct.unpack("<98I", f.read(98 * 4))
        stack, stack_size = syms["pulStack"]
        self.assertEqual(stack_size, 2048)
        self.assertEqual(words[0], stack + 2048)
        # Handler addresses carry the Thumb bit.
        self.assertEqual(words[1], syms["Reset_Handler"][0] | 1)
        self.assertEqual(syms["Reset_Handler"][0], syms["Default_Reset_Handler"][0])
        default = syms["Default_Handler"][0] | 1
        serial = {53: "USART1_IRQHandler", 54: "USART2_IRQHandler", 55: "USART3_IRQHandler",
                  68: "UART4_IRQHandler", 69: "UART5_IRQHandler", 87: "USART6_IRQHandler"}
        for n in range(2, 98):
            if n in (7, 8, 9, 10, 13):
                self.assertEqual(words[n], 0, f"word {n}")
            elif n in serial:
                self.assertEqual(words[n], syms[serial[n]][0] | 1, f"word {n}")
                self.assertNotEqual(words[n], default, f"word {n}")
            else:
                self.assertEqual(words[n], default, f"word {n}")

    def test_no_formatted_output_and_no_heap(self):
        check = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "check_image.py"), elf()],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        # The interpreter's formatter is there instead.
        names = set(symbols(elf()))
        self.assertIn("tessel_stdio::sprintf(char*, char const*, ...)", names)

    def test_nothing_to_construct(self):
        out = subprocess.run(["arm-none-eabi-readelf", "-S", "-W", elf()], capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            if ".init_array" in line:
                self.assertEqual(int(line.split()[5], 16), 0, line)

    def test_stm32f746_modules(self):
        link = os.path.join(BUILD, "f746_link_test.elf")
        undefined = subprocess.run(["arm-none-eabi-nm", "-u", link], capture_output=True, text=True,
                                   check=True).stdout.split()
        self.assertEqual(undefined, [])
        for module in ("stm32_qx_tessel.o", "main.o"):
            path = os.path.join(BUILD, "stm32f746", module)
            attrs = subprocess.run(["arm-none-eabi-readelf", "-A", path], capture_output=True, text=True,
                                   check=True).stdout
            self.assertIn("Tag_CPU_arch: v7E-M", attrs, module)
            self.assertIn("Tag_ABI_VFP_args: VFP registers", attrs, module)
            self.assertIn("FPv5/FP-D16 for ARMv8", attrs, module)
        main_syms = subprocess.run(["arm-none-eabi-nm", os.path.join(BUILD, "stm32f746", "main.o")],
                                   capture_output=True, text=True, check=True).stdout
        self.assertIn(" U QX_System_Init", main_syms)
        self.assertNotIn("SystemInit", main_syms.replace("QX_System_Init", ""))


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()

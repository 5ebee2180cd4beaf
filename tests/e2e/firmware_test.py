#!/usr/bin/env python3
"""End-to-end tests of the firmware image on the emulated STM32F405.

Usage: firmware_test.py BUILD_DIR [unittest arguments]
"""
import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from script_support import ROOT, WAIT, wait_until  # noqa: E402
import script_support  # noqa: E402
import build_facts  # noqa: E402
from qemu_session import QemuSession, idle_range, stack_of, symbols  # noqa: E402

BUILD = None  # set from the command line

USART2 = 0x40004400
NVIC_ISER1 = 0xE000E104
NVIC_IP = 0xE000E400
SCB_VTOR = 0xE000ED08
RX_BUF_SIZE = 50
PROGRAMS = os.path.join(HERE, "programs")  # the test images' programs


def elf():
    return os.path.join(BUILD, "tessel_fw.elf")


def expected_output():
    with open(os.path.join(ROOT, "tests", "programs", "builtin.expected"), "rb") as f:
        return f.read()


class BootedFirmware(unittest.TestCase):
    """Each test boots the image and waits for its idle loop."""

    def setUp(self):
        self.syms = symbols(elf())
        self.q = QemuSession(elf(), timeout=WAIT)
        self.q.start()
        start, end = idle_range(elf())
        self.assertTrue(self.q.wait_for_pc_in(start, end), "the firmware did not reach its idle loop")
        self.output = self.q.read_serial()

    def tearDown(self):
        self.q.close()

    def rx_record(self):
        addr, _ = self.syms["UART_RX"]
        raw = self.q.read_bytes(addr, RX_BUF_SIZE + 5)
        wr_ptr, rd_ptr = struct.unpack_from("<HH", raw, RX_BUF_SIZE)
        return raw[:RX_BUF_SIZE], wr_ptr, rd_ptr, raw[RX_BUF_SIZE + 4]

    def wait_for_wr_ptr(self, value, timeout=WAIT):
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


def static_stack_bound():
    """The build's worst-case stack of the image, from its stack report."""
    with open(os.path.join(BUILD, "tessel_fw.stack")) as f:
        out = f.read()
    m = re.search(r"Worst-case stack with nesting bound \d+: (\d+) of (\d+) bytes", out)
    return int(m.group(1)), int(m.group(2))


class PacedSender(threading.Thread):
    """Sends bytes into USART2 a few at a time until told to stop or out of bytes."""

    def __init__(self, session, data, chunk=16, interval=0.001):
        super().__init__(daemon=True)
        self.session, self.data, self.chunk, self.interval = session, data, chunk, interval
        self.sent = 0
        self._halt = threading.Event()

    def send_some(self):
        """The first chunk, before the thread starts: some bytes always arrive."""
        piece = self.data[:self.chunk]
        self.session.write_serial(piece)
        self.sent = len(piece)

    def run(self):
        while self.sent < len(self.data) and not self._halt.is_set():
            piece = self.data[self.sent:self.sent + self.chunk]
            self.session.write_serial(piece)
            self.sent += len(piece)
            time.sleep(self.interval)

    def stop(self):
        self._halt.set()
        self.join(10)


class StackDepth(unittest.TestCase):
    """Test images with the deepest lines the nesting bound allows, on a painted
    stack while bytes arrive on USART2: they print what they should, and the
    stack's high-water mark stays within the build's static bound."""


    def run_image(self, name):
        image = os.path.join(BUILD, "test-images", f"stack_{name}.elf")
        syms = symbols(image)
        stack, stack_size = stack_of(image)
        q = QemuSession(image, timeout=WAIT)
        q.paint_stack(stack, stack_size)
        q.start()
        try:
            rng = random.Random(name)
            sender = PacedSender(q, bytes(rng.randrange(256) for _ in range(20000)))
            sender.send_some()
            sender.start()
            start, end = idle_range(image)
            idled = q.wait_for_pc_in(start, end)
            sender.stop()
            output = q.read_serial()
            used = q.stack_used(stack, stack_size)
            failed = q.read_int32(build_facts.state_address(syms, "failed"))
        finally:
            q.close()
        self.assertTrue(idled, f"{name}: the firmware did not reach its idle loop")
        self.assertGreater(sender.sent, 0)
        bound, size = static_stack_bound()
        self.assertLessEqual(used, bound, f"{name}: high-water mark {used} of {size}, static bound {bound}")
        print(f"stack {name}: high-water mark {used} bytes, static bound {bound}, "
              f"{sender.sent} bytes received meanwhile", file=sys.stderr)
        return output, failed

    def check_deepest(self, name):
        output, failed = self.run_image(name)
        with open(os.path.join(PROGRAMS, f"stack_{name}.expected"), "rb") as f:
            self.assertEqual(output, f.read())
        self.assertEqual(failed, 0)

    def test_parentheses(self):
        self.check_deepest("parentheses")

    def test_abs(self):
        self.check_deepest("abs")

    def test_right(self):
        self.check_deepest("right")

    def test_if_within_if(self):
        self.check_deepest("if_within_if")

    def test_string_conditions(self):
        self.check_deepest("string_conditions")

    def test_mix(self):
        self.check_deepest("mix")

    def test_one_deeper_overflows_and_idles(self):
        output, failed = self.run_image("one_deeper")
        self.assertEqual(output, b"")
        self.assertEqual(failed, 5, "TESSEL_OVERFLOW")


def receive_rule(data):
    """The receive record after the bytes of data, by the driver's rule:
    printable characters and carriage return are stored, the writer wraps at
    the ring's end, and the ring is full once the writer meets the reader
    (which nothing moves)."""
    ring = bytearray(RX_BUF_SIZE)
    ring[0] = 0x0D  # as set-up leaves it
    wr, rd, status = 0, 0, 0
    for b in data:
        if 0x20 <= b <= 0x7E or b == 0x0D:
            ring[wr] = b
            wr = (wr + 1) % RX_BUF_SIZE
            if wr == rd:
                status = 2
    return bytes(ring), wr, rd, status


class ReceiveSoak(unittest.TestCase):
    """100,000 random bytes arrive on USART2 while a program counts and
    prints without end: the output is exactly the program's, and the receive
    record holds what the driver's rule makes of every byte sent.

    The emulated USART drops bytes only while it is not enabled (before the
    driver's set-up), and takes the next one only once the interrupt has read
    the last: the sending starts after the program's first output, and every
    byte sent then is delivered. The program never ends, so it prints all the
    while the bytes arrive, however fast the host or the emulator is; the
    test waits on what the firmware did (the record complete, more lines
    printed after it), never on time."""

    def test_output_and_receive_record(self):
        image = os.path.join(BUILD, "test-images", "soak_count.elf")
        syms = symbols(image)
        data = random.Random(20261222).randbytes(100_000)
        expected = receive_rule(data)
        q = QemuSession(image, timeout=WAIT)
        q.start()
        try:
            self.assertTrue(wait_until(lambda: q.received_total() > 0), "the program printed nothing")
            sender = PacedSender(q, data, chunk=256, interval=0)
            sender.run()  # here: sendall returns once the emulator's socket has taken the bytes
            self.assertEqual(sender.sent, len(data))
            addr, _ = syms["UART_RX"]

            def record():
                raw = q.read_bytes(addr, RX_BUF_SIZE + 5)
                wr, rd = struct.unpack_from("<HH", raw, RX_BUF_SIZE)
                return raw[:RX_BUF_SIZE], wr, rd, raw[RX_BUF_SIZE + 4]

            self.assertTrue(wait_until(lambda: record() == expected), f"the receive record is {record()}")
            # Every byte is in; the program goes on printing.
            printed_while_sending = q.received_total()
            self.assertTrue(wait_until(lambda: q.received_total() >= printed_while_sending + 1000),
                            "the program stopped printing")
            output = q.drain()
            self.assertEqual(record(), expected)
        finally:
            q.close()
        counted = bytearray()
        i = 1
        while len(counted) < len(output):
            counted += b"%d\r\n" % i
            i += 1
        self.assertEqual(output, bytes(counted[:len(output)]))
        accepted = sum(1 for b in data if 0x20 <= b <= 0x7E or b == 0x0D)
        print(f"soak: {len(data)} bytes sent, {accepted} accepted, {len(output)} bytes printed "
              f"({printed_while_sending} of them before the last byte was taken)", file=sys.stderr)


def host_tool(name):
    return os.path.join(BUILD, "host-tools", name)


def test_image(name):
    return os.path.join(BUILD, "test-images", f"{name}.elf")


def baked_image(test, d, text, suffix=".elf", name="p"):
    """(program, image): text written as d/NAME.bas and baked by tessel-bake
    --image into a copy of the build's image of that format, d/NAME+suffix."""
    program = os.path.join(d, name + ".bas")
    with open(program, "wb") as f:
        f.write(text)
    image = os.path.join(d, name + suffix)
    r = subprocess.run([host_tool("tessel-bake"), "--image", os.path.join(BUILD, "tessel_fw" + suffix), program,
                        "-o", image], capture_output=True)
    test.assertEqual(r.returncode, 0, r.stderr)
    return program, image


def report(stderr, tool):
    """What a tool said of a failed run, after its own name and the program's."""
    line = stderr.decode().strip()
    # tessel-run names the failing statement's FILE:ROW:COL, the board tools
    # their program's name.
    m = re.match(rf"{tool}: [^:]+(?::\d+:\d+)?: (.*)$", line)
    return m.group(1) if m else line


def tells_the_same(board_said, host_stderr):
    """Whether a board tool's report is tessel-run's, word for word (tessel-run
    --report words it)."""
    return report(host_stderr, "tessel-run") == board_said


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Outcome(unittest.TestCase):
    """A program gives the same bytes and the same outcome on the host runner
    and baked into the image on the emulator; the board tools say so too."""

    QEMU_RUN = [sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), "--timeout", str(WAIT)]

    def same_as_the_host(self, image, program, status):
        emulated = subprocess.run(self.QEMU_RUN + [test_image(image)], capture_output=True, timeout=2 * WAIT)
        host = subprocess.run([host_tool("tessel-run"), program], capture_output=True, timeout=WAIT)
        self.assertEqual(emulated.stdout, host.stdout)
        self.assertEqual((emulated.returncode, host.returncode), (status, status))
        self.assertTrue(tells_the_same(report(emulated.stderr, "qemu-run"), host.stderr), host.stderr)
        return emulated

    def test_example_that_ends_cleanly(self):
        r = self.same_as_the_host("example_counting", os.path.join(ROOT, "examples", "counting.bas"), 0)
        with open(os.path.join(ROOT, "examples", "counting.expected"), "rb") as f:
            self.assertEqual(r.stdout, f.read())
        self.assertEqual(r.stderr, b"")

    def test_example_with_a_run_time_error(self):
        r = self.same_as_the_host("example_overflow", os.path.join(ROOT, "examples", "overflow.bas"), 5)
        self.assertIn(b"TESSEL_OVERFLOW (5) in line 50: 50 a$ = a$ + a$", r.stderr)

    def test_report_escapes_the_line_as_the_host_runner_does(self):
        r = self.same_as_the_host("escaped_report", os.path.join(PROGRAMS, "escaped_report.bas"), 5)
        self.assertIn(b'in line 20: 20 a$ = a$ + a$ + "caf\\xC3\\xA9"', r.stderr)

    def test_the_build_refuses_what_the_check_rejects_with_its_diagnostics(self):
        with tempfile.TemporaryDirectory() as d:
            program = os.path.join(d, "bad.bas")
            with open(program, "wb") as f:
                f.write(b"10 gosub 100\n20 end\n30 print 1 +\n")
            baked = subprocess.run([host_tool("tessel-bake"), program, os.path.join(d, "x.inc")],
                                   capture_output=True)
            checked = subprocess.run([host_tool("tessel-run"), "--check", program], capture_output=True)
        self.assertEqual((baked.returncode, checked.returncode), (1, 1))
        self.assertIn(b"bad.bas:1:10: error: line 10: GOSUB 100: no line 100", baked.stderr)
        self.assertEqual(baked.stderr.rsplit(b"\n", 2)[0], checked.stderr.rsplit(b"\n", 2)[0])

    def test_output_far_past_a_full_socket_reaches_the_reader_whole(self):
        # 210,000 bytes, far past what fills a serial socket that nobody
        # reads: the runner forwards them all and sees the program end.
        with tempfile.TemporaryDirectory() as d:
            _, image = baked_image(self, d, b"10 for i = 1 to 30000\n20 print 12345\n30 next i\n")
            r = subprocess.run(self.QEMU_RUN + [image], capture_output=True, timeout=2 * WAIT)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, b"12345\r\n" * 30000)

    def test_the_time_limit_ends_an_endless_program(self):
        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), "--timeout", "3",
                            test_image("endless_print")], capture_output=True, timeout=WAIT)
        self.assertEqual(r.returncode, 12, r.stderr)
        self.assertIn(b"still running after 3 s", r.stderr)
        whole = len(r.stdout) - len(r.stdout) % 7
        self.assertEqual(r.stdout[:whole], b"12345\r\n" * (whole // 7))

    def test_status_through_a_gdb_server_reads_the_board_s_program(self):
        # A program the host never built: written into the image's slot by
        # tessel-bake --image; the status tool is given the built image, whose
        # own program (and lines) are another.
        with tempfile.TemporaryDirectory() as d:
            program, image = baked_image(
                self, d, b'10 a$ = "0123456789012345678901234567890123456789012345"\n20 a$ = a$ + a$\n')
            port = free_port()
            q = QemuSession(image, timeout=WAIT, extra_args=["-gdb", f"tcp:127.0.0.1:{port}"])
            q.start()
            try:
                start, end = idle_range(image)
                self.assertTrue(q.wait_for_pc_in(start, end))
                status = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote",
                                         f"127.0.0.1:{port}", elf()], capture_output=True, timeout=WAIT)
                # The chip runs on after the tool detaches.
                self.assertTrue(q.wait_for_pc_in(start, end))
            finally:
                q.close()
            host = subprocess.run([host_tool("tessel-run"), program], capture_output=True)
        self.assertEqual(status.returncode, 5, status.stderr)
        self.assertEqual(status.stdout, b"")
        said = status.stderr.decode().splitlines()
        self.assertRegex(said[0], r'^status: the program slot is intact: 73 bytes, CRC 0x[0-9a-f]{8}$')
        self.assertTrue(tells_the_same(report(said[1].encode(), "status"), host.stderr), host.stderr)
        self.assertTrue(said[1].startswith("status: the program in the slot: TESSEL_OVERFLOW (5) in line 20"))

    def test_status_names_a_slot_that_ran_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            erased = os.path.join(d, "erased.bin")
            with open(erased, "wb") as f:
                f.write(b"\xff" * 16384)
            image = os.path.join(d, "erased.elf")
            subprocess.run(["arm-none-eabi-objcopy", f"--update-section=.program_slot={erased}", elf(), image],
                           check=True)
            port = free_port()
            with QemuSession(image, timeout=WAIT, extra_args=["-gdb", f"tcp:127.0.0.1:{port}"]) as q:
                start, end = idle_range(image)
                self.assertTrue(q.wait_for_pc_in(start, end))
                status = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote",
                                         f"127.0.0.1:{port}", elf()], capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(q.read_serial(), b"")
        self.assertEqual(status.returncode, 15, status.stderr)
        self.assertEqual(status.stderr.splitlines(), [
            "status: the program slot is erased: no program was ever written to it",
            "status: the program in the slot: the program slot is erased: no program was ever written to it: "
            "nothing ran"])

    def test_debug_stops_at_main(self):
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "debug.sh"), "--batch", "bt",
                            os.path.join(BUILD, "tessel_fw.elf")], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Breakpoint 1, ", r.stdout)
        self.assertRegex(r.stdout, r"#0 .* in main \(\)")

    def test_flash_dry_run_names_the_image(self):
        image = os.path.join(BUILD, "tessel_fw.elf")
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "flash.sh"), "--dry-run", image],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0)
        self.assertIn("openocd -f interface/stlink.cfg -f target/stm32f4x.cfg", r.stdout)
        self.assertIn(f"program\\ \\{{{image}\\}}\\ verify\\ reset\\ exit", r.stdout)


class KeywordForms(unittest.TestCase):
    """The keywords' forms (hover text), which the keyword table holds beside
    their spellings, stay out of the image: the interpreter reads the table
    in constant expressions alone."""

    def test_no_form_in_the_image(self):
        import reference_hints
        with open(os.path.join(ROOT, "docs", "language.md"), encoding="utf-8") as f:
            reference = f.read()
        forms = [form for header in reference_hints.TABLES.values()
                 for _, _, form in reference_hints.rows_of(reference, header) if form and len(form) >= 8]
        self.assertGreater(len(forms), 5)
        with open(os.path.join(BUILD, "tessel_fw.bin"), "rb") as f:
            image = f.read()
        for form in forms:
            self.assertNotIn(form.encode(), image, form)


class Slot(unittest.TestCase):
    """The program slot: a prebuilt image with another program written into
    it runs as the host runner runs that program; a slot that is not intact
    runs nothing, and the tools name the reason."""

    QEMU_RUN = [sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), "--timeout", str(WAIT)]

    def bake(self, program, image, out):
        r = subprocess.run([host_tool("tessel-bake"), "--image", image, program, "-o", out], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_patched_images_run_as_the_host_runner_does(self):
        programs = [os.path.join(ROOT, "examples", f) for f in sorted(os.listdir(os.path.join(ROOT, "examples")))
                    if f.endswith(".bas")]
        programs += [os.path.join(PROGRAMS, "escaped_report.bas"), os.path.join(ROOT, "bench", "gosub.bas")]
        with tempfile.TemporaryDirectory() as d:
            for program in programs:
                with self.subTest(program=os.path.basename(program)):
                    image = os.path.join(d, "patched.elf")
                    self.bake(program, elf(), image)
                    emulated = subprocess.run(self.QEMU_RUN + [image], capture_output=True, timeout=2 * WAIT)
                    host = subprocess.run([host_tool("tessel-run"), program], capture_output=True, timeout=WAIT)
                    self.assertEqual(emulated.stdout, host.stdout)
                    self.assertEqual(emulated.returncode, host.returncode, emulated.stderr)
                    self.assertTrue(tells_the_same(report(emulated.stderr, "qemu-run"), host.stderr), host.stderr)

    def test_only_the_slot_changes(self):
        program = os.path.join(ROOT, "examples", "strings.bas")
        start, size = slot_section(elf())
        with tempfile.TemporaryDirectory() as d:
            for suffix in (".elf", ".hex", ".bin"):
                with self.subTest(format=suffix):
                    original = os.path.join(BUILD, "tessel_fw" + suffix)
                    out = os.path.join(d, "out" + suffix)
                    self.bake(program, original, out)
                    before, after = flash_bytes(original), flash_bytes(out)
                    self.assertEqual(len(before), len(after))
                    self.assertEqual(before[:0x4000], after[:0x4000])
                    self.assertNotEqual(before[0x4000:], after[0x4000:])
            # In the ELF file itself, every byte outside the slot's section.
            self.bake(program, elf(), os.path.join(d, "out.elf"))
            with open(elf(), "rb") as f:
                a = f.read()
            with open(os.path.join(d, "out.elf"), "rb") as f:
                b = f.read()
            self.assertEqual(a[:start] + a[start + size:], b[:start] + b[start + size:])

    def test_a_line_hard_to_find_is_reported_as_the_host_runner_does(self):
        # A literal over two rows, and "rem" inside "forem" before a literal
        # (in a line no run reaches, which tessel-bake refuses: the slot is
        # written whole): the report quotes the row where the run failed.
        programs = {
            "literal_over_rows": (b'10 a$ = "two\nrows" + right$("x", a)\n20 end\n',
                                  'after line 10, in row 2: rows" + right$("x", a) (RIGHT$'),
            "rem_inside_forem": (b'10 goto 30\n20 forem junk"\n30 junk"\n30 a$ = right$("x", a)\n',
                                 'in line 30: 30 a$ = right$("x", a) (RIGHT$')}
        with tempfile.TemporaryDirectory() as d:
            for name, (text, quoted) in programs.items():
                with self.subTest(program=name):
                    program, slot, image = (os.path.join(d, name + ext) for ext in (".bas", ".bin", ".elf"))
                    for path, data in ((program, text), (slot, slot_with(text))):
                        with open(path, "wb") as f:
                            f.write(data)
                    subprocess.run(["arm-none-eabi-objcopy", f"--update-section=.program_slot={slot}", elf(), image],
                                   check=True)
                    emulated = subprocess.run(self.QEMU_RUN + [image], capture_output=True, timeout=2 * WAIT)
                    host = subprocess.run([host_tool("tessel-run"), program], capture_output=True, timeout=WAIT)
                    self.assertEqual((emulated.returncode, host.returncode), (4, 4), emulated.stderr)
                    self.assertEqual(report(emulated.stderr, "qemu-run"), report(host.stderr, "tessel-run"))
                    self.assertIn(quoted, report(emulated.stderr, "qemu-run"))

    def test_a_slot_that_is_not_intact_runs_nothing(self):
        good = flash_bytes(os.path.join(BUILD, "tessel_fw.slot.bin"))
        length = struct.unpack_from("<I", good, 4)[0]
        spoiled = {
            "one_byte_changed": (good[:20] + bytes([good[20] ^ 1]) + good[21:], "does not match its CRC"),
            "erased": (b"\xff" * len(good), "is erased"),
            "too_long": (good[:4] + struct.pack("<I", 1024) + good[8:], "length is over 1023 bytes"),
            "another_version": (good[:3] + b"\x02" + good[4:], "no program of this format"),
            # The CRC is right: the glue must refuse the byte itself.
            "a_nul_under_a_valid_crc": (slot_with(b"10 print 1\n\x0020 print 2\n"), "holds a NUL or a 0x01"),
            "a_0x01_under_a_valid_crc": (slot_with(b"10 print 1\n\x0120 print 2\n"), "holds a NUL or a 0x01"),
        }
        self.assertGreater(length, 20)
        with tempfile.TemporaryDirectory() as d:
            for name, (slot, reason) in spoiled.items():
                with self.subTest(slot=name):
                    path = os.path.join(d, "slot.bin")
                    with open(path, "wb") as f:
                        f.write(slot)
                    image = os.path.join(d, "spoiled.elf")
                    subprocess.run(["arm-none-eabi-objcopy", f"--update-section=.program_slot={path}", elf(), image],
                                   check=True)
                    r = subprocess.run(self.QEMU_RUN + [image], capture_output=True, timeout=2 * WAIT)
                    self.assertEqual(r.returncode, 15, r.stderr)
                    self.assertEqual(r.stdout, b"")
                    self.assertIn(reason.encode(), r.stderr)
                    self.assertTrue(r.stderr.endswith(b": nothing ran\n"), r.stderr)

    def test_flash_program_writes_the_slot_sector_only(self):
        with tempfile.TemporaryDirectory() as d:
            program = os.path.join(d, "p.bas")
            with open(program, "wb") as f:
                f.write(b"10 print 1\n")
            r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "flash.sh"), "--dry-run", "--program", program],
                               capture_output=True, text=True, cwd=d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("flash\\ erase_address\\ 0x08004000\\ 0x4000", r.stdout)
        self.assertIn("flash\\ write_image\\ \\{build/flash-program/slot.bin\\}\\ 0x08004000\\ bin", r.stdout)
        self.assertNotIn("program\\ ", r.stdout)
        with open(os.path.join(ROOT, "build", "flash-program", "slot.bin"), "rb") as f:
            slot = f.read()
        self.assertEqual(len(slot), 16384)
        self.assertEqual(slot[12:23], b"10 print 1\n")


def slot_with(text):
    """A whole slot whose header is right for text, whatever text holds."""
    slot = struct.pack("<III", 0x014C5354, len(text), zlib.crc32(text)) + text
    return slot + b"\xff" * (16384 - len(slot))


def emulator_running(elf_path):
    return subprocess.run(["pgrep", "-f", f"qemu-system-arm.*{re.escape(elf_path)}"],
                          capture_output=True).returncode == 0


def slot_section(path):
    """File offset and size of the image's .program_slot section."""
    out = subprocess.run(["arm-none-eabi-readelf", "-SW", path], capture_output=True, text=True, check=True).stdout
    m = re.search(r"\.program_slot\s+PROGBITS\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", out)
    return int(m.group(2), 16), int(m.group(3), 16)


def flash_bytes(path):
    """The flash an image writes from 0x08000000, as bytes."""
    if path.endswith(".elf") or path.endswith(".hex"):
        with tempfile.NamedTemporaryFile(suffix=".bin") as t:
            kind = ["-I", "ihex"] if path.endswith(".hex") else []
            subprocess.run(["arm-none-eabi-objcopy", *kind, "-O", "binary", "--gap-fill", "0xff", path, t.name],
                           check=True)
            with open(t.name, "rb") as f:
                return f.read()
    with open(path, "rb") as f:
        return f.read()


class PrebuiltImages(unittest.TestCase):
    """make run IMAGE= runs an .elf, .hex or .bin as it is; every board tool
    checks its image first and says in one line what is wrong with it."""

    def run_image(self, image, *env):
        return subprocess.run(["bash", os.path.join(ROOT, "scripts", "run.sh"), "--timeout", str(WAIT), "--image",
                               image], capture_output=True, timeout=2 * WAIT, env=dict(os.environ, *env))

    def test_run_takes_each_format_as_it_is(self):
        with tempfile.TemporaryDirectory() as d:
            for suffix in (".elf", ".hex", ".bin"):
                with self.subTest(format=suffix):
                    text = b'10 print "mine"\n20 a$ = "0123456789012345678901234567890123456789"\n30 a$ = a$ + a$\n'
                    program, image = baked_image(self, d, text, suffix)
                    r = self.run_image(image)
                    host = subprocess.run([host_tool("tessel-run"), program], capture_output=True)
                    self.assertEqual((r.stdout, r.returncode), (host.stdout, host.returncode), r.stderr)
                    self.assertTrue(tells_the_same(report(r.stderr, "qemu-run"), host.stderr), host.stderr)

    def test_run_refuses_what_is_no_image_of_this_firmware(self):
        with tempfile.TemporaryDirectory() as d:
            noise = os.path.join(d, "noise.bin")
            with open(noise, "wb") as f:
                f.write(random.Random(3).randbytes(0x8000))
            other_code = os.path.join(d, "other.bin")
            with open(os.path.join(BUILD, "tessel_fw.bin"), "rb") as f:
                code = bytearray(f.read())
            code[0x200] ^= 0xFF
            with open(other_code, "wb") as f:
                f.write(code)
            cases = ((noise, 16, "does not begin with this firmware's vector table"),
                     (other_code, 16, "its code is not that of"),
                     (os.path.join(BUILD, "tessel_fw.slot.bin"), 16, "is the program slot alone"),
                     (os.path.join(ROOT, "README.md"), 16, "is no .elf, .hex or .bin image"),
                     (os.path.join(d, "none.elf"), 8, "no such image"))
            for image, status, message in cases:
                with self.subTest(image=os.path.basename(image)):
                    r = self.run_image(image)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertIn(message.encode(), r.stderr)
                    self.assertEqual(len(r.stderr.decode().splitlines()), 1, r.stderr)
                    self.assertEqual(r.stdout, b"")

    def test_the_emulator_s_own_message_when_it_fails(self):
        with tempfile.TemporaryDirectory() as d:
            fake = os.path.join(d, "qemu")
            with open(fake, "w") as f:
                f.write("#!/bin/sh\necho 'qemu-system-arm: -M netduinoplus2: no such machine here' >&2\nexit 1\n")
            os.chmod(fake, 0o755)
            r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "qemu_run.py"), elf()],
                               capture_output=True, text=True, timeout=WAIT, env=dict(os.environ, QEMU=fake))
        self.assertEqual(r.returncode, 13)
        self.assertEqual(r.stderr, "qemu-run: QEMU ended: qemu-system-arm: -M netduinoplus2: no such machine here\n")

    def test_board_tools_check_their_image_first(self):
        with tempfile.TemporaryDirectory() as d:
            stripped = os.path.join(d, "stripped.elf")
            subprocess.run(["arm-none-eabi-strip", "-o", stripped, elf()], check=True)
            damaged = os.path.join(d, "damaged.elf")
            with open(os.path.join(d, "slot.bin"), "wb") as f:
                spoiled = bytearray(slot_with(b"10 print 1\n"))
                spoiled[14] ^= 1
                f.write(spoiled)
            subprocess.run(["arm-none-eabi-objcopy", f"--update-section=.program_slot={d}/slot.bin", elf(), damaged],
                           check=True)
            notelf = os.path.join(d, "notelf.elf")
            with open(notelf, "wb") as f:
                f.write(b"\0" * 70000)
            env = dict(os.environ, TESSEL_NO_INSTALL="1")
            tools = {
                "status": [sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote", "127.0.0.1:1"],
                "debug": ["bash", os.path.join(ROOT, "scripts", "debug.sh"), "--batch", "bt"],
                "flash": ["bash", os.path.join(ROOT, "scripts", "flash.sh")],
            }
            cases = [(notelf, "not a 32-bit little-endian ELF file"),
                     (os.path.join(BUILD, "tessel_fw.hex"), "takes the image's .elf"),
                     (damaged, "does not match its CRC")]
            for tool, command in tools.items():
                for image, message in cases + ([(stripped, "no symbol table")] if tool != "flash" else []):
                    if tool == "status" and image == damaged:
                        continue  # status reads its program from the board: the image is for symbols only
                    with self.subTest(tool=tool, image=os.path.basename(image)):
                        r = subprocess.run(command + [image], capture_output=True, text=True, timeout=WAIT, env=env)
                        self.assertEqual(r.returncode, 16, r.stderr)
                        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                        self.assertTrue(r.stderr.startswith(f"{tool}: "), r.stderr)
                        self.assertIn(message, r.stderr)

    def test_status_of_a_board_halted_at_reset(self):
        port = free_port()
        with QemuSession(elf(), timeout=WAIT, extra_args=["-S", "-gdb", f"tcp:127.0.0.1:{port}"]) as q:
            status = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote",
                                     f"127.0.0.1:{port}", elf()], capture_output=True, text=True, timeout=WAIT)
        said = status.stderr.splitlines()
        self.assertEqual(status.returncode, 12, status.stderr)
        self.assertEqual(len(said), 2, status.stderr)
        self.assertEqual(said[0], "status: the firmware has not checked the program slot yet: it has not started")
        self.assertIn("the firmware has not started", said[1])


class BoardToolsFail(unittest.TestCase):
    """Without a board each board tool fails in one line that names the
    cause, with the raw log in a file the line names, and status 13."""

    def stub_openocd(self, d, output):
        stub = os.path.join(d, "openocd")
        with open(stub, "w") as f:
            f.write(f"#!/bin/sh\necho '{output}' >&2\nexit 1\n")
        os.chmod(stub, 0o755)
        return dict(os.environ, PATH=d + os.pathsep + os.environ["PATH"], TESSEL_NO_INSTALL="1")

    def test_flash_without_a_probe(self):
        with tempfile.TemporaryDirectory() as d:
            env = self.stub_openocd(d, "Error: open failed")
            r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "flash.sh"), elf()], capture_output=True,
                               text=True, env=env, timeout=WAIT)
        self.assertEqual(r.returncode, 13)
        log = os.path.join(ROOT, "build", "flash", "openocd.log")
        self.assertEqual(r.stderr, f"flash: no ST-Link probe found (openocd's log: {log})\n")

    def test_status_without_a_probe(self):
        with tempfile.TemporaryDirectory() as d:
            env = self.stub_openocd(d, "Error: open failed")
            r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), elf()],
                               capture_output=True, text=True, env=env, timeout=WAIT)
        self.assertEqual(r.returncode, 13)
        log = os.path.join(ROOT, "build", "status", "openocd.log")
        self.assertEqual(r.stderr, f"status: no ST-Link probe found (openocd's log: {log})\n")

    def test_status_where_nothing_answers(self):
        port = free_port()
        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote",
                            f"127.0.0.1:{port}", elf()], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(r.returncode, 13)
        self.assertEqual(r.stderr, f"status: nothing answers on 127.0.0.1:{port}: is the gdb server running there?\n")

    def test_status_when_the_server_stops_answering_or_gdb_is_killed(self):
        # A server that takes each connection and drops it at once; a gdb
        # that dies of a signal before it has read anything.
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(8)
        port = server.getsockname()[1]

        def drop_each():
            while True:
                try:
                    c, _ = server.accept()
                except OSError:
                    return
                c.close()

        threading.Thread(target=drop_each, daemon=True).start()
        with tempfile.TemporaryDirectory() as d:
            killed = os.path.join(d, "gdb")
            with open(killed, "w") as f:
                f.write("#!/bin/sh\nkill -9 $$\n")
            os.chmod(killed, 0o755)
            try:
                cases = (([], "stopped answering while gdb read the chip"),
                         (["--gdb", killed], "gdb was killed (signal 9) while it read the chip"))
                for extra, message in cases:
                    with self.subTest(message=message):
                        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote",
                                            f"127.0.0.1:{port}", *extra, elf()], capture_output=True, text=True,
                                           timeout=WAIT)
                        self.assertEqual(r.returncode, 13, r.stderr)
                        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                        self.assertIn(message, r.stderr)
            finally:
                server.close()

    def test_status_without_an_image_says_how_to_make_one(self):
        r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "board_status.py"), "--remote",
                            "127.0.0.1:1", "/nonexistent/tessel_fw.elf"], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(r.returncode, 8)
        self.assertIn("make image", r.stderr)


class Scripts(unittest.TestCase):
    """The scripts behind make run: paths from where the user stands, any name
    the build can take, nothing left behind."""

    def test_run_takes_a_path_from_where_the_user_stands(self):
        with tempfile.TemporaryDirectory() as d:
            folder = os.path.join(d, "my programs $1")
            os.mkdir(folder)
            with open(os.path.join(folder, "first try.bas"), "wb") as f:
                f.write(b'10 print "here"\n')
            # A firmware build of its own, so that the other tests' images stay.
            build = os.path.join(d, "firmware")
            env = dict(os.environ, TESSEL_FIRMWARE_BUILD=build)
            r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "run.sh"), "first try.bas"], cwd=folder,
                               capture_output=True, timeout=600, env=env)
            self.assertEqual((r.returncode, r.stdout), (0, b"here\r\n"), r.stderr)
            # The run's log is gone, and nothing was written beside the program.
            self.assertEqual([f for f in os.listdir(build) if f.startswith("run.")], [])
            self.assertEqual(os.listdir(folder), ["first try.bas"])

    def test_ctrl_c_ends_the_run_with_130_and_stops_the_emulator(self):
        with tempfile.TemporaryDirectory() as d:
            program = os.path.join(d, "forever.bas")
            with open(program, "wb") as f:
                f.write(b"10 print 1\n20 goto 10\n")
            env = dict(os.environ, TESSEL_FIRMWARE_BUILD=os.path.join(d, "firmware"))
            p = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run.sh"), "--timeout", "120", program],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True, env=env)
            elf_path = os.path.join(d, "firmware", "tessel_fw.elf")
            deadline = time.monotonic() + 300
            while time.monotonic() < deadline and not emulator_running(elf_path):
                time.sleep(0.2)
            self.assertTrue(emulator_running(elf_path), "the emulator never started")
            os.killpg(p.pid, signal.SIGINT)
            _, err = p.communicate(timeout=WAIT)
            self.assertEqual(p.returncode, 130, err)
            self.assertTrue(err.endswith(b"qemu-run: interrupted\n"), err)
            self.assertNotIn(b"Broken pipe", err)
            time.sleep(0.5)
            self.assertFalse(emulator_running(elf_path), "the emulator outlived the run")

    def test_ctrl_c_at_any_step_ends_with_130_and_leaves_nothing_half_made(self):
        # The program never ends, so wherever the signal falls (configuring,
        # building, linking, running) it falls inside the run.
        with tempfile.TemporaryDirectory() as d:
            program = os.path.join(d, "forever.bas")
            with open(program, "wb") as f:
                f.write(b"10 goto 10\n")
            build = os.path.join(d, "firmware")
            env = dict(os.environ, TESSEL_FIRMWARE_BUILD=build)
            p = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run.sh"), "--timeout", str(WAIT), program],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True, env=env)
            # The build has begun once CMake has written into its folder.
            self.assertTrue(wait_until(lambda: os.path.isdir(os.path.join(build, "CMakeFiles"))),
                            "the run never began its build")
            os.killpg(p.pid, signal.SIGINT)
            _, err = p.communicate(timeout=WAIT)
            self.assertEqual(p.returncode, 130, err)
            self.assertRegex(err.decode().splitlines()[-1], r"^(run|qemu-run): interrupted$")
            self.assertNotIn(b"ninja", err)
            left = [f for f in os.listdir(build) if f.startswith(("run.", "build.ninja.tmp"))]
            self.assertEqual(left, [])
            # An image there is whole: the .elf and its .lines come together.
            if os.path.exists(os.path.join(build, "tessel_fw.elf")):
                self.assertTrue(os.path.exists(os.path.join(build, "tessel_fw.lines")))

    def test_a_time_limit_of_zero_is_refused(self):
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "run.sh"), "--timeout", "0"], capture_output=True,
                           timeout=WAIT)
        self.assertEqual(r.returncode, 7)
        self.assertIn(b"--timeout takes seconds above 0", r.stderr)

    def test_a_path_the_build_cannot_name_is_refused_first(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "a;b.bas")
            with open(path, "wb") as f:
                f.write(b"10 end\n")
            r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "run.sh"), path], capture_output=True,
                               timeout=WAIT)
        self.assertEqual(r.returncode, 7)
        self.assertIn(b'a path with ";" or a line feed cannot be given to the build', r.stderr)


class BuildRefuses(unittest.TestCase):
    """A firmware build given a program the board would refuse, or one the
    check rejects, stops, naming the file, the spot and the reason."""

    def test_too_large_pre_pass_failure_and_check_error(self):
        with tempfile.TemporaryDirectory() as d:
            cases = {"big.bas": (b"10 rem " + b"w" * 1100 + b"\n", r"big\.bas: the program is 1108 bytes, 85 more"),
                     "bad.bas": (b"10 print 1\n20 print X\n",
                                 r"bad\.bas:2:10: error: line 20: upper-case letters are not BASIC here"),
                     "late.bas": (b'10 print "one"\n40 print "four" +\n50 print "five"\n',
                                  r'late\.bas:2:17: error: line 40: PRINT joins no literal with "\+"')}
            build = os.path.join(d, "build")
            for name, (text, message) in cases.items():
                with self.subTest(program=name):
                    program = os.path.join(d, name)
                    with open(program, "wb") as f:
                        f.write(text)
                    subprocess.run(["cmake", "--preset", "firmware", "-B", build, f"-DTESSEL_PROGRAM={program}"],
                                   cwd=ROOT, check=True, capture_output=True)
                    r = subprocess.run(["cmake", "--build", build, "--target", "programs/qx_tessel/basic_prg.inc"],
                                       capture_output=True, text=True, timeout=WAIT)
                    self.assertNotEqual(r.returncode, 0)
                    self.assertRegex(r.stdout + r.stderr, message)


class Image(unittest.TestCase):
    def test_vector_table(self):
        syms = symbols(elf())
        with open(os.path.join(BUILD, "tessel_fw.bin"), "rb") as f:
            words = struct.unpack("<98I", f.read(98 * 4))
        stack, stack_size = stack_of(elf())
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
        check = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "build_gate.py"), elf()],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        # The interpreter's formatter is there instead.
        names = set(symbols(elf()))
        # The link may keep it as a clone of its own, such as "[clone .constprop.0]".
        self.assertTrue(any(n.startswith("tessel_stdio::sprintf(char*, char const*, ...)") for n in names))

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
    script_support.main(sys.modules[__name__])

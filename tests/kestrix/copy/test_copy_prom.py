"""PROM outputs: binary, S-records and Intel hex with gap filling, padding
and byte interleaving, checked byte for byte."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

INPUTS = None
ROM = None
TEXT = bytes(range(0x10, 0x20))  # at 0x100
DATA = bytes(range(0x20, 0x28))  # at 0x120


def setUpModule():
    global INPUTS, ROM
    INPUTS = kx.Inputs()
    ROM = INPUTS.rom()


def tearDownModule():
    INPUTS.cleanup()


def image(chunks, fill, end=None):
    """Bytes from 0x100 on: chunks are (address, bytes); holes get `fill`."""
    top = max(a + len(b) for a, b in chunks)
    if end is not None:
        top = max(top, end)
    out = bytearray([fill]) * (top - 0x100)
    for address, data in chunks:
        out[address - 0x100:address - 0x100 + len(data)] = data
    return bytes(out)


def parse_srec(text):
    memory, start = {}, None
    for line in text.splitlines():
        kind, raw = line[:2], bytes.fromhex(line[2:])
        assert sum(raw) & 0xff == 0xff, "bad checksum in " + line
        width = {"S1": 2, "S2": 3, "S3": 4, "S7": 4, "S8": 3, "S9": 2}.get(kind)
        if kind in ("S1", "S2", "S3"):
            address = int.from_bytes(raw[1:1 + width], "big")
            for i, b in enumerate(raw[1 + width:-1]):
                memory[address + i] = b
        elif width:
            start = int.from_bytes(raw[1:1 + width], "big")
    return memory, start


def parse_ihex(text):
    memory, base, start = {}, 0, None
    for line in text.splitlines():
        raw = bytes.fromhex(line[1:])
        assert sum(raw) & 0xff == 0, "bad checksum in " + line
        count, address, kind, data = raw[0], int.from_bytes(raw[1:3], "big"), raw[3], raw[4:-1]
        assert len(data) == count
        if kind == 0:
            for i, b in enumerate(data):
                memory[base + address + i] = b
        elif kind == 2:
            base = int.from_bytes(data, "big") << 4
        elif kind == 4:
            base = int.from_bytes(data, "big") << 16
        elif kind in (3, 5):
            start = int.from_bytes(data, "big")
    return memory, start


def as_memory(data, origin=0x100):
    return {origin + i: b for i, b in enumerate(data)}


class PromOutputs(unittest.TestCase):
    counter = 0

    def convert(self, fmt, *options):
        PromOutputs.counter += 1
        out = INPUTS.path("prom%d.%s" % (PromOutputs.counter, fmt))
        r = kx.kestrix("-O", fmt, *options, ROM, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out, r.stderr

    def test_binary(self):
        odd_text, odd_data = TEXT[1::2], DATA[1::2]
        cases = [
            ([], image([(0x100, TEXT), (0x120, DATA)], 0)),
            (["--gap-fill", "0xff"], image([(0x100, TEXT), (0x120, DATA)], 0xff)),
            (["--gap-fill", "0xa5", "--pad-to", "0x140"],
             image([(0x100, TEXT), (0x120, DATA)], 0xa5, 0x140)),
            (["--pad-to", "0x130"], image([(0x100, TEXT), (0x120, DATA)], 0, 0x130)),
            (["--pad-to", "0x110"], image([(0x100, TEXT), (0x120, DATA)], 0)),
            (["-i", "2", "-b", "1"], image([(0x100, odd_text), (0x120, odd_data)], 0)),
            (["--interleave=4", "--byte=0"], image([(0x100, TEXT[0::4]), (0x120, DATA[0::4])], 0)),
            (["-b", "3"], image([(0x100, TEXT[3::4]), (0x120, DATA[3::4])], 0)),
        ]
        for options, want in cases:
            with self.subTest(options=options):
                out, err = self.convert("binary", *options)
                self.assertEqual(err, "")
                self.assertEqual(kx.read_bytes(out), want)

    def test_srec_and_ihex(self):
        parsers = {"srec": parse_srec, "ihex": parse_ihex}
        plain = {**as_memory(TEXT), **as_memory(DATA, 0x120)}
        filled = as_memory(image([(0x100, TEXT), (0x120, DATA)], 0xff, 0x130))
        cases = [
            ([], plain),
            (["--gap-fill", "0xff", "--pad-to", "0x130"], filled),
            (["-i", "2", "-b", "0"], {**as_memory(TEXT[0::2]), **as_memory(DATA[0::2], 0x120)}),
        ]
        for fmt, parse in parsers.items():
            for options, want in cases:
                with self.subTest(format=fmt, options=options):
                    out, err = self.convert(fmt, *options)
                    memory, start = parse(open(out).read())
                    self.assertEqual(memory, want)
                    self.assertEqual(start, 0x100)

    def test_gap_fill_wider_than_a_byte_is_truncated(self):
        out, err = self.convert("binary", "--gap-fill", "0x1ff")
        self.assertEqual(err, "%s: warning: truncating gap-fill from 0x000001ffto 0xff\n" % kx.KESTRIX)
        self.assertEqual(kx.read_bytes(out), image([(0x100, TEXT), (0x120, DATA)], 0xff))

    def test_gap_fill_grows_the_section_in_the_elf_output(self):
        out = INPUTS.path("filled.elf")
        r = kx.kestrix("--gap-fill", "0xff", ROM, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        sec = kx.section_map(out)[".text"]
        self.assertEqual((sec[2], sec[3]), (0x100, 0x20))
        self.assertEqual(kx.section_bytes(out, ".text"), TEXT + b"\xff" * 16)
        self.assertEqual(kx.section_bytes(out, ".data"), DATA)

    def test_interleave_checks(self):
        p = kx.KESTRIX
        cases = [
            (["-b", "4"], "%s: byte number must be less than interleave\n" % p),
            (["-i", "2", "-b", "2"], "%s: byte number must be less than interleave\n" % p),
            (["-b", "-1"], "%s: byte number must be non-negative\n" % p),
            (["-i", "0"], "%s: interleave must be positive\n" % p),
            (["--interleave=-3"], "%s: interleave must be positive\n" % p),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                out = INPUTS.path("never.bin")
                r = kx.kestrix("-O", "binary", *options, ROM, out)
                self.assertEqual((r.returncode, r.stderr), (1, message))
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()

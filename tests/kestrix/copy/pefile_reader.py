"""A small reader of PE image headers, written from the published format:
the DOS header and stub, the file header, the optional header with its
data directories, and the section table with each section's bytes."""

import struct

# Section flags that only mean something in object files (the alignment
# of a section to be linked); image writers differ in whether they keep them.
OBJECT_ONLY_SECTION_FLAGS = 0x00F00000


def read_pe(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        raise ValueError("%s: no DOS header" % path)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("%s: no PE signature" % path)
    machine, nsections, _stamp, _symbols, _nsymbols, opt_size, characteristics = \
        struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic, linker_major, linker_minor = struct.unpack_from("<HBB", data, opt)
    wide = magic == 0x20B
    image_base = struct.unpack_from("<Q", data, opt + 24)[0] if wide else \
        struct.unpack_from("<I", data, opt + 28)[0]
    (section_alignment, file_alignment, *versions) = struct.unpack_from("<II6H", data, opt + 32)
    _win32, image_size, headers_size, _checksum, subsystem, dll_characteristics = \
        struct.unpack_from("<IIIIHH", data, opt + 52)
    width = "Q" if wide else "I"
    at = opt + 72
    stack_heap = struct.unpack_from("<4" + width, data, at)
    at += 4 * struct.calcsize("<" + width)
    _loader_flags, ndirs = struct.unpack_from("<II", data, at)
    at += 8
    directories = [struct.unpack_from("<II", data, at + 8 * i) for i in range(ndirs)]
    sections = []
    table = opt + opt_size
    for i in range(nsections):
        name, vsize, rva, raw_size, raw_at, _r, _l, _nr, _nl, flags = \
            struct.unpack_from("<8sIIIIIIHHI", data, table + 40 * i)
        body = data[raw_at:raw_at + min(vsize, raw_size)] if raw_at else b""
        sections.append({"name": name.rstrip(b"\0"), "virtual_size": vsize, "rva": rva,
                         "flags": flags & ~OBJECT_ONLY_SECTION_FLAGS, "data": body})
    return {
        "machine": machine, "characteristics": characteristics, "magic": magic,
        "linker": (linker_major, linker_minor), "image_base": image_base,
        "alignments": (section_alignment, file_alignment), "versions": tuple(versions),
        "image_size": image_size, "headers_size": headers_size, "subsystem": subsystem,
        "dll_characteristics": dll_characteristics, "stack_heap": stack_heap,
        "directories": directories, "dos_header_and_stub": data[:pe], "sections": sections,
    }

// Loadable segments of ELF executables and shared objects, read from the
// input's own program header table with byte-order-safe field readers.
// Gap filling and padding grow sections in place; in a file laid out in
// segments that only works inside the file image of one segment, where
// addresses and file offsets move together.  The engine asks here before
// it grows anything.

#include "copy/segments.h"

#include "copy/elfgroups.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const uint32_t program_load = 1;  // PT_LOAD
const unsigned max_program_headers = 4096;

uint64_t field(const unsigned char *p, int width, bool big_endian) {
  return elf_field(p, width, big_endian);
}

}  // namespace

std::vector<load_segment> read_load_segments(bfd *abfd) {
  std::vector<load_segment> segments;
  if (bfd_get_flavour(abfd) != bfd_target_elf_flavour ||
      (bfd_get_file_flags(abfd) & (EXEC_P | DYNAMIC)) == 0)
    return segments;
  elf_table t;
  if (!read_elf_table(abfd, true, t) || t.count > max_program_headers) return segments;
  bool wide = t.wide, big = t.big_endian;
  unsigned count = t.count, entry = t.entry_size;
  const std::vector<unsigned char> &raw = t.raw;
  for (unsigned i = 0; i < count; i++) {
    const unsigned char *p = &raw[size_t(i) * entry];
    if (field(p, 4, big) != program_load) continue;
    uint64_t address = field(p + (wide ? 0x10 : 0x08), wide ? 8 : 4, big);
    uint64_t file_size = field(p + (wide ? 0x20 : 0x10), wide ? 8 : 4, big);
    segments.push_back({bfd_vma(address), bfd_vma(address + file_size)});
  }
  return segments;
}

bool in_one_segment(const std::vector<load_segment> &segments, bfd_vma first, bfd_vma last) {
  for (const load_segment &segment : segments)
    if (segment.start <= first && first <= last && last <= segment.end) return true;
  return false;
}

// PE images.  The library reads an image's optional header into its
// private data for the file and writes the output's from the output's
// private data, but has no call that copies one to the other; an output
// left alone gets image base 0, default alignments and empty data
// directories, and cannot be loaded.  This module reads the optional
// header from the input file itself (byte-order-safe field readers), finds
// the library's record of it in the input's private data by matching
// every field it can check, and copies that record into the same place of
// the output's private data, which has the same layout because input and
// output have the same target.  Nothing is written unless the record is
// found exactly once; an image whose headers cannot be kept is refused.

#include "copy/pe.h"

#include "copy/services.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The library's record of the optional header, as kept for every PE
// target (addresses are 64 bits wide in this library build).
struct library_directory {
  uint64_t address;  // relative virtual address
  int64_t size;      // bytes
};

struct library_optional_header {
  uint16_t magic;
  uint8_t linker_major, linker_minor;
  uint64_t code_size, data_size, bss_size, entry, code_base, data_base;
  uint64_t image_base;
  uint32_t section_alignment, file_alignment;
  uint16_t versions[6];  // system, image, subsystem: major and minor each
  uint32_t win32_version, image_size, headers_size, checksum;
  uint16_t subsystem, dll_characteristics;
  uint64_t stack_reserve, stack_commit, heap_reserve, heap_commit;
  uint32_t loader_flags, directory_count;
  library_directory directories[16];
};
static_assert(sizeof(library_optional_header) == 400, "record layout");

// The fields of the file's optional header that the record must match.
struct file_optional_header {
  uint16_t magic = 0;
  uint8_t linker_major = 0, linker_minor = 0;
  uint64_t image_base = 0;
  uint32_t section_alignment = 0, file_alignment = 0;
  uint16_t versions[6] = {};
  uint32_t image_size = 0, headers_size = 0;
  uint16_t subsystem = 0, dll_characteristics = 0;
  uint64_t stack[4] = {};
  uint32_t directory_count = 0;
  uint32_t directory_size[16] = {};
  uint32_t stub_end = 0;  // offset of the PE signature
};

// The stub the library writes ends where the PE signature starts.
const uint32_t library_stub_end = 0x80;

uint64_t get(const std::vector<unsigned char> &b, size_t at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; i++) value |= uint64_t(b[at + i]) << (8 * i);
  return value;
}

// Reads the file's optional header; false when the file is no PE image
// this module knows.
bool read_file_header(bfd *abfd, file_optional_header &h) {
  std::vector<unsigned char> b(4096);
  if (bfd_seek(abfd, 0, SEEK_SET) != 0) return false;
  size_t got = bfd_bread(b.data(), b.size(), abfd);
  if (got < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
  h.stub_end = get(b, 0x3c, 4);
  size_t pe = h.stub_end;
  if (pe + 24 + 96 > got || memcmp(&b[pe], "PE\0\0", 4) != 0) return false;
  size_t opt = pe + 24;
  h.magic = get(b, opt, 2);
  bool wide = h.magic == 0x20b;
  if (!wide && h.magic != 0x10b) return false;
  h.linker_major = b[opt + 2];
  h.linker_minor = b[opt + 3];
  h.image_base = wide ? get(b, opt + 24, 8) : get(b, opt + 28, 4);
  h.section_alignment = get(b, opt + 32, 4);
  h.file_alignment = get(b, opt + 36, 4);
  for (int i = 0; i < 6; i++) h.versions[i] = get(b, opt + 40 + 2 * i, 2);
  h.image_size = get(b, opt + 56, 4);
  h.headers_size = get(b, opt + 60, 4);
  h.subsystem = get(b, opt + 68, 2);
  h.dll_characteristics = get(b, opt + 70, 2);
  size_t at = opt + 72;
  int width = wide ? 8 : 4;
  for (int i = 0; i < 4; i++, at += width) h.stack[i] = get(b, at, width);
  at += 4;  // loader flags
  h.directory_count = get(b, at, 4);
  at += 4;
  if (h.directory_count > 16 || at + 8 * h.directory_count > got) return false;
  for (uint32_t i = 0; i < h.directory_count; i++) h.directory_size[i] = get(b, at + 8 * i + 4, 4);
  return true;
}

bool matches(const library_optional_header &r, const file_optional_header &h) {
  if (r.magic != h.magic || r.linker_major != h.linker_major ||
      r.linker_minor != h.linker_minor || r.image_base != h.image_base ||
      r.section_alignment != h.section_alignment || r.file_alignment != h.file_alignment ||
      memcmp(r.versions, h.versions, sizeof r.versions) != 0 || r.image_size != h.image_size ||
      r.headers_size != h.headers_size || r.subsystem != h.subsystem ||
      r.dll_characteristics != h.dll_characteristics || r.stack_reserve != h.stack[0] ||
      r.stack_commit != h.stack[1] || r.heap_reserve != h.stack[2] ||
      r.heap_commit != h.stack[3] || r.directory_count != h.directory_count)
    return false;
  for (uint32_t i = 0; i < h.directory_count; i++)
    if (uint64_t(r.directories[i].size) != h.directory_size[i]) return false;
  return true;
}

// Offset of the record in the input's private data, or -1 unless it is
// found exactly once.
long find_record(bfd *input, const file_optional_header &h) {
  const size_t searched = 640;  // the record lies near the start, well inside
  const unsigned char *data = static_cast<const unsigned char *>(input->tdata.any);
  long found = -1;
  for (size_t at = 0; at + sizeof(library_optional_header) <= searched; at += 8) {
    library_optional_header record;
    memcpy(&record, data + at, sizeof record);
    if (!matches(record, h)) continue;
    if (found >= 0) return -1;
    found = long(at);
  }
  return found;
}

bool is_pe_image(bfd *abfd) {
  return bfd_get_flavour(abfd) == bfd_target_coff_flavour &&
         strncmp(bfd_get_target(abfd), "pei-", 4) == 0;
}

}  // namespace

bool copy_pe_optional_header(bfd *input, bfd *output) {
  if (!is_pe_image(input) || !is_pe_image(output)) return true;
  const char *name = bfd_get_filename(input);
  file_optional_header header;
  long at = -1;
  if (read_file_header(input, header) && input->xvec == output->xvec &&
      input->tdata.any != nullptr && output->tdata.any != nullptr)
    at = find_record(input, header);
  if (at < 0) {
    fprintf(stderr, "%s: %s: cannot keep the optional header of this image\n", program_name,
            name);
    return false;
  }
  if (header.stub_end != library_stub_end) {
    fprintf(stderr, "%s: %s: cannot keep the DOS stub of this image\n", program_name, name);
    return false;
  }
  memcpy(static_cast<unsigned char *>(output->tdata.any) + at,
         static_cast<const unsigned char *>(input->tdata.any) + at,
         sizeof(library_optional_header));
  return true;
}

void place_after_image(bfd *output, asection *section) {
  if (!is_pe_image(output)) return;
  const bfd_vma page = 0x1000;  // the usual section alignment of images
  bfd_vma end = 0, align = page;
  for (asection *s = output->sections; s != nullptr; s = s->next) {
    if (s == section || bfd_section_vma(s) == 0) continue;
    bfd_vma vma = bfd_section_vma(s);
    // Sections closer together than a page show a smaller alignment.
    while (align > 1 && vma % align != 0) align /= 2;
    bfd_vma size = bfd_section_size(s);
    if (vma + size > end) end = vma + size;
  }
  if (end == 0) return;
  bfd_set_section_vma(section, (end + align - 1) & ~(align - 1));
  section->lma = section->vma;
}

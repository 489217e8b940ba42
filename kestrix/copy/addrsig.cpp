// Address-significance tables.  Compilers record in a section of their own
// type which symbols have their address taken, as indices into the
// object's symbol table, and link the section to that table.  The library
// copies the section's bytes but not its link, which it does not know.
// The engine keeps the table only when the symbol table is copied as it
// is, in the same order (any filtering drops the table: a linker without
// one assumes every address is significant, which is always safe), and
// once the object is written the link is set here from the written
// section headers.

#include "copy/addrsig.h"

#include "copy/elfgroups.h"

#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t section_symtab = 2;                // SHT_SYMTAB
const uint32_t section_addrsig = 0x6fff4c03;      // SHT_LLVM_ADDRSIG
const unsigned max_sections = 65536;

void put_field(unsigned char *p, int width, bool big_endian, uint64_t value) {
  for (int i = 0; i < width; i++) {
    int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    p[i] = (value >> shift) & 0xff;
  }
}

// `size` bytes at `at` of the object, from `contents` when given (which
// holds `limit` bytes) or else from offset `base` + `at` of the file `fd`.
bool read_exact(int fd, off_t base, const unsigned char *contents, size_t limit, size_t at,
                void *buffer, size_t size) {
  if (contents == nullptr) return pread(fd, buffer, size, base + off_t(at)) == ssize_t(size);
  if (at > limit || size > limit - at) return false;
  memcpy(buffer, contents + at, size);
  return true;
}

}  // namespace

bool is_address_significance_table(bfd *input, asection *section) {
  if (bfd_get_flavour(input) != bfd_target_elf_flavour) return false;
  if (strcmp(bfd_section_name(section), ".llvm_addrsig") != 0) return false;
  elf_table table;
  if (!read_elf_table(input, false, table)) return false;
  bool wide = table.wide, big = table.big_endian;
  for (unsigned i = 0; i < table.count; i++) {
    const unsigned char *p = &table.raw[size_t(i) * table.entry_size];
    uint64_t offset = elf_field(p + (wide ? 0x18 : 0x10), wide ? 8 : 4, big);
    if (offset == uint64_t(section->filepos) && elf_field(p + 4, 4, big) == section_addrsig)
      return true;
  }
  return false;
}

bool link_address_significance(int fd, off_t offset, size_t size, unsigned char *contents) {
  unsigned char head[64];
  if (size < sizeof head || !read_exact(fd, offset, contents, size, 0, head, sizeof head) ||
      memcmp(head, "\177ELF", 4) != 0)
    return true;
  bool wide = head[4] == 2, big = head[5] == 2;
  uint64_t table = elf_field(&head[wide ? 0x28 : 0x20], wide ? 8 : 4, big);
  unsigned entry = elf_field(&head[wide ? 0x3a : 0x2e], 2, big);
  unsigned count = elf_field(&head[wide ? 0x3c : 0x30], 2, big);
  if (entry < (wide ? 64u : 40u) || count == 0 || count > max_sections ||
      table > size || size_t(entry) * count > size - table)
    return true;
  std::vector<unsigned char> raw(size_t(entry) * count);
  if (!read_exact(fd, offset, contents, size, table, raw.data(), raw.size())) return true;
  long symtab = -1;
  for (unsigned i = 0; i < count; i++)
    if (elf_field(&raw[size_t(i) * entry + 4], 4, big) == section_symtab) symtab = i;
  if (symtab < 0) return true;
  size_t link_at = wide ? 0x28 : 0x18;
  for (unsigned i = 0; i < count; i++) {
    unsigned char *p = &raw[size_t(i) * entry];
    if (elf_field(p + 4, 4, big) != section_addrsig || elf_field(p + link_at, 4, big) != 0)
      continue;
    put_field(p + link_at, 4, big, uint64_t(symtab));
    size_t at = table + size_t(i) * entry + link_at;
    if (contents != nullptr) memcpy(contents + at, p + link_at, 4);
    if ((contents == nullptr || fd >= 0) && pwrite(fd, p + link_at, 4, offset + at) != 4)
      return false;
  }
  return true;
}

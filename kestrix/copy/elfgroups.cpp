// Section groups (COMDAT groups of C++ objects and the like) in a copy of a
// relocatable ELF object.  The object library writes a group section only
// when the output group knows its signature symbol, and it has no public
// call to say which symbol that is.  This module finds the signature from
// the input's own section header table (read with byte-order-safe field
// readers), keeps that symbol through the filtering, and hands it to the
// output group in the place where the library keeps a section's group
// information: the same slot that holds a member section's group name,
// which the library does report.  The slot is located by looking for that
// name pointer, and nothing is written unless it is found unambiguously.
// The library also writes the group's list of member sections itself, from
// the sections actually copied, and shrinks a group when members are
// dropped (debugging sections of -g3 macro groups, -R); a group left with
// no member at all is taken out of the output here.

#include "copy/elfgroups.h"

#include "copy/services.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

uint64_t elf_field(const unsigned char *p, int width, bool big_endian) {
  uint64_t value = 0;
  for (int i = 0; i < width; i++) {
    int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    value |= uint64_t(p[i]) << shift;
  }
  return value;
}

bool read_file_bytes(bfd *abfd, uint64_t offset, size_t size, std::vector<unsigned char> &out) {
  out.resize(size);
  return bfd_seek(abfd, offset, SEEK_SET) == 0 && bfd_bread(out.data(), size, abfd) == size;
}

bool read_elf_table(bfd *abfd, bool program_headers, elf_table &table) {
  std::vector<unsigned char> ident;
  if (!read_file_bytes(abfd, 0, 64, ident) || memcmp(ident.data(), "\177ELF", 4) != 0)
    return false;
  bool wide = table.wide = ident[4] == 2;
  bool big = table.big_endian = ident[5] == 2;
  // Where the file header keeps each table's offset, entry size and count.
  size_t offset_at = program_headers ? (wide ? 0x20 : 0x1c) : (wide ? 0x28 : 0x20);
  size_t entry_at = program_headers ? (wide ? 0x36 : 0x2a) : (wide ? 0x3a : 0x2e);
  unsigned smallest = program_headers ? (wide ? 56 : 32) : (wide ? 64 : 40);
  uint64_t offset = elf_field(&ident[offset_at], wide ? 8 : 4, big);
  table.entry_size = elf_field(&ident[entry_at], 2, big);
  table.count = elf_field(&ident[entry_at + 2], 2, big);
  if (table.entry_size < smallest || table.count == 0) return false;
  return read_file_bytes(abfd, offset, size_t(table.entry_size) * table.count, table.raw);
}

namespace {

// Signatures of the groups of the object being copied.
std::vector<asymbol *> signatures;
// The same symbols, to tell a signature at once in objects of many groups.
std::unordered_set<const asymbol *> signature_set;

const uint32_t elf_section_group = 17;  // SHT_GROUP
const uint32_t elf_section_symtab = 2;  // SHT_SYMTAB

// The fields of one section header that groups need.
struct section_header {
  uint32_t type;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint32_t info;
};

uint64_t read_field(const unsigned char *p, int width, bool big_endian) {
  return elf_field(p, width, big_endian);
}

// The section header table of an ELF object; false when it cannot be read.
bool read_section_headers(bfd *abfd, std::vector<section_header> &headers) {
  elf_table t;
  if (!read_elf_table(abfd, false, t)) return false;
  bool wide = t.wide, big = t.big_endian;
  unsigned count = t.count, entry = t.entry_size;
  const std::vector<unsigned char> &raw = t.raw;
  headers.clear();
  for (unsigned i = 0; i < count; i++) {
    const unsigned char *p = &raw[size_t(i) * entry];
    section_header h;
    h.type = read_field(p + 4, 4, big);
    h.offset = read_field(p + (wide ? 0x18 : 0x10), wide ? 8 : 4, big);
    h.size = read_field(p + (wide ? 0x20 : 0x14), wide ? 8 : 4, big);
    h.link = read_field(p + (wide ? 0x28 : 0x18), 4, big);
    h.info = read_field(p + (wide ? 0x2c : 0x1c), 4, big);
    headers.push_back(h);
  }
  return true;
}

// Offset of the group slot in the library's per-section data, found from
// the member sections whose group name the library reports: the first
// word holding that very name pointer, the same for every member; -1 when
// it cannot be told.  The search stops at the first match, so it does not
// read past the slot.
long group_slot_offset(bfd *abfd) {
  const size_t searched = 256;  // the slot lies well inside the record
  long found = -1;
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_GROUP) != 0 || s->used_by_bfd == nullptr) continue;
    const char *name = bfd_group_name(abfd, s);
    if (name == nullptr) continue;
    const unsigned char *data = static_cast<const unsigned char *>(s->used_by_bfd);
    long here = -1;
    for (size_t at = 0; here < 0 && at + sizeof(void *) <= searched; at += sizeof(void *)) {
      const char *word;
      memcpy(&word, data + at, sizeof word);
      if (word == name) here = long(at);
    }
    if (here < 0 || (found >= 0 && found != here)) return -1;
    found = here;
  }
  return found;
}

}  // namespace

void drop_emptied_groups(bfd *input, bfd *output) {
  if (bfd_get_flavour(input) != bfd_target_elf_flavour ||
      bfd_get_flavour(output) != bfd_target_elf_flavour)
    return;
  for (asection *s = input->sections; s != nullptr; s = s->next) {
    asection *group = s->output_section;
    if ((s->flags & SEC_GROUP) == 0 || group == nullptr) continue;
    // A group holds a flag word and one word per member; the library
    // leaves an output group that lost every member with no size.
    if (bfd_section_size(s) == 0 || bfd_section_size(group) != 0) continue;
    bfd_section_list_remove(output, group);
    output->section_count--;
    s->output_section = nullptr;
  }
}

bool keep_group_signatures(bfd *input, asymbol **symbols, long count) {
  signatures.clear();
  signature_set.clear();
  if (bfd_get_flavour(input) != bfd_target_elf_flavour) return true;
  bool has_groups = false;
  for (asection *s = input->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_GROUP) != 0 && s->output_section != nullptr) has_groups = true;
  if (!has_groups) return true;

  std::vector<section_header> headers;
  long slot = group_slot_offset(input);
  if (!read_section_headers(input, headers) || slot < 0) {
    fprintf(stderr, "%s: %s: cannot copy the section groups of this object\n", program_name,
            bfd_get_filename(input));
    return false;
  }
  // The group headers by file offset, each offset's in table order.
  std::vector<std::pair<uint64_t, size_t>> groups_at;
  for (size_t i = 0; i < headers.size(); i++)
    if (headers[i].type == elf_section_group) groups_at.emplace_back(headers[i].offset, i);
  std::sort(groups_at.begin(), groups_at.end());
  for (asection *s = input->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_GROUP) == 0 || s->output_section == nullptr) continue;
    asymbol *signature = nullptr;
    auto first = std::lower_bound(groups_at.begin(), groups_at.end(),
                                  std::make_pair(uint64_t(s->filepos), size_t(0)));
    for (auto at = first; at != groups_at.end() && at->first == uint64_t(s->filepos); ++at) {
      const section_header &h = headers[at->second];
      if (h.link < headers.size() && headers[h.link].type == elf_section_symtab &&
          h.info > 0 && long(h.info) <= count)
        signature = symbols[h.info - 1];
    }
    if (signature == nullptr || s->output_section->used_by_bfd == nullptr) {
      fprintf(stderr, "%s: %s: section group without a signature symbol\n", program_name,
              bfd_get_filename(input));
      return false;
    }
    signature->flags |= BSF_KEEP;
    signatures.push_back(signature);
    signature_set.insert(signature);
    unsigned char *data = static_cast<unsigned char *>(s->output_section->used_by_bfd);
    memcpy(data + slot, &signature, sizeof signature);
  }
  return true;
}

bool is_group_signature(const asymbol *symbol) { return signature_set.count(symbol) != 0; }

bool group_signatures_kept(bfd *output, asymbol **table, long count) {
  if (signatures.empty()) return true;
  std::unordered_set<const asymbol *> kept(table, table + std::max(count, 0L));
  for (asymbol *signature : signatures) {
    if (kept.count(signature) == 0) {
      fprintf(stderr, "%s: %s: section group signature `%s' is not kept\n", program_name,
              bfd_get_filename(output), bfd_asymbol_name(signature));
      return false;
    }
  }
  return true;
}

bool groups_allow_no_symbols(bfd *input, bfd *output) {
  signatures.clear();
  signature_set.clear();
  if (bfd_get_flavour(input) != bfd_target_elf_flavour) return true;
  for (asection *s = input->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_GROUP) != 0 && s->output_section != nullptr) {
      fprintf(stderr, "%s: %s: section groups cannot be written without a symbol table\n",
              program_name, bfd_get_filename(output));
      return false;
    }
  }
  return true;
}

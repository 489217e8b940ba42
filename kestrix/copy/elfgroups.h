// Section groups of relocatable ELF objects across a copy.
#pragma once

#include <bfd.h>

#include <cstdint>
#include <vector>

// Byte-order-safe reading of the input's own headers: an unsigned field of
// `width` bytes, and `size` bytes of the file at `offset` (false when the
// file is shorter).
uint64_t elf_field(const unsigned char *p, int width, bool big_endian);
bool read_file_bytes(bfd *abfd, uint64_t offset, size_t size, std::vector<unsigned char> &out);

// The program header table (or the section header table) of an ELF file,
// as raw entries.
struct elf_table {
  bool wide;                       // 64-bit file
  bool big_endian;                 // byte order
  unsigned entry_size;             // bytes per entry
  unsigned count;                  // entries
  std::vector<unsigned char> raw;  // the entries
};
bool read_elf_table(bfd *abfd, bool program_headers, elf_table &table);

// After the library has matched the output groups to the copied sections
// (the private header copy): removes from the output every group section
// none of whose member sections is copied, so that no empty group is
// written.  The input group then has no output section.
void drop_emptied_groups(bfd *input, bfd *output);

// For every section group of an ELF input that is copied, marks its
// signature symbol to be kept and tells the output group which symbol it
// is, so that the library can write the group.  Returns false with a
// message when a group cannot be described to the library.
bool keep_group_signatures(bfd *input, asymbol **symbols, long count);

// True when the symbol is the signature of a copied group of the object
// (after keep_group_signatures).
bool is_group_signature(const asymbol *symbol);

// After filtering: true when every signature found by keep_group_signatures
// is still in the output table; otherwise reports the first one missing.
bool group_signatures_kept(bfd *output, asymbol **table, long count);

// With no symbol table at all: false (after a message) when the input has
// section groups to copy, which cannot be written without their symbols.
bool groups_allow_no_symbols(bfd *input, bfd *output);

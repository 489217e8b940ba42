// Debugging conversion during a copy.  The copy engine calls the two
// operations below at fixed points of each object copy: after it has read
// the input's symbols, and after symbol filtering, before it gives the
// output its symbol table.  This module picks the writer for the output's
// object flavour and, for stabs, makes the ".stab" and ".stabstr" sections
// and stores their bytes at once (before any copied section's contents, and
// after every copied and added section exists).

#include "copy/convert.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "copy/pe.h"
#include "copy/services.h"
#include "debuginfo/rddbg.h"
#include "debuginfo/wrieee.h"
#include "debuginfo/wrstabs.h"

// Flags of the two stabs sections: contents, read-only, debugging.
constexpr flagword STAB_SECTION_FLAGS =
    SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING;

bfd *converted_input = nullptr;

debug_store *read_converted_debugging(bfd *input, asymbol **symbols,
                                      long count, bool *unreadable) {
  converted_input = input;
  return read_debugging_info(input, symbols, count, unreadable);
}

// The library's IEEE-695 target is known by its name: libraries that have
// it give it a flavour of its own, which not every library declares.
static bool output_is_ieee(bfd *output) {
  return strcmp(bfd_get_target(output), "ieee") == 0;
}

static bool section_failed(bfd *output, const char *what) {
  fprintf(stderr, "%s: %s: %s: %s\n", program_name, bfd_get_filename(output),
          what, bfd_errmsg(bfd_get_error()));
  return false;
}

// A new section of the output with the given size and alignment power.
static asection *make_stab_section(bfd *output, const char *name,
                                   bfd_size_type size, unsigned int power) {
  asection *section = bfd_make_section_with_flags(output, name,
                                                  STAB_SECTION_FLAGS);
  if (section == nullptr || !bfd_set_section_size(section, size) ||
      !bfd_set_section_alignment(section, power) ||
      !bfd_set_section_flags(section, STAB_SECTION_FLAGS))
    return nullptr;
  place_after_image(output, section);
  return section;
}

// The input section of an index, or null.
static asection *input_section(int index) {
  if (converted_input == nullptr) return nullptr;
  for (asection *s = converted_input->sections; s != nullptr; s = s->next)
    if ((int)s->index == index) return s;
  return nullptr;
}

// True for the symbol COFF keeps for section FROM in its table: a local
// symbol with the section's name at its start.  The library does not mark
// these as section symbols when it reads them.
static bool is_coff_section_symbol(const asymbol *sym, const asection *from) {
  return sym->section == from && sym->value == 0 &&
         (sym->flags & BSF_LOCAL) != 0 && sym->name != nullptr &&
         strcmp(sym->name, from->name) == 0;
}

// The slot a ".stab" relocation against FROM's output section names.  ELF
// names the output section's own symbol.  COFF writes every symbol at its
// section's output section, which an output section lacks, and its table
// already holds the section symbols copied from the input: the relocation
// names the copy of FROM's, as the input's own relocations do, in a slot of
// the output's (the table itself is replaced once symbols are added).
// Without such a copy the output section's symbol stands at itself.
// FOUND keeps the slots already chosen, one per input section.
static asymbol **relocation_symbol(
    bfd *output, asection *from,
    std::unordered_map<asection *, asymbol **> *found) {
  asection *out = from->output_section;
  if (bfd_get_flavour(output) != bfd_target_coff_flavour)
    return out->symbol_ptr_ptr;
  if (auto known = found->find(from); known != found->end())
    return known->second;
  asymbol **table = bfd_get_outsymbols(output);
  for (unsigned int i = 0; i < bfd_get_symcount(output); ++i) {
    asymbol *sym = table[i];
    if (!is_coff_section_symbol(sym, from)) continue;
    auto **slot = static_cast<asymbol **>(bfd_alloc(output, sizeof(asymbol *)));
    if (slot == nullptr) return nullptr;
    *slot = sym;
    return (*found)[from] = slot;
  }
  if (out->output_section == nullptr) {
    out->output_section = out;
    out->output_offset = 0;
  }
  return out->symbol_ptr_ptr;
}

// Relocations of the new ".stab" section against the output sections that
// the input sections went to; their offsets are already in BYTES.  A value
// whose section was not copied is left as it is, without a relocation.
static bool set_stab_relocations(bfd *output, asection *stab,
                                 stab_bytes &bytes,
                                 const std::vector<stab_relocation> &wanted,
                                 std::vector<asymbol *> *needed) {
  if (wanted.empty()) return true;
  reloc_howto_type *howto = bfd_reloc_type_lookup(output, BFD_RELOC_32);
  if (howto == nullptr) return false;
  auto *relocs = static_cast<arelent *>(
      bfd_zalloc(output, wanted.size() * sizeof(arelent)));
  auto **list = static_cast<arelent **>(
      bfd_zalloc(output, (wanted.size() + 1) * sizeof(arelent *)));
  if (relocs == nullptr || list == nullptr) return false;
  unsigned int count = 0;
  std::unordered_map<asection *, asymbol **> found;
  for (const stab_relocation &w : wanted) {
    asection *from = input_section(w.section_index);
    if (from == nullptr || from->output_section == nullptr ||
        bfd_is_abs_section(from->output_section))
      continue;
    asymbol **target = relocation_symbol(output, from, &found);
    if (target == nullptr) return false;
    bfd_vma offset = bfd_get_32(output, &bytes[w.offset]) + from->output_offset;
    bfd_put_32(output, offset & 0xffffffff, &bytes[w.offset]);
    arelent *r = &relocs[count];
    r->sym_ptr_ptr = target;
    r->address = w.offset;
    r->addend = howto->partial_inplace ? 0 : offset;
    r->howto = howto;
    list[count++] = r;
  }
  if (count == 0) return true;
  // The section symbols the relocations name must be in the symbol table;
  // those missing are added to NEEDED in the order the relocations name
  // them.
  asymbol **table = bfd_get_outsymbols(output);
  std::unordered_set<asymbol *> present(needed->begin(), needed->end());
  for (unsigned int i = 0; i < bfd_get_symcount(output); ++i)
    present.insert(table[i]);
  for (unsigned int i = 0; i < count; ++i) {
    asymbol *sym = *list[i]->sym_ptr_ptr;
    // The library writes only the section symbols that are marked used.
    sym->flags |= BSF_SECTION_SYM_USED;
    if (present.insert(sym).second) needed->push_back(sym);
  }
  if (!bfd_set_section_flags(stab, STAB_SECTION_FLAGS | SEC_RELOC))
    return false;
  bfd_set_reloc(output, stab, list, count);
  return true;
}

static bool write_stabs_sections(bfd *output, debug_store *store,
                                 std::vector<asymbol *> *needed) {
  stab_bytes symbols, strings;
  std::vector<stab_relocation> relocations;
  bool written = write_stabs_in_sections_debugging_info(
      output, store, &symbols, &strings, &relocations);
  // The bytes hold all the store had to say: its records go before the
  // library lays the output out and writes it.
  debug_free_all();
  if (!written) return false;
  asection *stab = make_stab_section(output, ".stab", symbols.size(), 2);
  asection *stabstr =
      stab ? make_stab_section(output, ".stabstr", strings.size(), 0) : nullptr;
  if (stabstr == nullptr ||
      !set_stab_relocations(output, stab, symbols, relocations, needed))
    return section_failed(output, "can't create debugging section");
  if (!bfd_set_section_contents(output, stab, symbols.data(), 0,
                                symbols.size()) ||
      !bfd_set_section_contents(output, stabstr, strings.data(), 0,
                                strings.size()))
    return section_failed(output, "can't set debugging section contents");
  return true;
}

bool write_converted_debugging(bfd *output, debug_store *store,
                               std::vector<asymbol *> *needed_symbols) {
  std::vector<asymbol *> ignored;
  if (needed_symbols == nullptr) needed_symbols = &ignored;
  if (output_is_ieee(output)) {
    bool written = write_ieee_debugging_info(output, store);
    debug_free_all();
    return written;
  }
  switch (bfd_get_flavour(output)) {
    case bfd_target_coff_flavour:
    case bfd_target_elf_flavour:
      return write_stabs_sections(output, store, needed_symbols);
    default:
      debug_free_all();
      fprintf(stderr, "%s: %s: don't know how to write debugging information for %s\n",
              program_name, bfd_get_filename(output), bfd_get_target(output));
      return false;
  }
}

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
#include <vector>

#include "copy/pe.h"
#include "copy/services.h"
#include "debuginfo/rddbg.h"
#include "debuginfo/wrieee.h"
#include "debuginfo/wrstabs.h"

// Flags of the two stabs sections: contents, read-only, debugging.
constexpr flagword STAB_SECTION_FLAGS =
    SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING;

debug_store *read_converted_debugging(bfd *input, asymbol **symbols,
                                      long count) {
  return read_debugging_info(input, symbols, count);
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

static bool write_stabs_sections(bfd *output, debug_store *store) {
  std::vector<bfd_byte> symbols, strings;
  if (!write_stabs_in_sections_debugging_info(output, store, &symbols,
                                              &strings))
    return false;
  asection *stab = make_stab_section(output, ".stab", symbols.size(), 2);
  asection *stabstr =
      stab ? make_stab_section(output, ".stabstr", strings.size(), 0) : nullptr;
  if (stabstr == nullptr)
    return section_failed(output, "can't create debugging section");
  if (!bfd_set_section_contents(output, stab, symbols.data(), 0,
                                symbols.size()) ||
      !bfd_set_section_contents(output, stabstr, strings.data(), 0,
                                strings.size()))
    return section_failed(output, "can't set debugging section contents");
  return true;
}

bool write_converted_debugging(bfd *output, debug_store *store) {
  if (output_is_ieee(output)) return write_ieee_debugging_info(output, store);
  switch (bfd_get_flavour(output)) {
    case bfd_target_coff_flavour:
    case bfd_target_elf_flavour:
      return write_stabs_sections(output, store);
    default:
      fprintf(stderr, "%s: %s: don't know how to write debugging information for %s\n",
              program_name, bfd_get_filename(output), bfd_get_target(output));
      return false;
  }
}

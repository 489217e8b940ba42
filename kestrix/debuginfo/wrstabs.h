// The stabs writer: a debug_store written as the contents of a ".stab"
// section (12-byte entries) and a ".stabstr" section (strings).
#ifndef KESTRIX_DEBUGINFO_WRSTABS_H
#define KESTRIX_DEBUGINFO_WRSTABS_H

#include <bfd.h>

#include <vector>

#include "debuginfo/debug.h"

// A relocation the new ".stab" section needs: the entry value at OFFSET
// holds an offset within the input section of index SECTION_INDEX (values
// read from a relocatable object through its relocations).
struct stab_relocation {
  size_t offset;      // byte offset of the value within ".stab"
  int section_index;  // index of the input section the value lies in
};

// Walks the store and builds the bytes of the two sections in memory; the
// output object gives the byte order and the name of the one compilation
// unit.  True on success; false after a message on standard error (the
// vectors then hold whatever had been built).  RELOCATIONS, when given,
// receives the relocations that section addresses in the store need.
bool write_stabs_in_sections_debugging_info(
    bfd *output, debug_store *store, std::vector<bfd_byte> *symbols,
    std::vector<bfd_byte> *strings,
    std::vector<stab_relocation> *relocations = nullptr);

#endif

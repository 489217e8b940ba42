// The stabs writer: a debug_store written as the contents of a ".stab"
// section (12-byte entries) and a ".stabstr" section (strings).
#ifndef KESTRIX_DEBUGINFO_WRSTABS_H
#define KESTRIX_DEBUGINFO_WRSTABS_H

#include <bfd.h>

#include <vector>

#include "debuginfo/debug.h"

// Walks the store and builds the bytes of the two sections in memory; the
// output object gives the byte order and the name of the one compilation
// unit.  True on success; false after a message on standard error (the
// vectors then hold whatever had been built).
bool write_stabs_in_sections_debugging_info(bfd *output, debug_store *store,
                                            std::vector<bfd_byte> *symbols,
                                            std::vector<bfd_byte> *strings);

#endif

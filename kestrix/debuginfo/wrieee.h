// The IEEE-695 debugging writer: a debug_store written as the records of a
// ".debug" section.
#ifndef KESTRIX_DEBUGINFO_WRIEEE_H
#define KESTRIX_DEBUGINFO_WRIEEE_H

#include <bfd.h>

#include <string>
#include <vector>

#include "debuginfo/debug.h"

// Writes the store as IEEE-695 records into a new section ".debug" of the
// output (none when there is nothing to write).  True on success; false
// after a message on standard error.
bool write_ieee_debugging_info(bfd *output, debug_store *store);

// The same records without touching the output: the section's bytes go to
// *bytes (left empty when there is nothing to write).  The output supplies
// its file name, its sections and its architecture.
bool ieee_debugging_bytes(bfd *output, debug_store *store,
                          std::vector<unsigned char> *bytes);

// A register number of the store as the output's architecture numbers it.
unsigned long ieee_register_number(enum bfd_architecture arch,
                                   unsigned long reg);

// The module name of a file name: no directory part, no last extension.
std::string ieee_module_name(const char *filename);

#endif

// The conversion of debugging information during a copy: the input's
// debugging information is read into a debug_store and written back in the
// form the output's object flavour can carry.
#ifndef KESTRIX_COPY_CONVERT_H
#define KESTRIX_COPY_CONVERT_H

#include <bfd.h>

#include <vector>

#include "debuginfo/debug.h"

// The input whose debugging information was read last: the stabs writer's
// section addresses name its sections.
extern bfd *converted_input;

// The input's debugging information, read with its symbol table as the
// engine read it; null when none was recognised or reading failed (the
// messages have been printed).  *UNREADABLE is set when the input has
// debugging information that could not be read: the object must then not
// be reported as converted.
debug_store *read_converted_debugging(bfd *input, asymbol **symbols,
                                      long count, bool *unreadable = nullptr);

// Writes the store into the output: stabs sections for COFF and ELF, a
// ".debug" section for IEEE-695.  False after a message.  NEEDED_SYMBOLS
// (when given) receives the symbols that the new sections' relocations
// name and that the output's symbol table does not hold yet: the caller
// adds them to the table it gives the output.  The store's records are
// released on the way (every store's: they share one arena), whether the
// write succeeds or not; none of them may be used after.
bool write_converted_debugging(bfd *output, debug_store *store,
                               std::vector<asymbol *> *needed_symbols = nullptr);

#endif

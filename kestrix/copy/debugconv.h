// The join between a copy and the rewriting of debugging information
// (--debugging): the two calls the engine makes at fixed points of each
// object copy.
#pragma once

#include <bfd.h>

struct debug_store;

// The input's debugging information read for rewriting, or null when none
// was found (the object is then copied without debugging information).
debug_store *read_converted_debugging(bfd *input, asymbol **symbols, long count);

// Writes the store back into the output in the output's own form; false
// after a message.  Called only with a non-null store.
bool write_converted_debugging(bfd *output, debug_store *store);

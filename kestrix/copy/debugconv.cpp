// Call points for rewriting debugging information during a copy.  The
// conversion itself is not connected yet: reading finds nothing, so a copy
// with --debugging drops the input's debugging sections and symbols (as it
// does for any input without recognised debugging information) and writes
// none.  Connecting the readers and writers means filling in these two
// bodies; the engine already calls them in the right places.

#include "copy/debugconv.h"

debug_store *read_converted_debugging(bfd *input, asymbol **symbols, long count) {
  (void)input;
  (void)symbols;
  (void)count;
  return nullptr;
}

bool write_converted_debugging(bfd *output, debug_store *store) {
  (void)output;
  (void)store;
  return true;
}

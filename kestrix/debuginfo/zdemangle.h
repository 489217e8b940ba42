// The argument-type decoder of "_Z" (vendor ABI) member-function names.
#ifndef KESTRIX_DEBUGINFO_ZDEMANGLE_H
#define KESTRIX_DEBUGINFO_ZDEMANGLE_H

#include "debuginfo/debug.h"

struct stab_reader_state;

// Decodes the argument types of a "_Z" physical name; returns the
// null-terminated array (in the store's arena) and sets *varargs, or
// prints "bad mangled name" and returns null.
debug_type **demangle_z_argument_types(debug_store *store,
                                       stab_reader_state *reader,
                                       const char *physname, bool *varargs);

#endif

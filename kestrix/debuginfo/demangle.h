// The argument-type demangler of member-function physical names, and the
// operator-name table used to build such names.
#ifndef KESTRIX_DEBUGINFO_DEMANGLE_H
#define KESTRIX_DEBUGINFO_DEMANGLE_H

#include "debuginfo/debug.h"

struct stab_reader_state;

// Decodes the argument types of a mangled physical name; returns the
// null-terminated array (in the store's arena) and sets *varargs, or
// prints a message and returns null.
debug_type **demangle_argument_types(debug_store *store,
                                     stab_reader_state *reader,
                                     const char *physname, bool *varargs);

// The mangled code of an operator's text ("+" gives "pl"), or null when the
// operator has none.
const char *mangle_operator_name(const char *text);

#endif

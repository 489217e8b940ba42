// The stabs type grammar, and the number and type-slot helpers that the
// stab handling and the type grammar share.
#ifndef KESTRIX_DEBUGINFO_STABTYPES_H
#define KESTRIX_DEBUGINFO_STABTYPES_H

#include "debuginfo/stabs.h"

// Largest type index a type file may hold; beyond it the number is
// rejected, so a hostile number cannot make the tables grow without end.
constexpr int STAB_MAX_TYPE_INDEX = 1 << 20;
// Longest file name that N_SO stabs may build by continuation.
constexpr size_t STAB_MAX_FILE_NAME = 4096;
// Deepest nesting of type definitions within one stab string.
constexpr int STAB_MAX_TYPE_DEPTH = 500;

// "Bad stab: TEXT"; always false.
bool bad_stab(const char *text);
// "Warning: WHAT: TEXT".
void warn_stab(const char *text, const char *what);

// A number in C notation (0x hex, 0 octal, decimal, leading minus); on
// overflow the result is 0 and *overflow is set, or, without a flag, the
// "numeric overflow" warning is printed.
bfd_vma read_stab_number(const char **pp, bool *overflow);
// A signed decimal number (saturating).
long long read_signed_decimal(const char **pp);

// A type number, N or (F,I); false after "Bad stab".
bool read_type_number(const char **pp, int typenums[2]);
// The slot of a type number, creating blocks as needed; null after a
// message when the number is out of range.
debug_type **find_type_slot(stab_reader_state *state, const int typenums[2]);
// The type a number reads as: a builtin, the slot's type, or a forward
// reference to the slot.
debug_type *find_stab_type(debug_store *store, stab_reader_state *state,
                           const int typenums[2]);

// The cell through which the uses of an alias number N resolve, or null.
debug_type **find_alias_cell(stab_reader_state *state, const int typenums[2]);

// Reads one type at *pp.  TYPENAME is the name of a "t"/"T" stab or null;
// SLOTP (when given) receives the slot of the type number being defined.
debug_type *read_stab_type(debug_store *store, stab_reader_state *state,
                           const char *type_name, const char **pp,
                           debug_type ***slotp);

#endif

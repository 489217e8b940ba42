// Internal state of the IEEE-695 debugging reader, shared by the record
// walk (ieee.cpp), the type records (ieee_types.cpp) and the C++ records
// (ieee_cxx.cpp).  Nothing outside those three files includes this header.
#ifndef KESTRIX_DEBUGINFO_IEEE_INTERNAL_H
#define KESTRIX_DEBUGINFO_IEEE_INTERNAL_H

#include <bfd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "debuginfo/debug.h"

// Record codes as they are read.
enum {
  IEEE_READ_NN = 0xF0,           // name
  IEEE_READ_ATN = 0xF1,          // attribute
  IEEE_READ_TY = 0xF2,           // type
  IEEE_READ_BB = 0xF8,           // block begin
  IEEE_READ_BE = 0xF9,           // block end
  IEEE_READ_ASN = 0xE2,          // value
  IEEE_READ_NAME_PREFIX = 0xCE,  // the byte before a name index
};

// Limits of the reader.
constexpr int IEEE_MAX_BLOCKS = 16;            // depth of the block stack
constexpr int IEEE_BUILTIN_CACHE = 60;         // builtin indexes kept made
constexpr int IEEE_EXPRESSION_STACK = 10;      // values of one expression
constexpr unsigned IEEE_FIRST_TYPE = 256;      // first defined type index
constexpr unsigned IEEE_FIRST_NAME = 32;       // first variable name index
constexpr size_t IEEE_INDEX_ALLOWANCE = 1024;  // indexes beyond the byte count

// Block kinds of the stack; an unnamed kind-6 block is a nested block.
constexpr int IEEE_NESTED_BLOCK = 0x100;

// Kinds of variable-table entries.
enum {
  IEEE_VAR_UNKNOWN = 0,
  IEEE_VAR_EXTERNAL = 1,
  IEEE_VAR_GLOBAL = 2,
  IEEE_VAR_STATIC = 3,
  IEEE_VAR_LOCAL = 4,
  IEEE_VAR_FUNCTION = 5,
};

// One open block.
struct reader_block {
  int kind;                  // BB kind, or IEEE_NESTED_BLOCK
  const char *filename;      // kind 5: the name given to debug_start_source
  long function_type_index;  // kinds 4, 6: defined type index - 256, or -1
  bool skip;                 // the dummy block of the C++ records
};

// One variable-table entry, by name index - 32.
struct reader_variable {
  const char *name;             // into the data; null until named
  size_t name_length;           // length of name
  debug_type *type;             // the type the last TY or ATN gave
  debug_type **reference_slot;  // a pointer type an 'R' record may change
  int kind;                     // IEEE_VAR_*
};

// One type-table entry, by type index - 256.
struct reader_type {
  debug_type *type;             // null until defined or referred to
  debug_type **slot;            // cell behind an early reference
  debug_type **argument_slots;  // 'x': one cell per argument, or null
  size_t argument_count;        // number of argument_slots
  unsigned long bit_size;       // 'g': the bit size, else 0
};

// A named structure, union or bit-field record.
struct reader_tag {
  const char *name;           // a copy of the name
  debug_type *type;           // the TAGGED type given out
  debug_type **slot;          // the structure, later the class
  debug_type **field_slots;   // per field of slot_fields, or null
  size_t field_count;         // number of field_slots
  debug_field **slot_fields;  // the fields the cells were made for
};

// The state of one call of read_ieee_debugging_info.
struct ieee_read_state {
  // Input
  debug_store *store;        // the store being built
  bfd *input;                // the input object
  const bfd_byte *data;      // first byte of the section
  const bfd_byte *data_end;  // one past its last byte
  size_t index_limit;        // table entries allowed for this input
  // Blocks and tables
  reader_block blocks[IEEE_MAX_BLOCKS];           // the block stack
  int block_count;                                // entries in use
  std::vector<reader_variable> variables;         // by name index - 32
  std::vector<reader_variable> global_variables;  // copy at a kind-2 end
  std::vector<reader_type> types;                 // by type index - 256
  debug_type *builtin_cache[IEEE_BUILTIN_CACHE];  // builtins 0 to 59
  std::vector<reader_tag> tags;                   // oldest first
};

// Small helpers of the reader.
inline char *copy_name(const char *name, size_t length) {
  return debug_savestring(name, length);
}

inline bool same_name(const char *a, size_t a_length, const char *b,
                      size_t b_length) {
  return a_length == b_length && memcmp(a, b, a_length) == 0;
}

inline bool same_name(const char *a, size_t a_length, const char *b) {
  return b != nullptr && same_name(a, a_length, b, strlen(b));
}

// A null-terminated array in the store's memory.
template <typename T>
inline T **store_array(const std::vector<T *> &items) {
  T **array = (T **)debug_alloc((items.size() + 1) * sizeof(T *));
  for (size_t i = 0; i < items.size(); i++) array[i] = items[i];
  return array;
}

inline debug_type **new_cell(debug_type *type) {
  debug_type **cell = (debug_type **)debug_alloc(sizeof(debug_type *));
  *cell = type;
  return cell;
}

// Messages: with a position "FILE: 0xOFFSET: MESSAGE (0xBYTE)", without
// one "FILE: MESSAGE".
void report_ieee_error(ieee_read_state *state, const bfd_byte *pos,
                       const char *message);

// Primitives; each advances *pp past what it read.
bool read_number(ieee_read_state *state, const bfd_byte **pp, bfd_vma *value);
bool read_optional_number(ieee_read_state *state, const bfd_byte **pp,
                          bfd_vma *value, bool *present);
bool read_id(ieee_read_state *state, const bfd_byte **pp, const char **name,
             size_t *length);
bool read_optional_id(ieee_read_state *state, const bfd_byte **pp,
                      const char **name, size_t *length, bool *present);
bool read_expression(ieee_read_state *state, const bfd_byte **pp,
                     bfd_vma *value);
bool require_asn(ieee_read_state *state, const bfd_byte **pp, bfd_vma *value);
bool require_atn65(ieee_read_state *state, const bfd_byte **pp,
                   const char **name, size_t *length);
// A 32-bit value of the records as a signed quantity.
bfd_signed_vma ieee_signed_value(bfd_vma value);

// Tables.
bool grow_variable_table(ieee_read_state *state, const bfd_byte *pos,
                         bfd_vma index);
bool ensure_type_slot(ieee_read_state *state, const bfd_byte *pos, size_t n,
                      bool placeholder);

// Types (ieee_types.cpp).
debug_type *ieee_builtin_type(ieee_read_state *state, const bfd_byte *pos,
                              unsigned int index);
bool read_type_index(ieee_read_state *state, const bfd_byte **pp,
                     debug_type **type);
bool read_ty(ieee_read_state *state, const bfd_byte **pp);

// C++ descriptions (ieee_cxx.cpp), after the misc header of attribute 62
// with kind 80: COUNT records.
bool read_cxx_misc(ieee_read_state *state, const bfd_byte **pp, bfd_vma count);

#endif

// Internal state of the stabs writer, shared by the writer proper
// (wrstabs.cpp) and its type callbacks (wrstabs_types.cpp).  Nothing
// outside those two files includes this header.
#ifndef KESTRIX_DEBUGINFO_WRSTABS_INTERNAL_H
#define KESTRIX_DEBUGINFO_WRSTABS_INTERNAL_H

#include <bfd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "debuginfo/debug.h"
#include "debuginfo/stabs.h"
#include "debuginfo/wrstabs.h"

// Initial room of the two byte blocks.
constexpr size_t STAB_INITIAL_BYTES = 500;
// Initial length of the caches indexed by type number or class id.
constexpr size_t STAB_INITIAL_CACHE = 10;
// "Not set" for the entry positions and the pending values.
constexpr size_t STAB_NO_OFFSET = (size_t)-1;
constexpr bfd_vma STAB_NO_VALUE = (bfd_vma)-1;
// Most sections a section address (see STAB_SECTION_SHIFT) may name.
constexpr bfd_vma STAB_MAX_SECTIONS = 1 << 20;

// The strings of string_bytes by text: an open hash table of their
// offsets, at most half full, that reads the texts from string_bytes
// itself.  0 marks a free slot (offset 0 is the table's leading NUL, which
// no lookup gives out).
struct stab_string_index {
  std::vector<uint32_t> slots;  // offsets by hash, a power of two of them
  size_t used = 0;              // slots in use
};

// A name and the type number it stands for.
struct stab_number_entry {
  bfd_hash_entry root;  // the name
  long index;           // type number (a builtin number is negative)
  unsigned int size;    // size of the type in bytes
  bool known;           // index has been given
  bool reserved;        // referred to before its definition was written
};

// One type on the writer's stack.
struct stab_type_entry {
  std::string text;                      // the type's stabs text
  long index = 0;                        // its number, 0 for none
  unsigned int size = 0;                 // size in bytes
  bool definition = false;               // text holds an unwritten "N="
  bool xref = false;                     // text is a bare cross reference
  bool named = false;                    // a typedef's number
  std::string fields;                    // structure being built: fields
  std::vector<std::string> baseclasses;  // base class texts
  std::string methods;                   // member functions
  std::string vtable;                    // virtual-table part
};

// A class id's number.
struct stab_struct_slot {
  long index;             // type number, 0 = not yet given
  const char *tag;        // its tag, or null
  debug_type_kind kind;   // DEBUG_KIND_ILLEGAL once defined
  unsigned int size;      // size recorded at the definition
};

// State of one call of write_stabs_in_sections_debugging_info.
// A tag whose stab waits for the next one: a typedef of the tag's own name
// that follows joins it in one "NAME:Tt" stab, as g++ writes a class.
struct stab_pending_tag {
  bool active = false;
  std::string name;
  std::string type;      // the tag's type text
  long index = 0;        // its number
  bool xref = false;     // never defined: a bare cross reference
};

struct stab_write_state {
  // Output
  bfd *output = nullptr;                 // byte order and file name
  debug_store *store = nullptr;          // the store being written
  stab_bytes symbol_bytes;               // ".stab" contents
  stab_bytes string_bytes;               // ".stabstr" contents
  // Names
  stab_string_index string_index;        // string -> offset
  bfd_hash_table typedef_index;          // typedef name -> number, size
  bfd_hash_table enum_tags;              // enumeration tag -> number
  int tables_made = 0;                   // how many tables to free
  // Types
  std::vector<stab_type_entry> type_stack;  // top is back()
  long type_counter = 1;                 // next type number
  long void_index = 0;                   // cached void
  long signed_ints[16] = {};             // cached signed INT by size - 1
  long unsigned_ints[16] = {};           // cached unsigned INT by size - 1
  long floats[16] = {};                  // cached FLOAT by size - 1
  std::vector<long> pointer_types;       // by target number
  std::vector<long> function_types;      // by return type number
  std::vector<long> reference_types;     // by target number
  std::vector<stab_struct_slot> struct_table;  // by class id
  // Position
  size_t so_offset = STAB_NO_OFFSET;     // first N_SO, until its value is set
  size_t fun_offset = STAB_NO_OFFSET;    // current N_FUN, until set
  bfd_vma last_text_address = 0;         // highest line or block end
  int nesting = 0;                       // open blocks of the function
  bfd_vma fnaddr = 0;                    // start of the current function
  bfd_vma pending_lbrac = STAB_NO_VALUE; // unwritten N_LBRAC value
  const char *lineno_filename = nullptr; // file that lines refer to
  bfd_vma pending_fun_end = STAB_NO_VALUE;  // size of the function just ended
  std::vector<stab_relocation> relocations;  // values that need relocating
  int units_started = 0;                 // compilation units begun so far
  bfd_vma unit_section = 0;              // section part of the unit's start
  bfd_vma unit_address = 0;              // the unit's start as read, if known
  std::string unit_dir;                  // directory part of the N_SO
  size_t so_dir_offset = STAB_NO_OFFSET; // N_SO of that directory, until set
  std::set<long> named_bases;            // base type numbers given a name
  stab_pending_tag pending_tag;          // tag not yet written
  bool class_stub = false;               // the typedef joins an undefined tag
  bool forward_enum = false;             // the typedef referred to ahead
                                         // names an enumeration

  ~stab_write_state() {
    if (tables_made > 0) bfd_hash_table_free(&typedef_index);
    if (tables_made > 1) bfd_hash_table_free(&enum_tags);
  }
};

inline stab_write_state *S(void *handle) {
  return static_cast<stab_write_state *>(handle);
}

// printf into a string.
std::string stab_format(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));

// The entry for a name, made when create is set; null when absent (or,
// with create, after the lookup message).
stab_number_entry *number_lookup(bfd_hash_table *table, const char *name,
                                 bool create);

// Appends one 12-byte entry; the string (when given) is stored once.
bool write_stab_entry(stab_write_state *info, int type, int desc,
                      bfd_vma value, const char *string);
bool write_stab_entry(stab_write_state *info, int type, int desc,
                      bfd_vma value, const std::string &string);

// The type stack.
bool push_type_text(stab_write_state *info, std::string text, long index,
                    bool definition, unsigned int size);
bool push_type_number(stab_write_state *info, long index, unsigned int size);
stab_type_entry &top_type(stab_write_state *info);
std::string pop_type_text(stab_write_state *info);

// The name a reader gives a builtin number of bool_type by itself.
const char *builtin_bool_name(long index);

// The type callbacks (wrstabs_types.cpp), in slot order.
bool stab_empty_type(void *handle);
bool stab_void_type(void *handle);
bool stab_int_type(void *handle, unsigned int size, bool unsignedp);
// For a cached integer or floating type number CACHED, a fresh definition
// of the same type as number FRESH ("FRESH=r..."); else empty.
std::string base_type_copy(stab_write_state *info, long cached, long fresh);
// Whether base_type_copy has a definition for CACHED (without making it).
bool base_type_cached(const stab_write_state *info, long cached);
bool stab_float_type(void *handle, unsigned int size);
bool stab_complex_type(void *handle, unsigned int size);
bool stab_bool_type(void *handle, unsigned int size);
bool stab_enum_type(void *handle, const char *tag, const char **names,
                    bfd_signed_vma *values, unsigned int size);
bool stab_pointer_type(void *handle);
bool stab_function_type(void *handle, int argcount, bool varargs);
bool stab_reference_type(void *handle);
bool stab_range_type(void *handle, bfd_signed_vma lower, bfd_signed_vma upper);
bool stab_array_type(void *handle, bfd_signed_vma lower, bfd_signed_vma upper,
                     bool stringp);
bool stab_set_type(void *handle, bool bitstringp);
bool stab_offset_type(void *handle);
bool stab_method_type(void *handle, bool domainp, int argcount, bool varargs);
bool stab_const_type(void *handle);
bool stab_volatile_type(void *handle);
bool stab_start_struct_type(void *handle, const char *tag, unsigned int id,
                            bool structp, unsigned int size);
bool stab_struct_field(void *handle, const char *name, bfd_vma bitpos,
                       bfd_vma bitsize, debug_visibility visibility);
bool stab_end_struct_type(void *handle);
bool stab_start_class_type(void *handle, const char *tag, unsigned int id,
                           bool structp, unsigned int size, bool vptr,
                           bool ownvptr);
bool stab_class_static_member(void *handle, const char *name,
                              const char *physname,
                              debug_visibility visibility);
bool stab_class_baseclass(void *handle, bfd_vma bitpos, bool is_virtual,
                          debug_visibility visibility);
bool stab_class_start_method(void *handle, const char *name);
bool stab_class_method_variant(void *handle, const char *physname,
                               debug_visibility visibility, bool constp,
                               bool volatilep, bfd_vma voffset, bool contextp);
bool stab_class_static_method_variant(void *handle, const char *physname,
                                      debug_visibility visibility, bool constp,
                                      bool volatilep);
bool stab_class_end_method(void *handle);
bool stab_end_class_type(void *handle);
bool stab_typedef_type(void *handle, const char *name);
bool stab_tag_type(void *handle, const char *name, unsigned int id,
                   debug_type_kind kind);

#endif

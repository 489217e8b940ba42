// Internal state of the IEEE-695 debugging writer, shared by the writer
// proper (wrieee.cpp) and its type callbacks (wrieee_types.cpp).  Nothing
// outside those two files includes this header.
#ifndef KESTRIX_DEBUGINFO_WRIEEE_INTERNAL_H
#define KESTRIX_DEBUGINFO_WRIEEE_INTERNAL_H

#include <bfd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "debuginfo/debug.h"

// ---------------------------------------------------------------------------
// Records and byte chains
// ---------------------------------------------------------------------------

// Record and block codes.
enum {
  IEEE_NN = 0xF0,           // name
  IEEE_ATN = 0xF1,          // attribute
  IEEE_TY = 0xF2,           // type
  IEEE_BB = 0xF8,           // block begin
  IEEE_BE = 0xF9,           // block end
  IEEE_ASN = 0xE2,          // value
  IEEE_NAME_PREFIX = 0xCE,  // the byte before a name index
};

// Bytes of one block of a chain.
constexpr unsigned IEEE_BLOCK_DATA = 490;

// One piece of output.
struct byte_block {
  byte_block *next;                     // next block of the chain
  unsigned count;                       // bytes used in data
  unsigned char data[IEEE_BLOCK_DATA];  // the bytes
};

// A list of blocks; empty when head is null.  Blocks belong to the writer
// state, a chain only links them.
struct byte_chain {
  byte_block *head;  // first block
  byte_block *tail;  // last block, where writing appends
};

// ---------------------------------------------------------------------------
// Types on the stack
// ---------------------------------------------------------------------------

// A function type's record, written only when something written uses the
// type.  Shared by every stack entry that stands for the type, so that it is
// placed once.
struct ieee_deferred {
  byte_chain chain;  // the NN and TY records; emptied when placed
};

// The C++ description of a class being defined.
struct ieee_class_info {
  unsigned misc_index;           // name index of its misc records
  byte_chain misc_records;       // its misc records
  unsigned misc_count;           // their number, from 3
  const char *vclass;            // class holding its vtable, when another
  bool owns_vptr;                // the class holds its own vtable pointer
  bfd_vma max_voffset;           // largest vtable offset of its methods
  const char *method;            // method whose variants are being written
  byte_chain reference_records;  // its reference-member groups
};

// What the writer knows about one type.
struct ieee_type_info {
  unsigned index;                      // type index
  unsigned size;                       // size in bytes, 0 when unknown
  const char *name;                    // tag or typedef name where it matters
  ieee_deferred *deferred_definition;  // function type record, or null
  byte_chain strdef;                   // structure record being built
  ieee_class_info *classdef;           // class being defined, or null
  bool unsigned_flag;                  // the type is unsigned
  bool reference_flag;                 // a reference written as a pointer
  bool localp;                         // lives in the unit's type block
  bool ignored;                        // duplicate definition, discarded
};

// ---------------------------------------------------------------------------
// Name tables and caches
// ---------------------------------------------------------------------------

// One definition (or, for a tag, a reference) under a name.
struct named_type_entry {
  named_type_entry *next;  // older entry of the same name
  unsigned class_id;       // tag: the walk's class id; typedef: type index
  ieee_type_info type;     // copy of the type; name is the table's string
  debug_type_kind kind;    // DEBUG_KIND_ILLEGAL once defined
};

// A name table entry (BFD hash table keyed by the name).
struct name_table_entry {
  bfd_hash_entry root;      // the library's part, with the string
  named_type_entry *types;  // newest first
};

// An enumeration that has been defined.
struct enum_entry {
  unsigned index;      // its type index
  const char *tag;     // its tag, or null
  const char **names;  // the walk's arrays, not copied
  bfd_signed_vma *values;
  unsigned unit;  // 0: shared; else the unit whose block has it
};

// An array type of one element type.
struct array_entry {
  unsigned index;        // type index of the array
  bfd_signed_vma lower;  // its bounds
  bfd_signed_vma upper;
};

// Types derived from one non-local type index (0: not made yet).
struct derived_type_cache {
  unsigned pointer_to;                 // pointer to the type
  unsigned function_returning;         // function with unknown arguments
  ieee_deferred *function_definition;  // that function type's record
  unsigned const_of;                   // const-qualified type
  unsigned volatile_of;                // volatile-qualified type
  std::vector<array_entry> arrays;     // arrays by bounds, newest last
};

// ---------------------------------------------------------------------------
// Writer state
// ---------------------------------------------------------------------------

// An address range [low, high).
struct address_range {
  bfd_vma low;   // first address
  bfd_vma high;  // first address after the range
};

// A parameter waiting for its function's first block.
struct pending_parameter {
  const char *name;      // its name
  bool reference_flag;   // its type is a reference
  unsigned type_index;   // its type
  debug_parm_kind kind;  // how it is passed
  bfd_vma val;           // stack offset or register number
};

// All state of one call of write_ieee_debugging_info.
struct ieee_write_state {
  ieee_write_state();
  ~ieee_write_state();
  ieee_write_state(const ieee_write_state &) = delete;
  ieee_write_state &operator=(const ieee_write_state &) = delete;

  // Output
  bfd *output = nullptr;                // the output object
  bool error_flag = false;              // a traversal callback failed
  byte_chain *current_chain = nullptr;  // where the primitives write
  // Current unit
  const char *filename = nullptr;  // the unit's first file name
  std::string module_name;         // module name of filename
  unsigned unit_number = 0;        // units started so far
  // Chains
  byte_chain global_type_chain = {};  // block kind 2, all units
  byte_chain output_chain = {};       // finished bytes of the section
  byte_chain unit_type_chain = {};    // block kind 1 of the unit
  byte_chain vars = {};               // block kind 3 of the unit
  byte_chain cxx_chain = {};          // C++ records of the unit
  byte_chain line_chain = {};         // line blocks of the unit
  // Address ranges
  std::vector<address_range> unit_ranges;  // ranges of the unit, sorted
  std::vector<address_range> all_ranges;   // ranges of every unit, sorted
  std::vector<bfd_vma> pending_ranges;     // start addresses of open blocks
  // Types
  std::deque<ieee_type_info> type_stack;          // top is the back
  unsigned next_type_index = 256;                 // next defined type index
  unsigned next_name_index = 32;                  // next name index
  bfd_hash_table typedef_names;                   // typedef names
  bfd_hash_table tag_names;                       // tags
  bool tables_made = false;                       // both tables initialised
  std::vector<enum_entry> defined_enums;          // newest last
  std::vector<derived_type_cache> derived_types;  // by type index
  unsigned complex4_index = 0;                    // complex type of size 4
  unsigned complex8_index = 0;  // complex type of size 8/12/16
  // Current function
  unsigned block_depth = 0;             // 0 outside a function
  const char *function_name = nullptr;  // current function's name
  byte_chain function_type_chain = {};  // its type record
  byte_chain parameter_chain = {};      // its parameter type indexes
  unsigned parameter_count = 0;         // and their number
  std::vector<pending_parameter> pending_parameters;  // before first block
  // Lines
  const char *line_file = nullptr;          // file of the open line block
  unsigned line_name_index = 0;             // name index of its records
  const char *pending_line_file = nullptr;  // held-back line (null: none)
  unsigned long pending_line = 0;
  bfd_vma pending_line_address = 0;
  bfd_vma high_address = 0;  // highest block end seen
  // Storage owned by the call
  std::vector<std::unique_ptr<byte_block>> block_pool;        // every block
  std::vector<std::unique_ptr<ieee_class_info>> class_pool;   // classdefs
  std::vector<std::unique_ptr<ieee_deferred>> deferred_pool;  // deferred
  std::vector<std::unique_ptr<named_type_entry>> entry_pool;  // table items
  std::deque<std::string> saved_names;  // names made by the writer
};

// ---------------------------------------------------------------------------
// Shared operations (wrieee.cpp)
// ---------------------------------------------------------------------------

// Primitives on the current chain; false after a message.
void ieee_change_buffer(ieee_write_state *info, byte_chain *chain);
bool ieee_write_byte(ieee_write_state *info, int byte);
bool ieee_write_2bytes(ieee_write_state *info, int value);
bool ieee_write_number(ieee_write_state *info, bfd_vma value);
bool ieee_write_signed(ieee_write_state *info, bfd_signed_vma value);
bool ieee_write_id(ieee_write_state *info, const char *text);
bool ieee_write_asn(ieee_write_state *info, unsigned name_index, bfd_vma value);
bool ieee_write_atn65(ieee_write_state *info, unsigned name_index,
                      const char *text);
bool ieee_write_misc_header(ieee_write_state *info, unsigned name_index,
                            unsigned count);
void ieee_append_chain(byte_chain *to, byte_chain *from);

// Selects the unit's or the shared type block, starting it when empty.
bool ieee_select_type_block(ieee_write_state *info, bool localp);

// The type stack.
void ieee_push_type(ieee_write_state *info, unsigned index, unsigned size,
                    bool unsignedp, bool localp);
unsigned ieee_pop_type_used(ieee_write_state *info, bool used);
inline unsigned ieee_pop_type(ieee_write_state *info) {
  return ieee_pop_type_used(info, true);
}
inline void ieee_drop_type(ieee_write_state *info) {
  ieee_pop_type_used(info, false);
}
inline ieee_type_info &ieee_top(ieee_write_state *info) {
  DEBUG_ASSERT(!info->type_stack.empty());
  return info->type_stack.back();
}

// Type records: pushes the new type and writes its NN and TY head.
bool ieee_define_named_type(ieee_write_state *info, const char *name,
                            unsigned index, unsigned size, bool unsignedp,
                            bool localp, byte_chain *chain);
inline bool ieee_define_type(ieee_write_state *info, unsigned size,
                             bool unsignedp, bool localp) {
  return ieee_define_named_type(info, nullptr, (unsigned)-1, size, unsignedp,
                                localp, nullptr);
}

// A string kept for the rest of the call.
const char *ieee_save_name(ieee_write_state *info, std::string text);

// Table storage.
ieee_deferred *ieee_new_deferred(ieee_write_state *info);
ieee_class_info *ieee_new_class(ieee_write_state *info);
named_type_entry *ieee_new_named_entry(ieee_write_state *info);
name_table_entry *ieee_name_lookup(bfd_hash_table *table, const char *name,
                                   bool create);

// ---------------------------------------------------------------------------
// Type callbacks (wrieee_types.cpp), slots 2 to 36
// ---------------------------------------------------------------------------

bool ieee_empty_type(void *p);
bool ieee_void_type(void *p);
bool ieee_int_type(void *p, unsigned int size, bool unsignedp);
bool ieee_float_type(void *p, unsigned int size);
bool ieee_complex_type(void *p, unsigned int size);
bool ieee_bool_type(void *p, unsigned int size);
bool ieee_enum_type(void *p, const char *tag, const char **names,
                    bfd_signed_vma *values, unsigned int size);
bool ieee_pointer_type(void *p);
bool ieee_function_type(void *p, int argcount, bool varargs);
bool ieee_reference_type(void *p);
bool ieee_range_type(void *p, bfd_signed_vma lower, bfd_signed_vma upper);
bool ieee_array_type(void *p, bfd_signed_vma lower, bfd_signed_vma upper,
                     bool stringp);
bool ieee_set_type(void *p, bool bitstringp);
bool ieee_offset_type(void *p);
bool ieee_method_type(void *p, bool domainp, int argcount, bool varargs);
bool ieee_const_type(void *p);
bool ieee_volatile_type(void *p);
bool ieee_start_struct_type(void *p, const char *tag, unsigned int id,
                            bool structp, unsigned int size);
bool ieee_struct_field(void *p, const char *name, bfd_vma bitpos,
                       bfd_vma bitsize, debug_visibility visibility);
bool ieee_end_struct_type(void *p);
bool ieee_start_class_type(void *p, const char *tag, unsigned int id,
                           bool structp, unsigned int size, bool vptr,
                           bool ownvptr);
bool ieee_class_static_member(void *p, const char *name, const char *physname,
                              debug_visibility visibility);
bool ieee_class_baseclass(void *p, bfd_vma bitpos, bool is_virtual,
                          debug_visibility visibility);
bool ieee_class_start_method(void *p, const char *name);
bool ieee_class_method_variant(void *p, const char *physname,
                               debug_visibility visibility, bool constp,
                               bool volatilep, bfd_vma voffset, bool contextp);
bool ieee_class_static_method_variant(void *p, const char *physname,
                                      debug_visibility visibility, bool constp,
                                      bool volatilep);
bool ieee_class_end_method(void *p);
bool ieee_end_class_type(void *p);
bool ieee_typedef_type(void *p, const char *name);
bool ieee_tag_type(void *p, const char *name, unsigned int id,
                   debug_type_kind kind);
bool ieee_typedef_name(void *p, const char *name);
bool ieee_tag_name(void *p, const char *tag);
bool ieee_int_constant(void *p, const char *name, bfd_vma val);
bool ieee_float_constant(void *p, const char *name, double val);
bool ieee_typed_constant(void *p, const char *name, bfd_vma val);

// Writes every tag referred to and never defined into the shared block.
bool emit_undefined_tags(ieee_write_state *info);

#endif

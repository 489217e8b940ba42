//
// The generic debugging representation: readers build a debug_store only
// through the debug_* builder operations below; writers read it only through
// debug_write, which drives a table of callbacks (debug_writer_ops).
#ifndef KESTRIX_DEBUGINFO_DEBUG_H
#define KESTRIX_DEBUGINFO_DEBUG_H

#include <bfd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

// Kinds of type records.
enum debug_type_kind {
  DEBUG_KIND_ILLEGAL = 0,
  DEBUG_KIND_INDIRECT = 1,
  DEBUG_KIND_VOID = 2,
  DEBUG_KIND_INT = 3,
  DEBUG_KIND_FLOAT = 4,
  DEBUG_KIND_COMPLEX = 5,
  DEBUG_KIND_BOOL = 6,
  DEBUG_KIND_STRUCT = 7,
  DEBUG_KIND_UNION = 8,
  DEBUG_KIND_CLASS = 9,
  DEBUG_KIND_UNION_CLASS = 10,
  DEBUG_KIND_ENUM = 11,
  DEBUG_KIND_POINTER = 12,
  DEBUG_KIND_FUNCTION = 13,
  DEBUG_KIND_REFERENCE = 14,
  DEBUG_KIND_RANGE = 15,
  DEBUG_KIND_ARRAY = 16,
  DEBUG_KIND_SET = 17,
  DEBUG_KIND_OFFSET = 18,
  DEBUG_KIND_METHOD = 19,
  DEBUG_KIND_CONST = 20,
  DEBUG_KIND_VOLATILE = 21,
  DEBUG_KIND_NAMED = 22,
  DEBUG_KIND_TAGGED = 23
};

// Kinds of variables.
enum debug_var_kind {
  DEBUG_VAR_ILLEGAL = 0,
  DEBUG_GLOBAL = 1,
  DEBUG_STATIC = 2,
  DEBUG_LOCAL_STATIC = 3,
  DEBUG_LOCAL = 4,
  DEBUG_REGISTER = 5
};

// Kinds of function parameters.
enum debug_parm_kind {
  DEBUG_PARM_ILLEGAL = 0,
  DEBUG_PARM_STACK = 1,
  DEBUG_PARM_REG = 2,
  DEBUG_PARM_REFERENCE = 3,
  DEBUG_PARM_REF_REG = 4
};

// Visibility of class members and base classes.
enum debug_visibility : unsigned char {
  DEBUG_VISIBILITY_PUBLIC = 0,
  DEBUG_VISIBILITY_PROTECTED = 1,
  DEBUG_VISIBILITY_PRIVATE = 2,
  DEBUG_VISIBILITY_IGNORE = 3
};

// Kinds of named objects in a namespace.
enum debug_object_kind : unsigned char {
  DEBUG_OBJECT_TYPE = 0,
  DEBUG_OBJECT_TAG = 1,
  DEBUG_OBJECT_VARIABLE = 2,
  DEBUG_OBJECT_FUNCTION = 3,
  DEBUG_OBJECT_INT_CONSTANT = 4,
  DEBUG_OBJECT_FLOAT_CONSTANT = 5,
  DEBUG_OBJECT_TYPED_CONSTANT = 6
};

// Linkage of named objects.
enum debug_object_linkage : unsigned char {
  DEBUG_LINKAGE_AUTOMATIC = 0,
  DEBUG_LINKAGE_STATIC = 1,
  DEBUG_LINKAGE_GLOBAL = 2,
  DEBUG_LINKAGE_NONE = 3
};

// Readers of relocatable objects may give addresses a section part from
// this bit up (the section's index plus one; see the stabs reader), since
// every section of such an object starts at 0.  Addresses of different
// sections are never ordered against each other.
constexpr int DEBUG_SECTION_SHIFT = 40;

// Virtual-table offset of a static method variant.
constexpr bfd_vma VOFFSET_STATIC_METHOD = (bfd_vma)-1;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

struct debug_type;
struct debug_name;
struct debug_field;
struct debug_baseclass;
struct debug_method;
struct debug_method_variant;
struct debug_function;
struct debug_block;

// The objects of one file or one block, in order of insertion.
struct debug_namespace {
  debug_name *list;   // first object
  debug_name **tail;  // where the next object is linked
};

// A source file of a compilation unit.
struct debug_file {
  debug_file *next;          // next file of the unit
  const char *filename;      // never null ("" for none)
  debug_namespace *globals;  // file-level objects, null until the first
};

// Consecutive lines of a unit that belong to one file.
struct debug_line_run {
  debug_file *file;  // the file
  size_t end;        // index one past the run's last line in the unit
};

// The lines of a unit in recording order, in one block: addresses and
// line numbers side by side, and the runs of lines of one file.
struct debug_lines {
  size_t count;                 // lines
  size_t run_count;             // runs
  bfd_vma *addrs;               // address of each line
  uint32_t *numbers;            // line numbers when all fit, else null
  unsigned long *wide_numbers;  // line numbers when some do not fit
  debug_line_run *runs;         // the runs, in order
};

inline unsigned long debug_line_number(const debug_lines *lines, size_t at) {
  return lines->numbers != nullptr ? lines->numbers[at]
                                   : lines->wide_numbers[at];
}

// A compilation unit.
struct debug_unit {
  debug_unit *next;    // next unit in creation order
  debug_file *files;   // first file; its name is the unit's name
  debug_lines *lines;  // lines moved in so far (see debug_unit_lines)
  size_t dir_length;   // leading part of the name that names the
                       // directory it was compiled in (0: none known)
  bfd_vma address;     // start its source entry gave (0: none known)
};

// A variable.
struct debug_variable {
  debug_var_kind kind;  // storage kind
  debug_type *type;     // its type
  bfd_vma val;          // address, frame offset or register number
};

// A constant with a type.
struct debug_typed_constant {
  debug_type *type;  // its type
  bfd_vma val;       // its value
};

// One named object.
struct debug_name {
  debug_name *next;              // next object of the same namespace
  const char *name;              // the object's name
  unsigned int mark;             // pass number once written in a pass
  debug_object_kind kind;        // what the object is
  debug_object_linkage linkage;  // its linkage
  bool in_file;                  // walk-private: an object of a file
  union {
    debug_type *type;                      // TYPE: the NAMED type
    debug_type *tag;                       // TAG: the TAGGED type
    debug_variable *variable;              // VARIABLE
    debug_function *function;              // FUNCTION
    bfd_vma int_constant;                  // INT_CONSTANT
    double float_constant;                 // FLOAT_CONSTANT
    debug_typed_constant *typed_constant;  // TYPED_CONSTANT
  } u;
};

// A function parameter.
struct debug_parameter {
  debug_parameter *next;  // next parameter
  const char *name;       // its name
  debug_type *type;       // its type
  debug_parm_kind kind;   // where it is passed
  bfd_vma val;            // stack offset or register number
};

// A lexical block.
struct debug_block {
  debug_block *next;        // next sibling
  debug_block *parent;      // enclosing block, null for the outermost
  debug_block *children;    // first child block
  bfd_vma start;            // start address
  bfd_vma end;              // end address, all-ones while open
  debug_namespace *locals;  // local objects, or null
};

// A function.
struct debug_function {
  debug_type *return_type;      // its return type
  debug_parameter *parameters;  // first parameter
  debug_block *blocks;          // outermost block
};

// Payload of an INDIRECT type.
struct debug_indirect_type {
  debug_type **slot;         // a type reference that may be filled in later
  const char *tag;           // a name for the type while the slot is empty
  bool busy;                 // set while the walk is inside this type
  unsigned long generation;  // walk-private: payload generation of busy
};

// Payload of STRUCT, UNION, CLASS and UNION_CLASS types.
struct debug_class_type {
  debug_field **fields;           // null-terminated, or null
  unsigned int mark;              // pass number once written in a pass
  unsigned int id;                // class id, 0 until assigned
  debug_baseclass **baseclasses;  // null-terminated, or null
  debug_method **methods;         // null-terminated, or null
  debug_type *vptrbase;           // class owning the vtable pointer, or null
};

// Payload of an ENUM type.
struct debug_enum_type {
  const char **names;      // null-terminated names
  bfd_signed_vma *values;  // parallel values
};

// Payload of a FUNCTION type.
struct debug_function_type {
  debug_type *return_type;  // return type
  debug_type **arg_types;   // null-terminated, or null when not given
  bool varargs;             // takes variable arguments
};

// Payload of a RANGE type.
struct debug_range_type {
  debug_type *type;      // base type
  bfd_signed_vma lower;  // lower bound
  bfd_signed_vma upper;  // upper bound
};

// Payload of an ARRAY type.
struct debug_array_type {
  debug_type *element_type;  // element type
  debug_type *range_type;    // index type
  bfd_signed_vma lower;      // lower bound
  bfd_signed_vma upper;      // upper bound
  bool stringp;              // a string rather than an array
};

// Payload of a SET type.
struct debug_set_type {
  debug_type *type;  // element type
  bool bitstringp;   // a bit string
};

// Payload of an OFFSET type.
struct debug_offset_type {
  debug_type *base_type;    // the class
  debug_type *target_type;  // the member's type
};

// Payload of a METHOD type.
struct debug_method_type {
  debug_type *return_type;  // return type
  debug_type *domain_type;  // the class, or null
  debug_type **arg_types;   // null-terminated, or null when not given
  bool varargs;             // takes variable arguments
};

// Payload of NAMED and TAGGED types.
struct debug_named_type {
  debug_name *name;  // the typedef or tag object
  debug_type *type;  // the type it names
};

// A type record.
struct debug_type {
  debug_type_kind kind;  // what the type is
  unsigned int size;     // size in bytes, 0 when unknown
  debug_type *pointer;   // the shared pointer type to this type
  union {
    debug_indirect_type *kindirect;
    int kint;  // nonzero when unsigned
    debug_class_type *kclass;
    debug_enum_type *kenum;
    debug_type *kpointer;
    debug_function_type *kfunction;
    debug_type *kreference;
    debug_range_type *krange;
    debug_array_type *karray;
    debug_set_type *kset;
    debug_offset_type *koffset;
    debug_method_type *kmethod;
    debug_type *kconst;
    debug_type *kvolatile;
    debug_named_type *knamed;
  } u;
};

// A member of a structure or class.
struct debug_field {
  const char *name;             // member name
  debug_type *type;             // member type
  debug_visibility visibility;  // its visibility
  bool static_member;           // a static member
  bfd_vma bitpos;               // bit position (ordinary member)
  bfd_vma bitsize;              // bit size (ordinary member)
  const char *physname;         // physical name (static member)
};

// A base class.
struct debug_baseclass {
  debug_type *type;             // the base type
  bfd_vma bitpos;               // offset in bits
  bool is_virtual;              // a virtual base
  debug_visibility visibility;  // its visibility
};

// A member function and its overloads.
struct debug_method {
  const char *name;                 // method name
  debug_method_variant **variants;  // null-terminated
};

// One overload of a member function.
struct debug_method_variant {
  const char *physname;         // physical name
  debug_type *type;             // a METHOD type
  debug_visibility visibility;  // its visibility
  bool constp;                  // const method
  bool volatilep;               // volatile method
  bfd_vma voffset;              // vtable index, VOFFSET_STATIC_METHOD, or 0
  debug_type *context;          // class that introduced a virtual method
};

// A class that received an id in the current write pass.
struct debug_class_id {
  debug_class_id *next;   // next entry
  debug_type *type;       // the structure, union or class
  const char *tag;        // its tag, or null
  size_t key;             // hash of what a comparison checks before types
  debug_class_id *chain;  // next (older) entry of the same index bucket
};

// The id_list of a pass by key (debug_write.cpp).
struct debug_class_index;

// A pair of types under comparison.
struct debug_type_compare {
  debug_type_compare *next;  // next (older) pair
  debug_type *t1;            // first type
  debug_type *t2;            // second type
};

// The file-level tags of a store by name (debug.cpp).
struct debug_tag_index;

// The store: building state, then write-pass state.
struct debug_store {
  // Building
  debug_unit *units;                 // first unit, units in creation order
  debug_unit *current_unit;          // unit being built
  debug_file *current_file;          // file that new globals go to
  debug_function *current_function;  // function being built, or null
  debug_block *current_block;        // innermost open block, or null
  debug_tag_index *tag_index;        // tags of the file globals, null until one
  unsigned long first_record;        // arena records made before this store
  // Write pass
  unsigned int mark;                   // pass number
  unsigned int class_id;               // last class id handed out
  unsigned int base_id;                // class_id when the current pass began
  const debug_lines *current_write_lines;  // lines of the unit being written
  size_t current_write_line;               // next of them to emit
  debug_class_id *id_list;                  // classes given an id in this pass
  debug_class_index *id_index;              // id_list by key, null until used
  debug_type_compare *compare_list;         // cycle guard of type comparison
  int nesting;     // types being written or compared, one inside the other
  bool too_deep;   // nesting reached DEBUG_WRITE_MAX_DEPTH since the pass began
  unsigned long compare_steps;   // work of type comparisons in this pass
  unsigned long compare_budget;  // the most it may be; 0 outside a pass
};

// ---------------------------------------------------------------------------
// Memory: every record of every store comes from one process-wide arena.
// ---------------------------------------------------------------------------

// Process-wide memory of the representation.  Records are cut from large
// chunks, one after the other; a request too large for that gets a block of
// its own, which debug_realloc can grow where it lies.
struct debug_arena_state {
  void *chunks;                       // newest chunk; chunks link to older
  char *cursor;                       // next free byte of the newest chunk
  char *limit;                        // end of the newest chunk
  char *last;                         // last record cut from it, or null
  void *blocks;                       // newest own block; blocks link both ways
  bool registered;                    // debug_free_all is set to run at exit
  debug_type_compare *free_compares;  // compare entries kept for reuse
  unsigned long records;              // records handed out so far
};
// Bytes of one chunk, and the largest record cut from a chunk.
constexpr size_t DEBUG_ARENA_CHUNK = 1u << 20;
constexpr size_t DEBUG_ARENA_LARGE = DEBUG_ARENA_CHUNK / 8;
extern debug_arena_state debug_arena;

// The lines of the unit being read, gathered here while it is read and
// moved into one exact block of the unit when its lines are first asked
// for or lines of another unit come.
struct debug_line_buffer {
  debug_unit *unit = nullptr;          // the unit they belong to, or null
  std::vector<bfd_vma> addrs;          // their addresses
  std::vector<unsigned long> numbers;  // their line numbers
  std::vector<debug_line_run> runs;    // runs of lines of one file
};
extern debug_line_buffer debug_pending_lines;

// gcc says it builds with AddressSanitizer through a macro, clang through a
// feature test; the arena poisons the gaps between its records when it does.
#if defined(__SANITIZE_ADDRESS__)
#define KX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KX_ADDRESS_SANITIZER
#define KX_ADDRESS_SANITIZER 0
#endif

// Zero-filled memory aligned for any record that lives until debug_free_all;
// ends the program when memory runs out.
void *debug_alloc(size_t size);
// Grows a block from debug_alloc (the new part is zero-filled).
void *debug_realloc(void *old, size_t old_size, size_t new_size);
// Copies of strings in the arena.
char *debug_strdup(const char *text);
char *debug_savestring(const char *text, size_t length);
// Releases every store at once.  Registered to run at process exit; no
// record may be used afterwards.
void debug_free_all(void);

// Ends the process for a broken internal invariant (never for bad input).
[[noreturn]] void debug_assert_fail(const char *file, int line,
                                    const char *expr);
#define DEBUG_ASSERT(expr) \
  ((expr) ? (void)0 : debug_assert_fail(__FILE__, __LINE__, #expr))

// ---------------------------------------------------------------------------
// Construction and units
// ---------------------------------------------------------------------------

debug_store *debug_init(void);
bool debug_set_filename(debug_store *store, const char *name);
bool debug_start_source(debug_store *store, const char *name);
// Records that the first LENGTH characters of the current unit's name are
// the directory the unit was compiled in (its name within it follows).
void debug_set_unit_dir_length(debug_store *store, size_t length);
// The directory length of the unit whose name is NAME (the very string the
// unit was given), or 0.
size_t debug_get_unit_dir_length(const debug_store *store, const char *name);
// The start address of the current unit as its source entry gave it (in a
// relocatable object, a section address), and that of the unit NAME.
void debug_set_unit_address(debug_store *store, bfd_vma address);
bfd_vma debug_get_unit_address(const debug_store *store, const char *name);

// ---------------------------------------------------------------------------
// Functions, blocks and lines
// ---------------------------------------------------------------------------

bool debug_record_function(debug_store *store, const char *name,
                           debug_type *return_type, bool global, bfd_vma addr);
bool debug_record_parameter(debug_store *store, const char *name,
                            debug_type *type, debug_parm_kind kind,
                            bfd_vma val);
bool debug_end_function(debug_store *store, bfd_vma addr);
bool debug_start_block(debug_store *store, bfd_vma addr);
bool debug_end_block(debug_store *store, bfd_vma addr);
bool debug_record_line(debug_store *store, unsigned long lineno, bfd_vma addr);
// Every line recorded for UNIT, or null when it has none.
const debug_lines *debug_unit_lines(debug_unit *unit);
bool debug_start_common_block(debug_store *store, const char *name);
bool debug_end_common_block(debug_store *store, const char *name);
bool debug_record_label(debug_store *store, const char *name, debug_type *type,
                        bfd_vma addr);

// ---------------------------------------------------------------------------
// Variables and constants
// ---------------------------------------------------------------------------

bool debug_record_variable(debug_store *store, const char *name,
                           debug_type *type, debug_var_kind kind, bfd_vma val);
bool debug_record_int_const(debug_store *store, const char *name, bfd_vma val);
bool debug_record_float_const(debug_store *store, const char *name, double val);
bool debug_record_typed_const(debug_store *store, const char *name,
                              debug_type *type, bfd_vma val);
debug_name *debug_add_to_current_namespace(debug_store *store, const char *name,
                                           debug_object_kind kind,
                                           debug_object_linkage linkage);
debug_name *debug_add_to_namespace(debug_store *store, debug_namespace **nsp,
                                   const char *name, debug_object_kind kind,
                                   debug_object_linkage linkage);

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

debug_type *debug_make_indirect_type(debug_store *store, debug_type **slot,
                                     const char *tag);
debug_type *debug_make_void_type(debug_store *store);
debug_type *debug_make_int_type(debug_store *store, unsigned int size,
                                bool unsignedp);
debug_type *debug_make_float_type(debug_store *store, unsigned int size);
debug_type *debug_make_bool_type(debug_store *store, unsigned int size);
debug_type *debug_make_complex_type(debug_store *store, unsigned int size);
debug_type *debug_make_struct_type(debug_store *store, bool structp,
                                   bfd_vma size, debug_field **fields);
debug_type *debug_make_class_type(debug_store *store, bool structp,
                                  bfd_vma size, debug_field **fields,
                                  debug_baseclass **baseclasses,
                                  debug_method **methods, debug_type *vptrbase,
                                  bool ownvptr);
debug_type *debug_make_enum_type(debug_store *store, const char **names,
                                 bfd_signed_vma *values);
debug_type *debug_make_pointer_type(debug_store *store, debug_type *type);
debug_type *debug_make_function_type(debug_store *store,
                                     debug_type *return_type,
                                     debug_type **arg_types, bool varargs);
debug_type *debug_make_reference_type(debug_store *store, debug_type *type);
debug_type *debug_make_range_type(debug_store *store, debug_type *type,
                                  bfd_signed_vma lower, bfd_signed_vma upper);
debug_type *debug_make_array_type(debug_store *store, debug_type *element_type,
                                  debug_type *range_type, bfd_signed_vma lower,
                                  bfd_signed_vma upper, bool stringp);
debug_type *debug_make_set_type(debug_store *store, debug_type *type,
                                bool bitstringp);
debug_type *debug_make_offset_type(debug_store *store, debug_type *base_type,
                                   debug_type *member_type);
debug_type *debug_make_method_type(debug_store *store, debug_type *return_type,
                                   debug_type *domain_type,
                                   debug_type **arg_types, bool varargs);
debug_type *debug_make_const_type(debug_store *store, debug_type *type);
debug_type *debug_make_volatile_type(debug_store *store, debug_type *type);
debug_type *debug_make_undefined_type(debug_store *store, const char *name,
                                      debug_type_kind kind);
debug_type *debug_name_type(debug_store *store, const char *name,
                            debug_type *type);
debug_type *debug_tag_type(debug_store *store, const char *name,
                           debug_type *type);
bool debug_record_type_size(debug_store *store, debug_type *type,
                            unsigned int size);

// ---------------------------------------------------------------------------
// Class members
// ---------------------------------------------------------------------------

debug_field *debug_make_field(debug_store *store, const char *name,
                              debug_type *type, bfd_vma bitpos, bfd_vma bitsize,
                              debug_visibility visibility);
debug_field *debug_make_static_member(debug_store *store, const char *name,
                                      debug_type *type, const char *physname,
                                      debug_visibility visibility);
debug_baseclass *debug_make_baseclass(debug_store *store, debug_type *type,
                                      bfd_vma bitpos, bool is_virtual,
                                      debug_visibility visibility);
debug_method *debug_make_method(debug_store *store, const char *name,
                                debug_method_variant **variants);
debug_method_variant *debug_make_method_variant(
    debug_store *store, const char *physname, debug_type *type,
    debug_visibility visibility, bool constp, bool volatilep, bfd_vma voffset,
    debug_type *context);
debug_method_variant *debug_make_static_method_variant(
    debug_store *store, const char *physname, debug_type *type,
    debug_visibility visibility, bool constp, bool volatilep);

// ---------------------------------------------------------------------------
// Lookups and queries
// ---------------------------------------------------------------------------

debug_type *debug_find_named_type(debug_store *store, const char *name);
debug_type *debug_find_tagged_type(debug_store *store, const char *name,
                                   debug_type_kind kind);
// A type whose indirections lead back to itself has no real type: it is
// returned unchanged, like an INDIRECT type with an empty slot.
debug_type *debug_get_real_type(debug_store *store, debug_type *type);
debug_type_kind debug_get_type_kind(debug_store *store, debug_type *type);
const char *debug_get_type_name(debug_store *store, debug_type *type);
bfd_vma debug_get_type_size(debug_store *store, debug_type *type);
debug_type *debug_get_return_type(debug_store *store, debug_type *type);
debug_type **debug_get_parameter_types(debug_store *store, debug_type *type,
                                       bool *varargs);
debug_type *debug_get_target_type(debug_store *store, debug_type *type);
debug_field **debug_get_fields(debug_store *store, debug_type *type);
debug_type *debug_get_field_type(debug_store *store, debug_field *field);
const char *debug_get_field_name(debug_store *store, debug_field *field);
bfd_vma debug_get_field_bitpos(debug_store *store, debug_field *field);
bfd_vma debug_get_field_bitsize(debug_store *store, debug_field *field);
debug_visibility debug_get_field_visibility(debug_store *store,
                                            debug_field *field);
const char *debug_get_field_physname(debug_store *store, debug_field *field);

// Structural equality of two types, used for class ids by the walk.
bool debug_types_equal(debug_store *store, debug_type *t1, debug_type *t2);

// ---------------------------------------------------------------------------
// Writing: the callbacks a writer supplies, in slot order.  Every callback
// takes the writer's handle first and returns true to go on.
// ---------------------------------------------------------------------------

struct debug_writer_ops {
  // 0: start of a unit, with the name of its first file
  bool (*start_compilation_unit)(void *handle, const char *filename);
  // 1: a later file of the unit
  bool (*start_source)(void *handle, const char *filename);
  // 2: push a type that is referred to but was never defined
  bool (*empty_type)(void *handle);
  // 3: push void
  bool (*void_type)(void *handle);
  // 4: push an integer type
  bool (*int_type)(void *handle, unsigned int size, bool unsignedp);
  // 5: push a floating type
  bool (*float_type)(void *handle, unsigned int size);
  // 6: push a complex type
  bool (*complex_type)(void *handle, unsigned int size);
  // 7: push a boolean type
  bool (*bool_type)(void *handle, unsigned int size);
  // 8: push an enumeration (names and values null when not given; size in
  // bytes, 0 when not given)
  bool (*enum_type)(void *handle, const char *tag, const char **names,
                    bfd_signed_vma *values, unsigned int size);
  // 9: pop target, push pointer
  bool (*pointer_type)(void *handle);
  // 10: pop arguments (last first) and return type, push function
  bool (*function_type)(void *handle, int argcount, bool varargs);
  // 11: pop target, push reference
  bool (*reference_type)(void *handle);
  // 12: pop base type, push range
  bool (*range_type)(void *handle, bfd_signed_vma lower, bfd_signed_vma upper);
  // 13: pop index type, pop element type, push array
  bool (*array_type)(void *handle, bfd_signed_vma lower, bfd_signed_vma upper,
                     bool stringp);
  // 14: pop element type, push set
  bool (*set_type)(void *handle, bool bitstringp);
  // 15: pop member type, pop class type, push offset type
  bool (*offset_type)(void *handle);
  // 16: pop domain (when present), arguments (last first), return type;
  // push method type
  bool (*method_type)(void *handle, bool domainp, int argcount, bool varargs);
  // 17: pop target, push const
  bool (*const_type)(void *handle);
  // 18: pop target, push volatile
  bool (*volatile_type)(void *handle);
  // 19: open a structure or union
  bool (*start_struct_type)(void *handle, const char *tag, unsigned int id,
                            bool structp, unsigned int size);
  // 20: pop the field's type
  bool (*struct_field)(void *handle, const char *name, bfd_vma bitpos,
                       bfd_vma bitsize, debug_visibility visibility);
  // 21: push the structure
  bool (*end_struct_type)(void *handle);
  // 22: pop the vtable base when has-vptr and not owns-vptr; open a class
  bool (*start_class_type)(void *handle, const char *tag, unsigned int id,
                           bool structp, unsigned int size, bool vptr,
                           bool ownvptr);
  // 23: pop the member's type
  bool (*class_static_member)(void *handle, const char *name,
                              const char *physname,
                              debug_visibility visibility);
  // 24: pop the base type
  bool (*class_baseclass)(void *handle, bfd_vma bitpos, bool is_virtual,
                          debug_visibility visibility);
  // 25: start a method
  bool (*class_start_method)(void *handle, const char *name);
  // 26: pop the variant's type, then the context when contextp
  bool (*class_method_variant)(void *handle, const char *physname,
                               debug_visibility visibility, bool constp,
                               bool volatilep, bfd_vma voffset, bool contextp);
  // 27: pop the variant's type
  bool (*class_static_method_variant)(void *handle, const char *physname,
                                      debug_visibility visibility, bool constp,
                                      bool volatilep);
  // 28: end a method
  bool (*class_end_method)(void *handle);
  // 29: push the class
  bool (*end_class_type)(void *handle);
  // 30: push a reference to a typedef name
  bool (*typedef_type)(void *handle, const char *name);
  // 31: push a reference to a tag
  bool (*tag_type)(void *handle, const char *name, unsigned int id,
                   debug_type_kind kind);
  // 32: pop the type; define a typedef name for it
  bool (*typedef_name)(void *handle, const char *name);
  // 33: pop the type; define a tag for it
  bool (*tag_name)(void *handle, const char *tag);
  // 34: an integer constant
  bool (*int_constant)(void *handle, const char *name, bfd_vma val);
  // 35: a floating constant
  bool (*float_constant)(void *handle, const char *name, double val);
  // 36: pop the constant's type
  bool (*typed_constant)(void *handle, const char *name, bfd_vma val);
  // 37: pop the variable's type
  bool (*variable)(void *handle, const char *name, debug_var_kind kind,
                   bfd_vma val);
  // 38: pop the return type; start a function
  bool (*start_function)(void *handle, const char *name, bool global);
  // 39: pop the parameter's type
  bool (*function_parameter)(void *handle, const char *name,
                             debug_parm_kind kind, bfd_vma val);
  // 40: open a block
  bool (*start_block)(void *handle, bfd_vma addr);
  // 41: close a block
  bool (*end_block)(void *handle, bfd_vma addr);
  // 42: end a function
  bool (*end_function)(void *handle);
  // 43: a line number
  bool (*lineno)(void *handle, const char *filename, unsigned long lineno,
                 bfd_vma addr);
  // 44: as typedef_name, for a typedef that names a tagged type by the
  // tag's own name (a C++ class's name as a type); null: typedef_name
  bool (*class_typedef_name)(void *handle, const char *name);
};

// Walks the store and calls the writer's callbacks; true when every
// callback returned true, false at the first that did not.  A pass also
// fails, with a message, once it goes past one of the limits below.
// FORWARD_TYPEDEF, when given, tells for a typedef name whether a use of
// the typedef before its own object is written may refer to it by name (the
// writer defines it later, where its object comes); otherwise such a use is
// written as the typedef's type.  It is told the kind of the type the
// typedef names, and the reference follows at once.
bool debug_write(debug_store *store, const debug_writer_ops *ops, void *handle,
                 bool (*forward_typedef)(void *handle, const char *name,
                                         debug_type_kind kind) = nullptr);

// The budget of types one pass may write (references included): a floor
// plus an allowance per arena record of the store.  Unnamed types are
// written out at every use, so input whose unnamed types are shared many
// levels deep describes exponentially many; real input stays far below.
constexpr unsigned long DEBUG_WRITE_MIN_TYPES = 1ul << 20;
constexpr unsigned long DEBUG_WRITE_TYPES_PER_RECORD = 64;
// Class ids compare each class with the earlier ones of its kind and tag,
// and comparisons may run deep: they get a budget of their own, larger by
// this factor.
constexpr unsigned long DEBUG_WRITE_COMPARE_FACTOR = 16;
// The deepest types may be nested in one another while they are written
// or compared; deeper input fails the pass rather than exhausting the stack.
constexpr int DEBUG_WRITE_MAX_DEPTH = 4000;
unsigned long debug_write_budget(const debug_store *store);

#endif

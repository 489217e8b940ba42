// The stabs reader: turns stabs (type, description, value, string) into
// calls of the debugging-representation builder.
#ifndef KESTRIX_DEBUGINFO_STABS_H
#define KESTRIX_DEBUGINFO_STABS_H

#include <bfd.h>

#include <cstddef>

#include "debuginfo/debug.h"

// Stab types the reader acts on.
enum stab_type_code {
  N_FN_SEQ = 0x0c,
  N_FN = 0x1f,
  N_GSYM = 0x20,
  N_FNAME = 0x22,
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_LCSYM = 0x28,
  N_MAIN = 0x2a,
  N_OBJ = 0x38,
  N_OPT = 0x3c,
  N_RSYM = 0x40,
  N_SLINE = 0x44,
  N_ENDM = 0x62,
  N_SO = 0x64,
  N_LSYM = 0x80,
  N_BINCL = 0x82,
  N_SOL = 0x84,
  N_PSYM = 0xa0,
  N_EINCL = 0xa2,
  N_LBRAC = 0xc0,
  N_EXCL = 0xc2,
  N_RBRAC = 0xe0,
  N_BCOMM = 0xe2,
  N_ECOMM = 0xe4
};

// In a relocatable object every section starts at address 0.  A stab value
// that a relocation completes is read as a section address: the index of
// the relocation symbol's section plus one from bit STAB_SECTION_SHIFT up,
// the offset within that section below.  The stabs writer turns such values
// back into relocations of the new ".stab" section.
constexpr int STAB_SECTION_SHIFT = DEBUG_SECTION_SHIFT;
static_assert(sizeof(bfd_vma) >= 8, "section addresses need a 64-bit bfd_vma");

// Number of type slots in one block of a type file's chain.
constexpr int STAB_TYPE_BLOCK_SLOTS = 16;
// Builtin type numbers run from -1 to -STAB_BUILTIN_COUNT.
constexpr int STAB_BUILTIN_COUNT = 34;

// One block of 16 type slots of a type file.
struct stab_type_block {
  debug_type *slots[STAB_TYPE_BLOCK_SLOTS];  // type per index, or null
};

// The type slots of one type file: block I holds indexes 16*I to 16*I+15.
struct stab_type_file {
  stab_type_block **blocks;  // blocks by number, null until first used
  int block_count;           // length of the blocks array
};

// A tag referred to before its definition.
struct pending_tag {
  pending_tag *next;     // next pending tag
  const char *name;      // the tag (a copy)
  debug_type_kind kind;  // STRUCT, UNION, ENUM..., ILLEGAL while unset
  debug_type *slot;      // filled when the tag is defined, or at the end
  debug_type *type;      // INDIRECT type referring to slot
};

// A local variable waiting for the block it belongs to.
struct pending_variable {
  pending_variable *next;  // next (older) variable
  const char *name;        // its name
  debug_type *type;        // its type
  debug_var_kind kind;     // storage kind
  bfd_vma val;             // address, offset or register
};

// A type number defined as another type ("N=M"): its uses refer to CELL,
// which holds M's type until a name is given to N.
struct stab_alias {
  stab_alias *next;    // the alias defined before
  int typenums[2];     // N
  debug_type *cell;    // what N's uses resolve to
};

// A name on the stack of open included files.
struct stab_include {
  stab_include *next;  // enclosing include
  const char *name;    // file name
};

// The symbol table's names by hash, for the addresses of global variables.
struct stab_symbol_index;

// State of the reader for one source of stabs.
struct stab_reader_state {
  // Input
  bfd *object;             // the input object (symbol leading character)
  bool sections;           // stabs come from .stab sections
  asymbol **symbols;       // the input's symbol table
  long symbol_count;       // number of symbols in it
  stab_symbol_index *global_index;  // its names, made at the first global
  // Units and files
  const char *so_string;   // file name collected from N_SO, not yet used
  bfd_vma so_value;        // value of the N_SO that started so_string
  size_t so_dir_length;    // length of the directory N_SO in so_string
  bfd_vma file_start_offset;      // added to block addresses (symbol table)
  bfd_vma function_start_offset;  // added to line and block addresses
  int compiler_marker;     // 0, 1 or 2 from the N_OPT marker string
  bool n_opt_found;        // some other N_OPT stab was seen
  const char *main_filename;      // name of the unit's main file
  stab_include *include_stack;    // open included files, innermost first
  // Functions and blocks
  bool within_function;    // between a function stab and its end
  int block_depth;         // open N_LBRAC blocks
  bfd_vma function_end;    // end of the open function from its size stab
  bool function_end_known; // function_end is set
  pending_variable *pending_variables;  // locals not yet recorded
  pending_variable *free_variables;     // recorded ones, kept for reuse
  // Types
  int file_count;               // number of type files
  stab_type_file *file_types;   // the type files, file_count of them
  debug_type *builtin_types[STAB_BUILTIN_COUNT];  // cache for -1..-34
  pending_tag *pending_tags;    // tags referred to but not yet defined
  stab_alias *aliases;          // numbers defined as other numbers
  int type_depth;               // nesting of type definitions being read
  debug_type *redefined;        // what the number last defined stood for
  // Sizes of signed [0] and unsigned [1] integers a base type name has
  // named in this unit (char before signed char, int before long).
  bool base_named[2][17];
};

// Starts reading one source of stabs.
stab_reader_state *begin_stabs(debug_store *store, bfd *object,
                               bool sections, asymbol **symbols,
                               long symbol_count);
// Reads one stab; false (after a message) when it cannot be read.
bool read_stab(debug_store *store, stab_reader_state *state, int type,
               int desc, bfd_vma value, const char *string);
// Ends the source: closes an open function, settles pending tags.
bool finish_stabs(debug_store *store, stab_reader_state *state);

// Whether NAME is made of the words of C's base type names only (bool and
// _Bool are not among them).
bool stab_base_type_name(const char *name);

// The TAGGED type of a tag already in the store, or a forward reference
// that resolves when the tag is defined.
debug_type *find_or_forward_tag(debug_store *store, stab_reader_state *state,
                                const char *name, size_t length,
                                debug_type_kind kind);

#endif

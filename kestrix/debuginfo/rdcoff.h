// Reading the debugging information that a COFF object keeps in its symbol
// table (storage classes, type words, auxiliary entries, .bf/.ef and .bb/.eb
// markers, line tables) into a debug_store.
#ifndef KESTRIX_DEBUGINFO_RDCOFF_H
#define KESTRIX_DEBUGINFO_RDCOFF_H

#include <bfd.h>

#include <cstdint>
#include <map>
#include <vector>

#include "debuginfo/debug.h"

// The COFF type word: basic type in the low bits, then derivations of two
// bits each, the outermost lowest.
constexpr unsigned int COFF_N_BTMASK = 0xf;  // basic-type mask
constexpr unsigned int COFF_N_BTSHFT = 4;    // basic-type shift
constexpr unsigned int COFF_N_TMASK = 0x30;  // mask of the outermost derivation
constexpr unsigned int COFF_N_TSHIFT = 2;    // width of one derivation

// Derivations.
constexpr unsigned int COFF_DT_PTR = 1;  // pointer
constexpr unsigned int COFF_DT_FCN = 2;  // function
constexpr unsigned int COFF_DT_ARY = 3;  // array

// Basic types.
enum coff_basic_type {
  COFF_T_NULL = 0,
  COFF_T_VOID = 1,
  COFF_T_CHAR = 2,
  COFF_T_SHORT = 3,
  COFF_T_INT = 4,
  COFF_T_LONG = 5,
  COFF_T_FLOAT = 6,
  COFF_T_DOUBLE = 7,
  COFF_T_STRUCT = 8,
  COFF_T_UNION = 9,
  COFF_T_ENUM = 10,
  COFF_T_MOE = 11,
  COFF_T_UCHAR = 12,
  COFF_T_USHORT = 13,
  COFF_T_UINT = 14,
  COFF_T_ULONG = 15,
  COFF_T_LNGDBL = 16
};
// Number of cached basic types (0 to 16).
constexpr int COFF_BASIC_TYPE_COUNT = 17;

// Storage classes.
enum coff_storage_class {
  COFF_C_AUTO = 1,
  COFF_C_EXT = 2,
  COFF_C_STAT = 3,
  COFF_C_REG = 4,
  COFF_C_EXTDEF = 5,
  COFF_C_ULABEL = 7,
  COFF_C_MOS = 8,
  COFF_C_ARG = 9,
  COFF_C_STRTAG = 10,
  COFF_C_MOU = 11,
  COFF_C_UNTAG = 12,
  COFF_C_TPDEF = 13,
  COFF_C_USTATIC = 14,
  COFF_C_ENTAG = 15,
  COFF_C_MOE = 16,
  COFF_C_REGPARM = 17,
  COFF_C_FIELD = 18,
  COFF_C_BLOCK = 100,
  COFF_C_FCN = 101,
  COFF_C_EOS = 102,
  COFF_C_FILE = 103,
  COFF_C_LINE = 104,
  COFF_C_ALIAS = 105,
  COFF_C_HIDDEN = 106,
  COFF_C_EFCN = 255
};

// Array dimensions in an auxiliary entry.
constexpr int COFF_DIMNUM = 4;
// Type slots per block of the slot chain.
constexpr int COFF_SLOT_BLOCK_SIZE = 16;
// Structures whose members define structures of their own, nested deeper
// than this, are refused (a real compiler never nests them at all).
constexpr int COFF_MAX_STRUCT_DEPTH = 32;

// The fields of one symbol-table entry that the reader uses.
struct coff_syment {
  bfd_vma value;        // n_value
  long scnum;           // section number
  unsigned int type;    // type word
  int sclass;           // storage class
  int numaux;           // number of auxiliary entries
};

// The fields of an auxiliary entry that the reader uses.
struct coff_auxent {
  long tagndx;                           // tag index (symbol number)
  unsigned int lnno;                     // line number (misc word, first half)
  unsigned int size;                     // size (misc word, second half)
  bfd_vma fsize;                         // function size (whole misc word)
  unsigned short dimen[COFF_DIMNUM];     // array dimensions
  long endndx;                           // end index (symbol number)
};

// The object's symbol table as it is in the file: entries of a fixed size
// (auxiliary entries included) and the string table after them.
struct coff_raw_symbols {
  std::vector<bfd_byte> entries;  // all entries
  long count;                     // number of entries
  unsigned int entry_size;        // 18, or 20 for the big-object form
  std::vector<bfd_byte> strings;  // the string table, its size word included
};

// Where the walk over the symbol table is.
struct coff_symbol_cursor {
  asymbol **syms;               // the library's symbol table
  long symcount;                // its count
  long symno;                   // index of the next symbol to read
  long coff_symno;              // COFF symbol number of that symbol
  const coff_raw_symbols *raw;  // the entries behind the symbols
  int struct_depth;             // structures being read, innermost last
};

// Types defined by symbol numbers, and the basic types made so far.
struct coff_type_slots {
  std::map<long, debug_type **> blocks;           // block k: numbers 16k..16k+15
  debug_type *basic[COFF_BASIC_TYPE_COUNT];       // cached basic types
};

// A function symbol seen, waiting for its .bf.
struct pending_function {
  const char *name;       // null when none
  int sclass;             // its storage class
  unsigned int type;      // its type word
  bfd_vma start;          // its address
  long symno;             // its symbol number
  bfd_vma end;            // address past its end, 0 when unknown
  alent *lines;           // its line table, or null
  bfd_vma section_start;  // start address of its section
};

// Reads the COFF symbol table's debugging information into STORE; true on
// success, false after a message.
bool read_coff_debugging(bfd *abfd, asymbol **syms, long symcount,
                         debug_store *store);

// Address of the type slot of a symbol number (made empty when new).
debug_type **get_type_slot(coff_type_slots *slots, long symno);

// The type of a type word.  AUX, when given, supplies tag index and array
// dimensions (the dimensions are used up, one per array derivation); it is
// handed to the basic type only when USEAUX is set.
debug_type *read_coff_type(bfd *abfd, coff_symbol_cursor *cursor,
                           coff_type_slots *slots, long symno,
                           unsigned int type, coff_auxent *aux, bool useaux,
                           debug_store *store);
debug_type *read_coff_base_type(bfd *abfd, coff_symbol_cursor *cursor,
                                coff_type_slots *slots, long symno,
                                int basic, coff_auxent *aux,
                                debug_store *store);
debug_type *read_coff_struct(bfd *abfd, coff_symbol_cursor *cursor,
                             coff_type_slots *slots, int basic,
                             const coff_auxent *aux, debug_store *store);
debug_type *read_coff_enum(bfd *abfd, coff_symbol_cursor *cursor,
                           coff_type_slots *slots, const coff_auxent *aux,
                           debug_store *store);
bool record_coff_symbol(bfd *abfd, coff_type_slots *slots, asymbol *sym,
                        long symno, const coff_syment *syment,
                        debug_store *store, debug_type *type,
                        bool within_function);

// Reads the symbol table of the object's file (a plain or big object, or
// an image behind its MZ header) through the library's file access.  False,
// with the library's error set, when the file holds no whole table.
bool read_coff_raw_symbols(bfd *abfd, coff_raw_symbols *raw);

#endif

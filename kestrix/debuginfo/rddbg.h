// Finding the debugging information of an input object and reading it into
// one debug_store: stabs in sections or in the symbol table, IEEE-695
// records, COFF symbol-table information.
#ifndef KESTRIX_DEBUGINFO_RDDBG_H
#define KESTRIX_DEBUGINFO_RDDBG_H

#include <bfd.h>

#include <string>

#include "debuginfo/debug.h"

// Size of one entry of a .stab section.
constexpr int STAB_ENTRY_SIZE = 12;
// Number of stabs remembered for the report after a stabs error.
constexpr int SAVED_STABS_COUNT = 16;

// One remembered stab.
struct saved_stab {
  bool used;           // the slot holds a stab
  int type;            // stab type
  int desc;            // description
  bfd_vma value;       // value
  std::string string;  // private copy of the string
};

// The ring of the last stabs read; emptied after each source of stabs and
// after an error report.
struct saved_stabs_ring {
  saved_stab entries[SAVED_STABS_COUNT];  // the slots
  int next;                               // slot the next stab goes to
};
extern saved_stabs_ring saved_stabs;

// Reads every kind of debugging information the object carries; null
// (after messages) on failure or when there is none.  UNREADABLE, when
// given, is set when there was debugging information that could not be
// read, and cleared otherwise.
debug_store *read_debugging_info(bfd *abfd, asymbol **syms, long symcount,
                                 bool *unreadable = nullptr);

void remember_stab(int type, int desc, bfd_vma value, const char *string);
// "Last stabs entries before error:" and the remembered stabs, oldest first.
void report_stab_context(void);
void clear_saved_stabs(void);

// Readers of the other formats, called by read_debugging_info: the COFF
// reader (rdcoff), and the IEEE-695 reader, whose entry reports that the
// format is not supported yet until its module is written.
bool read_coff_debugging(bfd *abfd, asymbol **syms, long symcount,
                         debug_store *store);
bool read_ieee_debugging_info(debug_store *store, bfd *abfd,
                              const bfd_byte *bytes, bfd_size_type length);

#endif

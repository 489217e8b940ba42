// The IEEE-695 debugging reader: the records of an IEEE object's ".debug"
// section read into a debug_store.
#ifndef KESTRIX_DEBUGINFO_IEEE_H
#define KESTRIX_DEBUGINFO_IEEE_H

#include <bfd.h>

#include "debuginfo/debug.h"

// Reads every record of DATA (LENGTH bytes, the contents of the ".debug"
// section of INPUT) into STORE.  INPUT supplies the file name for messages,
// the sections that expressions refer to and the architecture of register
// numbers.  True when every record was read and every block closed; false
// after a message on standard error.  No name handed to the store points
// into DATA.
bool read_ieee_debugging_info(debug_store *store, bfd *input,
                              const bfd_byte *data, bfd_size_type length);

// A register number of the records as the store numbers it for ARCH (the
// inverse of the writer's numbering).
unsigned long ieee_reader_register_number(enum bfd_architecture arch,
                                          unsigned long reg);

#endif

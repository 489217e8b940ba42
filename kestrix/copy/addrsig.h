// The address-significance table of relocatable ELF objects across a copy.
#pragma once

#include <bfd.h>

#include <sys/types.h>

// True when `section` of an ELF input is an address-significance table
// (a list of symbol-table indices).
bool is_address_significance_table(bfd *input, asection *section);

// In the ELF object written at `offset` (`size` bytes) of the open file
// `fd`: links every address-significance table that the library wrote
// without a link to the object's symbol table.  False when the file could
// not be written.  `contents`, when given, holds the object's bytes as the
// file does: the object is read from there instead of the file, and the
// links are set there too, and in the file only when `fd` is open.
bool link_address_significance(int fd, off_t offset, size_t size,
                               unsigned char *contents = nullptr);

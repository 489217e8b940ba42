// Section groups of relocatable ELF objects across a copy.
#pragma once

#include <bfd.h>

// After the library has matched the output groups to the copied sections
// (the private header copy): removes from the output every group section
// none of whose member sections is copied, so that no empty group is
// written.  The input group then has no output section.
void drop_emptied_groups(bfd *input, bfd *output);

// For every section group of an ELF input that is copied, marks its
// signature symbol to be kept and tells the output group which symbol it
// is, so that the library can write the group.  Returns false with a
// message when a group cannot be described to the library.
bool keep_group_signatures(bfd *input, asymbol **symbols, long count);

// True when the symbol is the signature of a copied group of the object
// (after keep_group_signatures).
bool is_group_signature(const asymbol *symbol);

// After filtering: true when every signature found by keep_group_signatures
// is still in the output table; otherwise reports the first one missing.
bool group_signatures_kept(bfd *output, asymbol **table, long count);

// With no symbol table at all: false (after a message) when the input has
// section groups to copy, which cannot be written without their symbols.
bool groups_allow_no_symbols(bfd *input, bfd *output);

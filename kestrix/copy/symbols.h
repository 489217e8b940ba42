// Symbol edits beyond keeping and stripping: renaming, prefixing, changing
// bindings and adding symbols.
#pragma once

#include "copy/engine.h"

#include <bfd.h>

// True when some edit asks for the symbol filter to run.
bool symbol_edits_wanted();

// Checks the renaming lists once the options are read; ends the program
// with a message on a name renamed twice or two names renamed to one.
void check_symbol_renames();

// Prepares the edits for one input object (the visibility of its ELF
// symbols for --localize-hidden); false after a message.
bool prepare_symbol_edits(bfd *input, long count);

// Changes the binding of input symbol `index` as -L, -G, -W, --weaken,
// --globalize-symbol and --localize-hidden ask; runs before the decision
// whether the symbol is kept, on the name the lists are written for.
void edit_symbol_binding(asymbol *symbol, long index);

// Gives a kept symbol its output name (--redefine-sym, --prefix-symbols).
void rename_symbol(bfd *input, asymbol *symbol);

// Appends the symbols of --add-symbol to `table` (which has room for
// them) after `count` entries and returns the new count; -1 after a
// message when a named section is not in the output.
long append_added_symbols(bfd *output, asymbol **table, long count);

// Flag bits for one word of --add-symbol; 0 for an unknown word.
flagword added_symbol_flag(const char *word);

// Reads a list of symbol names (one a line, "#" starts a comment); ends
// the program with a message when the file cannot be read.
std::vector<std::string> read_symbol_file(const char *path);

// The options of both modes beyond the classic set: their table, their
// effect on copy_settings and their lines in the usage text.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <vector>

// Settings of a run kept by the command line, not by the engine.
struct extended_run {
  bool preserve_dates = false;  // -p: the output gets the input's times
  int change_warnings = -1;     // --change-warnings 1, --no-change-warnings 0
};

// Which mode an option table is for.
enum option_mode_kind {
  OPTIONS_COPY = 0,   // the copier
  OPTIONS_STRIP = 1,  // the stripper
};

// The classic table (ending with a null entry) followed by the mode's
// newer options, ready for getopt_long.
std::vector<struct option> mode_options(const struct option *classic, option_mode_kind mode);

// Short letters of the newer options of a mode, for the getopt string.
const char *extended_short_options(option_mode_kind mode);

// Applies a newer option; false when `c` is none of them.
bool handle_extended_option(int c, const char *argument, option_mode_kind mode,
                            extended_run &run, void (*usage)(FILE *, int));

// The usage lines of the mode's newer options.
void print_extended_usage(FILE *stream, option_mode_kind mode);

// Checks made once all options are read (ends the program on a conflict).
void check_extended_options(option_mode_kind mode);

// --adjust-section-vma and its newer spellings: SECTION{=,+,-}VAL for the
// address, the load address or both.
void section_address_option(const char *argument, const char *option, bool vma, bool lma);

// The program entry of the object copier: its two modes, their options and
// the loop over the files.
#pragma once

#include <bfd.h>

#include <cstdio>

// How the program decides between copying and stripping (a build setting).
enum tool_mode_kind {
  TOOL_BY_NAME = -1,  // by the program name: "...strip" strips
  TOOL_COPY = 0,      // always the copier
  TOOL_STRIP = 1,     // always the stripper
};

// Sets program_name and the library state for a run.
void start_program(const char *argv0);

// True when the mode (and, by name, program_name) selects the stripper.
bool runs_stripper(tool_mode_kind mode, const char *name);

void run_copy_mode(int argc, char **argv);
void run_strip_mode(int argc, char **argv);

[[noreturn]] void print_copy_usage(FILE *stream, int status);
[[noreturn]] void print_strip_usage(FILE *stream, int status);

flagword parse_section_flags(const char *text);

// -K and -N (and their file forms): one list, either of names to keep or
// of names to strip; mixing the two ends the program with the mode's usage.
void add_symbol_name(const char *name, bool keeps, void (*usage)(FILE *, int));

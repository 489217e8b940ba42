// Error reports, target lists, temporary names and address arguments shared
// by the copy engine and the command line.
#pragma once

#include <bfd.h>

#include <cstdio>
#include <string>

// Lets the heap grow in large steps backed by huge pages where the system
// offers them; called once at start-up, before the first copy.
void prepare_heap();

// Process identity.
extern const char *program_name;  // argv[0]; first "%s" of every message

// Messages the library printed through its error handler: each one means
// the copy under way is not to be trusted.
extern int library_error_count;  // messages printed so far in this run

// Routes the library's error handler through a counter (it still prints
// the library's own message).
void install_library_error_handler();

// Files this run created and that must not outlive a failure: a fatal
// error or a signal removes them.  The caller forgets a file once it is
// kept or already removed.
void track_created_file(const char *path);
void forget_created_files();
void remove_created_files();

// "prog: text: library message" (or "prog: library message" for null).
void report_bfd_error(const char *text);
[[noreturn]] void fatal_bfd_error(const char *text);
[[noreturn]] void fatal_error(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// "prog: Matching formats: a b c" for an ambiguously recognised file.
void report_matching_formats(char **formats);

// "name: supported targets: ..." (or "Supported targets: ..." for null).
void print_supported_targets(const char *name, FILE *stream);

// A new file named "stXXXXXX" beside `path`, created exclusively; the open
// descriptor goes to *fd when fd is given (else it is closed).  Returns the
// name, or "" with errno set when the file cannot be created.
std::string make_temp_name(const char *path, int *fd = nullptr);

// The directory-relative template for `path` without creating anything:
// the directory part of `path`, "/", "stXXXXXX".
std::string temp_name_template(const char *path);

// An address argument in base 0; trailing characters end the program with
// "prog: option: bad number: text".
bfd_vma parse_address(const char *text, const char *option);

// Separate debugging files, compressed debugging sections and outputs
// without section headers.
#pragma once

#include <bfd.h>

// Library flags a freshly opened input needs before its format is checked
// (decompression of its debugging sections).
void prepare_input_bfd(bfd *input);

// Library flags of a freshly opened output (an object, an archive or an
// archive member's copy): the compression of debugging sections.
void prepare_output_bfd(bfd *output);

// Makes the .gnu_debuglink section of --add-gnu-debuglink in the output;
// false after a message.
bool create_debuglink_section(bfd *output);

// Writes its contents: the debugging file's name and the CRC-32 of its
// bytes; false after a message.
bool fill_debuglink_section(bfd *output);

// --strip-sections, once the output is written at `path` (named `shown`
// in messages): drops the section header table of an executable or shared
// object, keeping what its segments hold.  False after a message.
bool remove_section_headers(const char *path, const char *shown);

// Why --strip-sections refuses other files.
extern const char strip_sections_refusal[];

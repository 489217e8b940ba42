// The optional header of PE images across a copy.
#pragma once

#include <bfd.h>

// For a PE image copied to a PE image: gives the output the input's
// optional header (image base, alignments, versions, subsystem, stack and
// heap sizes, data directories), which the library lays the output out by
// but does not copy itself.  Must run after the output's format is set and
// before any contents are written.  True when there is nothing to do or
// the header was handed over; false after a message when the image cannot
// be copied faithfully.
bool copy_pe_optional_header(bfd *input, bfd *output);

// For a PE image output: gives SECTION, a new section that nothing loads
// (the stabs of --debugging), the first address past the image's other
// sections, aligned as they are; at address 0 it would lie below the image
// base, which the library warns about and loaders refuse.  Does nothing
// for other outputs.
void place_after_image(bfd *output, asection *section);

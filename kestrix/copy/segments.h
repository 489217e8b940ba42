// The loadable segments of an ELF executable or shared object.
#pragma once

#include <bfd.h>

#include <vector>

// The part of memory one loadable segment fills from the file.
struct load_segment {
  bfd_vma start;  // first address
  bfd_vma end;    // address after the last byte read from the file
};

// The loadable segments of an ELF input with program headers, in table
// order; empty for any other input or a table that cannot be read.
std::vector<load_segment> read_load_segments(bfd *abfd);

// True when both addresses lie in the file image of one segment.
bool in_one_segment(const std::vector<load_segment> &segments, bfd_vma first, bfd_vma last);

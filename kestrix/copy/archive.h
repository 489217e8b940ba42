// Copying an archive member by member, held in memory.
#pragma once

#include <bfd.h>

// Copies every member of `input` into the new archive `output` (opened for
// writing), then writes and closes both.  Object members go through
// copy_object_file; other members are carried over unchanged.  A null
// output target keeps each member's own target.  The member header fields
// (date, owner, group, mode) follow copy_settings.member_headers; when the
// library writes the archive, they are set in the file at `output_path`
// afterwards.
void copy_archive_members(bfd *input, bfd *output, const char *output_target,
                          const char *output_path);

// Opens the archive at `path` from a copy of the whole file in memory, so
// that the many small reads and seeks of a member-by-member copy cost no
// system calls.  Null when `path` is not a regular file that starts as an
// archive, is larger than the copy may grow, or cannot be read: the caller
// then opens it as usual, which gives the usual messages.
bfd *open_archive_in_memory(const char *path, const char *target);

// The time the copier puts where it must set one itself (the symbol map):
// SOURCE_DATE_EPOCH when it is set to a number, else 0.
long long archive_fixed_time();

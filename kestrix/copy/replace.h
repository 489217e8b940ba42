// Putting a finished output in place of the file it replaces.
#pragma once

// Moves `temporary` onto `destination` keeping links, owner and mode; 0 on
// success, -1 on failure (with a message except when the destination
// cannot be examined).
int put_output_in_place(const char *temporary, const char *destination);

// Copies the bytes of `source` into `destination` (through any link);
// 0 on success, -1 with errno of the failing call.  *touched is set once
// the destination has been opened (and so truncated).
int simple_copy(const char *source, const char *destination, bool *touched = nullptr);

// The signature block under an article or a letter: a fixed file, or one
// chosen at random from a signature directory with an optional fixed part
// in front.
#pragma once

#include <cstdio>

// Writes the signature block for the current group at fp's position; the
// mail flag asks for ~/.signature too (see the .cpp).
void append_signature(FILE *fp, bool mail);
// An open stream on a file chosen at random below directory, or null.
// The working directory is changed by the search; the caller restores it.
FILE *pick_random_signature(const char *directory);

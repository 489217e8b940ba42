// Post-processing of the files a save command just wrote: shell archives
// run through the shell, uuencoded parts joined and decoded, the result's
// checksum shown and its zoo or zip archive tested, listed or extracted.
#pragma once

#include <string>

// Letter n, s, u, l, e, L or E; 0 when the save list is empty, else 1.
int post_process_saved(int letter);
void unshar_saved();
// Type 2 decode only, 3 / 4 list / extract zoo, 5 / 6 list / extract zip.
void uudecode_saved(int type);
void delete_saved_files();
// The path of the regular file of directory modified last, or "".
std::string newest_file(const std::string &directory);
// The begin line of a uuencoded file with its mode kept to the permission
// bits and its file name reduced to a safe name in the current directory.
std::string safe_begin_line(const char *line);

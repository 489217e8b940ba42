// Standard input and output as files of the copier, and file dates.
#pragma once

#include <string>
#include <sys/stat.h>

// The private directory that holds the copies of standard input and of
// what goes to standard output; removed by remove_standard_files.
struct standard_files {
  std::string directory;  // made on first use, empty before
};

// Copies standard input into a new file of the directory and returns its
// name, or "" after a message.
std::string read_standard_input(standard_files &files);

// A new empty file of the directory for an output that goes to standard
// output; "" after a message.
std::string standard_output_file(standard_files &files);

// Writes the file's bytes to standard output; false after a message.
bool write_standard_output(const std::string &path);

// Removes the directory and what it holds.
void remove_standard_files(standard_files &files);

// Gives `path` the access and modification times of `info`; false after a
// message.
bool preserve_file_dates(const struct stat &info, const char *path);

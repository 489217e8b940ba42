// The check a prepared article passes before it may be posted: a header
// of "Name: value" lines with a Subject and a Newsgroups line and no From
// line, a blank line after it, and body lines of a sensible width.
#pragma once

constexpr int CHECK_MAX_GROUPS = 20;   // newsgroup names the check lists
constexpr int CHECK_MAX_COLUMNS = 78;  // widest body line without a warning

// Prints the findings for the file at path on the error stream (after
// clearing the screen for them); 1 when the file has no error.
int check_article(const char *path);

// Spool directories offered by a news server through its "spooldir"
// command extension: the list, the switch at connection time, and the
// switch on request.
#pragma once

/* Spool directory state */
extern bool spooldirs_in_use;       // the server answered "spooldir list" with success
extern int spooldir_cursor;         // entry under the cursor on the page
extern int first_spooldir_on_screen;
extern int last_spooldir_on_screen;

// Empties spooldir_list.
void clear_spooldir_list();
bool load_spooldir_list();
void init_spooldir();
bool set_spooldir(const char *alias);
// Parses one list line "state alias [comment]" into spooldir_list's next
// entry.  The alias becomes a directory name: a line whose alias is empty,
// "." or "..", or holds a '/' or a control byte is ignored (false).
bool add_spooldir_line(const char *line);

#include <cstddef>

#include "screen/listpage.h"

// The page's keys, their help lines and commands, in help-page order.
extern const key_result_command spooldir_keys[];
extern const size_t spooldir_key_count;

// The l page: false when there is nothing to show (with a message), true
// once it was shown (the caller redraws).
bool spooldir_level();
void show_spooldir_page();
// Formats entry i of spooldir_list as its page row into out.
void format_spooldir_line(int i, char *out, size_t size);

// Spool directories offered by a news server through its "spooldir"
// command extension: the list, the switch at connection time, and the
// switch on request.
#pragma once

/* Spool directory state */
extern bool spooldirs_in_use;       // the server answered "spooldir list" with success
extern int spooldir_cursor;         // entry under the cursor on the page
extern int first_spooldir_on_screen;
extern int last_spooldir_on_screen;

bool load_spooldir_list();
void init_spooldir();
bool set_spooldir(const char *alias);
// Parses one list line "state alias [comment]" into spooldir_list's next entry.
void add_spooldir_line(const char *line);

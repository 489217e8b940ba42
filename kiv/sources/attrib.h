// Per-group settings: every group gets the global defaults, then what the
// user's attributes file says for it.
#pragma once

// Gives every group of group_table the global defaults.
void apply_attribute_defaults();
// The defaults, then the attributes file (nothing more when it is missing).
void load_group_attributes();
// Writes a new attributes file holding only its explanatory comment.
void create_attributes_file();
// Applies one line of the attributes file; *group is the group selected by
// the last "newsgroup=" line (-1 for none).
void apply_attribute_line(const char *line, int *group);

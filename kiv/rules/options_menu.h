// The options menu: eighteen of the settings on its first page and the
// news server connection's on a second, edited in place with toggles,
// value cycles, numbers and path edits, reached with M from the
// selection, index and pager levels.
#pragma once

// The menu; group_name is the current group (empty at the selection level).
// Always 0.  Leaving with a key other than ESC or q writes the options file.
int options_menu(const char *group_name);
// Draws the menu page; also the menu's redraw after a stop or a resize.
void draw_options_menu();

// Kill and auto-select rules: the kill file, applying the rules to the
// loaded articles of a group, and the menu that builds a rule from the
// current article.  The rules themselves live in kill_list (core/tables.h).
#pragma once

#include <string>

/* Kill file state */
// What a corrupt kill file held from the first rule that could not be read
// to its end, exactly as it was; written back after the rules on every save
// so that the user's unreadable rules are never lost.  Empty when the file
// was read whole.
extern std::string kill_file_tail;

// Empties kill_list and reads kill_file_path: the number of rules read, or 0
// when the file is missing or corrupt ("Corrupt kill file %s"; the rules
// before the fault stay in the list).
int read_kill_file();
// Writes every rule (and kill_file_tail) to kill_file_path through a
// temporary file put in place when complete; nothing when there are no
// rules or the file cannot be written.
void write_kill_file();
// Frees every rule's patterns; kill_count becomes 0.
void clear_kill_list();

// Applies the rules to the loaded articles of group_table[group], setting
// killed_count and hot_count; true when some rule was tried on an article.
bool apply_kill_rules(int group);
// Every killed article becomes unread again; true when any changed.
bool unkill_all();

// The menu that builds a rule from art_table[article]; true when the kill
// file was changed or edited, so that the caller applies the rules again.
bool kill_art_menu(const char *group_name, int article);
// The option chooser of the menu: shows options[0] behind label on row;
// Space shows the next one, Return takes the one shown (its index), ESC
// gives -1.  count is 1 to 4.
int prompt_list(int row, const char *help_text, const char *label, const char *const *options,
                int count);

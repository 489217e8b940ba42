// Section rules with names and patterns: which input sections are copied,
// under which name, with which address, flags, alignment and contents.
#pragma once

#include "copy/engine.h"

#include <bfd.h>

// True when the rule's name (or pattern) matches the section name.
bool section_rule_matches(const section_rule *rule, const char *name);

// The rule that decides one setting for sections of this name: none when a
// "!" rule carrying the setting matches; otherwise the newest matching rule
// that carries it.  The rules found are marked used.
section_rule *matching_section_rule(const char *name, bool (*carries)(const section_rule &));

// -R, -j, --keep-section and --strip-sections: true when the section is not
// copied.
bool section_removed_by_rules(const asection *section);

// The name the section gets in the output (--rename-section).
const char *output_section_name(const asection *section);

// Refuses a renaming onto a name another copied section of the input keeps
// (or another renamed section takes); false after a message.
bool check_section_renames(bfd *input);

// Refuses --update-section contents that a section cannot take: a section
// without contents, or a loaded section of a linked file that would grow.
// False after a message.
bool check_section_updates(bfd *input);

// The output flags of a copied section: --rename-section or
// --set-section-flags flags with the input's contents bit, and the changes
// of --only-keep-debug.
flagword output_section_flags(const asection *section);

// The --update-section rule of the section, or null.
const section_rule *update_rule_for(const asection *section);

// True when --only-keep-debug keeps no contents of the section.
bool contents_dropped_for_debug_file(const asection *section);

// Writes the sections named by --dump-section to their files; false after
// a message.
bool dump_sections(bfd *input);

// Clears the used marks before a file is copied.
void clear_section_rule_marks();

// Reports every rule of --only-section, --rename-section, --dump-section or
// --update-section with a plain name that met no section; false when there
// was one.
bool report_unmatched_section_rules(const char *file);

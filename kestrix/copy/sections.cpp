// Section rules beyond the classic exact names.  Every option that names
// sections may give a plain name or a pattern with *, ? and [...]; a leading
// "!" exempts the sections the rest matches.  For each setting (removal,
// keeping, addresses, flags, renaming, alignment, new contents) the newest
// rule carrying it decides, unless an exempting rule matches.  Plain names
// that must find a section (-j, --rename-section, --dump-section,
// --update-section) are checked once the file is copied, so that a typing
// error fails the copy instead of silently doing nothing.  Dumped contents
// reach their files through a temporary file renamed into place.

#include "copy/sections.h"

#include "copy/replace.h"
#include "copy/services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool section_rule_matches(const section_rule *rule, const char *name) {
  if (rule->is_pattern) return fnmatch(rule->name, name, 0) == 0;
  return strcmp(rule->name, name) == 0;
}

section_rule *matching_section_rule(const char *name, bool (*carries)(const section_rule &)) {
  section_rule *found = nullptr;
  for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next) {
    if (!carries(*rule) || !section_rule_matches(rule, name)) continue;
    rule->used = true;
    if (rule->negated) return nullptr;
    if (found == nullptr) found = rule;
  }
  return found;
}

// True when some rule carrying the setting is not an exemption; for -j,
// where exemptions alone mean "all the others".
static bool has_positive_rule(bool (*carries)(const section_rule &)) {
  for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next)
    if (carries(*rule) && !rule->negated) return true;
  return false;
}

static bool carries_remove(const section_rule &rule) { return rule.remove; }
static bool carries_keep(const section_rule &rule) { return rule.keep; }
static bool carries_keep_only(const section_rule &rule) { return rule.keep_only; }
static bool carries_rename(const section_rule &rule) { return rule.rename_to != nullptr; }
static bool carries_update(const section_rule &rule) { return rule.update_given; }
static bool carries_dump(const section_rule &rule) { return rule.dump_file != nullptr; }
static bool carries_flags(const section_rule &rule) { return rule.flags_given; }

bool section_removed_by_rules(const asection *section) {
  const char *name = bfd_section_name(section);
  // A new debugging link replaces the input's.
  if (copy_settings.debuglink_file != nullptr && strcmp(name, ".gnu_debuglink") == 0) return true;
  if (matching_section_rule(name, carries_keep) != nullptr) return false;
  if (matching_section_rule(name, carries_remove) != nullptr) return true;
  if (copy_settings.any_keep_only) {
    bool listed = false;
    for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next)
      if (rule->keep_only && rule->negated && section_rule_matches(rule, name)) {
        rule->used = true;
        return true;
      }
    if (matching_section_rule(name, carries_keep_only) != nullptr) listed = true;
    if (!listed && has_positive_rule(carries_keep_only)) return true;
  }
  if (copy_settings.strip_section_headers && (bfd_section_flags(section) & SEC_ALLOC) == 0)
    return true;
  return false;
}

const char *output_section_name(const asection *section) {
  section_rule *rule = matching_section_rule(bfd_section_name(section), carries_rename);
  return rule != nullptr ? rule->rename_to : bfd_section_name(section);
}

bool check_section_renames(bfd *input) {
  if (!copy_settings.section_rules) return true;
  struct copied {
    const asection *section;
    const char *name;
    bool renamed;
  };
  std::vector<copied> kept;
  for (asection *s = input->sections; s != nullptr; s = s->next) {
    if (section_removed_by_rules(s)) continue;
    const char *name = output_section_name(s);
    kept.push_back({s, name, name != bfd_section_name(s)});
  }
  for (size_t i = 0; i < kept.size(); i++) {
    if (!kept[i].renamed) continue;
    for (size_t j = 0; j < kept.size(); j++) {
      if (j == i || strcmp(kept[i].name, kept[j].name) != 0) continue;
      fprintf(stderr,
              "%s: %s: cannot rename section `%s' to `%s': a section of that name is "
              "already copied\n",
              program_name, bfd_get_filename(input), bfd_section_name(kept[i].section),
              kept[i].name);
      return false;
    }
    for (added_section *added = copy_settings.added_sections; added; added = added->next)
      if (strcmp(added->name, kept[i].name) == 0) {
        fprintf(stderr,
                "%s: %s: cannot rename section `%s' to `%s': --add-section adds that name\n",
                program_name, bfd_get_filename(input), bfd_section_name(kept[i].section),
                kept[i].name);
        return false;
      }
  }
  return true;
}

bool check_section_updates(bfd *input) {
  bool linked = (bfd_get_file_flags(input) & (EXEC_P | DYNAMIC)) != 0;
  for (asection *s = input->sections; s != nullptr; s = s->next) {
    const section_rule *rule = matching_section_rule(bfd_section_name(s), carries_update);
    if (rule == nullptr) continue;
    const char *problem = nullptr;
    if ((bfd_section_flags(s) & SEC_HAS_CONTENTS) == 0)
      problem = "it has no contents";
    else if (linked && (bfd_section_flags(s) & SEC_ALLOC) != 0 &&
             rule->update_size > bfd_section_size(s))
      // The segments of a linked file leave no room for a loaded section
      // to grow.
      problem = "the new contents are larger than the loaded section";
    if (problem != nullptr) {
      fprintf(stderr, "%s: %s: cannot update section `%s': %s\n", program_name,
              bfd_get_filename(input), bfd_section_name(s), problem);
      return false;
    }
  }
  return true;
}

bool contents_dropped_for_debug_file(const asection *section) {
  if (!copy_settings.only_keep_debug) return false;
  flagword flags = bfd_section_flags(section);
  if ((flags & SEC_ALLOC) == 0) return false;
  // Notes (the build identifier above all) let a debugger match the file.
  return strncmp(bfd_section_name(section), ".note", 5) != 0;
}

flagword output_section_flags(const asection *section) {
  const char *name = bfd_section_name(section);
  flagword flags = bfd_section_flags(section);
  section_rule *renamed = matching_section_rule(name, carries_rename);
  section_rule *rule = matching_section_rule(name, carries_flags);
  if (renamed != nullptr && renamed->rename_flags_given)
    flags = (flags & SEC_HAS_CONTENTS) | renamed->rename_flags;
  else if (rule != nullptr)
    flags = (flags & SEC_HAS_CONTENTS) | rule->flags;
  // The relocations stay: the debugging sections' own refer to these
  // sections, and a section group counts them among its members.
  if (contents_dropped_for_debug_file(section)) flags &= ~(SEC_HAS_CONTENTS | SEC_LOAD);
  return flags;
}

const section_rule *update_rule_for(const asection *section) {
  return matching_section_rule(bfd_section_name(section), carries_update);
}

// Writes `size` bytes to `path` through a temporary file beside it; an
// existing file keeps its links, owner and mode.  False after a message.
static bool write_whole_file(const char *path, const unsigned char *data, bfd_size_type size) {
  int fd = -1;
  std::string temporary = make_temp_name(path, &fd);
  if (temporary.empty()) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
    return false;
  }
  bfd_size_type done = 0;
  while (done < size) {
    ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) {
      fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(put < 0 ? errno : ENOSPC));
      close(fd);
      unlink(temporary.c_str());
      return false;
    }
    done += put;
  }
  struct stat old;
  bool exists = lstat(path, &old) == 0;
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  if (close(fd) != 0) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  if (exists) return put_output_in_place(temporary.c_str(), path) == 0;
  if (rename(temporary.c_str(), path) != 0) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool dump_sections(bfd *input) {
  // Every section is matched before any file is written.  One file holds
  // one section: a pattern matching a second one would silently overwrite
  // the first.
  std::vector<std::pair<asection *, const section_rule *>> dumps;
  for (asection *s = input->sections; s != nullptr; s = s->next) {
    section_rule *rule = matching_section_rule(bfd_section_name(s), carries_dump);
    if (rule == nullptr) continue;
    for (auto &done : dumps)
      if (done.second == rule) {
        fprintf(stderr, "%s: %s: --dump-section %s: more than one section matches\n",
                program_name, bfd_get_filename(input), rule->name);
        return false;
      }
    if ((bfd_section_flags(s) & SEC_HAS_CONTENTS) == 0) {
      fprintf(stderr, "%s: %s: cannot dump section `%s': it has no contents\n", program_name,
              bfd_get_filename(input), bfd_section_name(s));
      return false;
    }
    dumps.push_back({s, rule});
  }
  for (auto &[s, rule] : dumps) {
    bfd_size_type size = bfd_section_size(s);
    std::vector<unsigned char> contents(size > 0 ? size : 1);
    if (!read_section_contents(input, s, contents.data(), size)) {
      report_bfd_error(bfd_get_filename(input));
      return false;
    }
    if (!write_whole_file(rule->dump_file, contents.data(), size)) return false;
  }
  return true;
}

void clear_section_rule_marks() {
  for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next)
    rule->used = false;
}

bool report_unmatched_section_rules(const char *file) {
  bool all_found = true;
  for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next) {
    if (rule->used || rule->is_pattern || rule->negated) continue;
    const char *option = rule->keep_only        ? "--only-section"
                         : rule->rename_to      ? "--rename-section"
                         : rule->dump_file      ? "--dump-section"
                         : rule->update_given   ? "--update-section"
                                                : nullptr;
    if (option == nullptr) continue;
    fprintf(stderr, "%s: %s: %s: no section `%s' in the input\n", program_name, file, option,
            rule->name);
    all_found = false;
  }
  return all_found;
}

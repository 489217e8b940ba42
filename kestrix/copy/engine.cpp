// The copy engine.  One input file, an object or an archive of objects, is
// copied to one output file through the object library; on the way the
// settings of the command line are applied: symbols are dropped, renamed or
// kept, sections removed, moved, re-flagged or added, the gaps between
// loaded sections filled, the last one padded, and one byte of every group
// kept for PROM programmers.  The library does the format work; this module
// decides what is copied, in which order and with which values.  Every
// failure is reported here and recorded in exit_status; the caller decides
// from it whether the output is kept.

#include "copy/engine.h"

#include "copy/convert.h"
#include "copy/elfgroups.h"
#include "copy/services.h"

#include <libiberty/libiberty.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

copy_settings_rec copy_settings;
int exit_status = 0;
bool output_created = false;

// Symbol tables of the object being copied.  Both survive one object copy
// and are released at the start of the next.
static asymbol **input_symbols = nullptr;   // as read from the input
static asymbol **output_symbols = nullptr;  // given to the output
static long output_symbol_count = 0;        // entries of output_symbols

// Gap filling of the object being copied, filled before the symbols and
// written after the section contents.
static std::vector<asection *> sorted_sections;  // by section_order
static std::vector<bfd_size_type> section_gaps;  // bytes added per section
static bfd_size_type largest_gap = 0;            // biggest entry of the gaps

// Largest piece written at once for gap and padding bytes.
static const bfd_size_type fill_piece = 8192;

void reset_copy_settings() {
  while (section_rule *rule = copy_settings.section_rules) {
    copy_settings.section_rules = rule->next;
    free(rule->name);
    delete rule;
  }
  while (added_section *added = copy_settings.added_sections) {
    copy_settings.added_sections = added->next;
    free(added->name);
    free(added->contents);
    delete added;
  }
  while (symbol_name *entry = copy_settings.symbol_list) {
    copy_settings.symbol_list = entry->next;
    delete entry;
  }
  copy_settings = copy_settings_rec{};
  copy_settings.byte_index = -1;
  copy_settings.interleave = 4;
}

section_rule *lookup_section_rule(const char *name, bool create) {
  for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next)
    if (strcmp(rule->name, name) == 0) return rule;
  if (!create) return nullptr;
  section_rule *rule = new section_rule{};
  rule->name = xstrdup(name);
  rule->next = copy_settings.section_rules;
  copy_settings.section_rules = rule;
  return rule;
}

bool symbol_is_stripped(const char *name) {
  for (symbol_name *entry = copy_settings.symbol_list; entry; entry = entry->next)
    if (strcmp(entry->name, name) == 0) return !copy_settings.symbol_list_keeps;
  return copy_settings.symbol_list_keeps;
}

// The debugging-section test: debugging sections go with every strip that
// drops debugging symbols, with -x, and when the debugging information is
// rewritten.
static bool debugging_section_dropped(const asection *section) {
  if ((bfd_section_flags(section) & SEC_DEBUGGING) == 0) return false;
  return copy_settings.strip_mode == STRIP_DEBUG ||
         copy_settings.strip_mode == STRIP_UNNEEDED ||
         copy_settings.strip_mode == STRIP_ALL ||
         copy_settings.discard_mode == DISCARD_ALL ||
         copy_settings.rewrite_debugging;
}

bool section_is_stripped(const asection *section) {
  if (debugging_section_dropped(section)) return true;
  if (!copy_settings.any_section_removed) return false;
  section_rule *rule = lookup_section_rule(bfd_section_name(section), false);
  return rule != nullptr && rule->remove;
}

void extract_bytes(unsigned char *buffer, bfd_size_type *size) {
  bfd_size_type kept = 0;
  bfd_size_type step = copy_settings.interleave;
  for (bfd_size_type from = copy_settings.byte_index; from < *size; from += step)
    buffer[kept++] = buffer[from];
  *size = *size / step;
}

static bool loaded_with_contents(const asection *section) {
  flagword flags = bfd_section_flags(section);
  return (flags & SEC_LOAD) != 0 && (flags & SEC_HAS_CONTENTS) != 0;
}

int section_order(const void *a, const void *b) {
  const asection *left = *static_cast<asection *const *>(a);
  const asection *right = *static_cast<asection *const *>(b);
  bool left_loaded = loaded_with_contents(left);
  bool right_loaded = loaded_with_contents(right);
  if (left_loaded != right_loaded) return left_loaded ? 1 : -1;
  if (bfd_section_vma(left) != bfd_section_vma(right))
    return bfd_section_vma(left) < bfd_section_vma(right) ? -1 : 1;
  if (bfd_section_size(left) != bfd_section_size(right))
    return bfd_section_size(left) < bfd_section_size(right) ? -1 : 1;
  return 0;
}

// The address a rule (or the global adjustment) gives an input address.
static bfd_vma adjusted_address(const section_rule *rule, bfd_vma address) {
  if (rule != nullptr && rule->vma_action == VMA_ADD) return address + rule->vma_value;
  if (rule != nullptr && rule->vma_action == VMA_SET) return rule->vma_value;
  return address + copy_settings.vma_adjustment;
}

static void create_output_section(bfd *input, asection *section, bfd *output) {
  if (debugging_section_dropped(section)) return;
  section_rule *rule = lookup_section_rule(bfd_section_name(section), false);
  if (rule != nullptr) {
    rule->used = true;
    if (rule->remove) return;
  }
  const char *step = "making";
  asection *made = bfd_make_section_anyway(output, bfd_section_name(section));
  if (made != nullptr) {
    step = "size";
    // Sizes are fixed once the first contents are written, so a section
    // whose bytes will be thinned out by -b gets its final size now.
    bfd_size_type size = bfd_section_size(section);
    if (copy_settings.byte_index >= 0 && (bfd_section_flags(section) & SEC_HAS_CONTENTS) != 0)
      size /= copy_settings.interleave;
    if (bfd_set_section_size(made, size)) {
      bfd_set_section_vma(made, adjusted_address(rule, bfd_section_vma(section)));
      bfd_set_section_lma(made, adjusted_address(rule, bfd_section_lma(section)));
      made->alignment_power = section->alignment_power;
      // Merged sections take their entry size from here, not from the
      // private data.
      made->entsize = section->entsize;
      flagword flags = bfd_section_flags(section);
      if (rule != nullptr && rule->flags_given)
        flags = (flags & SEC_HAS_CONTENTS) | rule->flags;
      // Without a symbol table there are no relocations to write.
      if (copy_settings.strip_mode == STRIP_ALL) flags &= ~SEC_RELOC;
      step = "flags";
      if (bfd_set_section_flags(made, flags)) {
        section->output_section = made;
        section->output_offset = 0;
        step = "private data";
        if (bfd_copy_private_section_data(input, section, output, made)) return;
      }
    }
  }
  fprintf(stderr, "%s: %s: section `%s': error in %s: %s\n", program_name,
          bfd_get_filename(input), bfd_section_name(section), step,
          bfd_errmsg(bfd_get_error()));
  exit_status = 1;
}

// Makes the output sections of --add-section; false abandons the object.
static bool create_added_sections(bfd *output) {
  for (added_section *added = copy_settings.added_sections; added; added = added->next) {
    added->section = bfd_make_section(output, added->name);
    if (added->section == nullptr) {
      fprintf(stderr, "%s: can't create section `%s': %s\n", program_name,
              added->name, bfd_errmsg(bfd_get_error()));
      return false;
    }
    if (!bfd_set_section_size(added->section, added->size)) {
      report_bfd_error(bfd_get_filename(output));
      return false;
    }
    section_rule *rule = lookup_section_rule(added->name, false);
    if (rule != nullptr) rule->used = true;
    flagword flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_DATA;
    if (rule != nullptr && rule->flags_given) flags = rule->flags | SEC_HAS_CONTENTS;
    if (!bfd_set_section_flags(added->section, flags)) {
      report_bfd_error(bfd_get_filename(output));
      return false;
    }
    if (rule != nullptr && rule->vma_action != VMA_KEEP)
      bfd_set_section_vma(added->section, rule->vma_value);
  }
  return true;
}

// Grows loaded sections over the gaps between them and pads the last one;
// the bytes are written by write_gap_contents after the contents.
static void fill_gaps_and_pad(bfd *output) {
  sorted_sections.clear();
  for (asection *s = output->sections; s != nullptr; s = s->next)
    sorted_sections.push_back(s);
  if (!sorted_sections.empty())
    qsort(sorted_sections.data(), sorted_sections.size(), sizeof(asection *),
          section_order);
  section_gaps.assign(sorted_sections.size(), 0);
  largest_gap = 0;
  size_t count = sorted_sections.size();
  if (copy_settings.gap_fill_set) {
    for (size_t i = 0; i + 1 < count; i++) {
      asection *section = sorted_sections[i];
      if (!loaded_with_contents(section)) continue;
      bfd_vma end = bfd_section_vma(section) + bfd_section_size(section);
      bfd_vma next = bfd_section_vma(sorted_sections[i + 1]);
      if (end >= next) continue;
      bfd_size_type gap = next - end;
      if (!bfd_set_section_size(section, bfd_section_size(section) + gap)) {
        fprintf(stderr, "%s: Can't fill gap after %s: %s\n", program_name,
                bfd_section_name(section), bfd_errmsg(bfd_get_error()));
        exit_status = 1;
        break;
      }
      section_gaps[i] = gap;
      if (gap > largest_gap) largest_gap = gap;
    }
  }
  if (copy_settings.pad_to_set && count > 0) {
    asection *last = sorted_sections[count - 1];
    bfd_vma end = bfd_section_vma(last) + bfd_section_size(last);
    if (end < copy_settings.pad_to) {
      if (!bfd_set_section_size(last, copy_settings.pad_to - bfd_section_vma(last))) {
        fprintf(stderr, "%s: Can't add padding to %s: %s\n", program_name,
                bfd_section_name(last), bfd_errmsg(bfd_get_error()));
        exit_status = 1;
      } else {
        section_gaps[count - 1] = copy_settings.pad_to - end;
        if (section_gaps[count - 1] > largest_gap) largest_gap = section_gaps[count - 1];
      }
    }
  }
}

// Writes the gap and padding bytes; false abandons the object.
static bool write_gap_contents(bfd *output) {
  std::vector<unsigned char> buffer(std::min(largest_gap, fill_piece),
                                    copy_settings.gap_fill);
  for (size_t i = 0; i < sorted_sections.size(); i++) {
    if (section_gaps[i] == 0) continue;
    asection *section = sorted_sections[i];
    bfd_size_type size = bfd_section_size(section);
    for (bfd_size_type offset = size - section_gaps[i]; offset < size;) {
      bfd_size_type piece = std::min(size - offset, fill_piece);
      if (!bfd_set_section_contents(output, section, buffer.data(), offset, piece)) {
        report_bfd_error(bfd_get_filename(output));
        return false;
      }
      offset += piece;
    }
  }
  return true;
}

static void mark_relocation_symbols(bfd *input, asection *section, asymbol **symbols) {
  if (section->output_section == nullptr) return;
  long size = bfd_get_reloc_upper_bound(input, section);
  if (size < 0) fatal_bfd_error(bfd_get_filename(input));
  if (size == 0) return;
  std::vector<arelent *> relocs(size / sizeof(arelent *) + 1);
  long count = bfd_canonicalize_reloc(input, section, relocs.data(), symbols);
  if (count < 0) fatal_bfd_error(bfd_get_filename(input));
  for (long i = 0; i < count; i++) {
    if (relocs[i]->sym_ptr_ptr == nullptr || *relocs[i]->sym_ptr_ptr == nullptr) continue;
    asymbol *symbol = *relocs[i]->sym_ptr_ptr;
    if (symbol == bfd_com_section_ptr->symbol || symbol == bfd_abs_section_ptr->symbol ||
        symbol == bfd_und_section_ptr->symbol)
      continue;
    symbol->flags |= BSF_KEEP;
  }
}

long select_symbols(bfd *input, asymbol **output, asymbol **input_table, long count) {
  long kept_count = 0;
  char leading = bfd_get_symbol_leading_char(input);
  for (long i = 0; i < count; i++) {
    asymbol *symbol = input_table[i];
    flagword flags = symbol->flags;
    bool global_like = (flags & (BSF_GLOBAL | BSF_WEAK)) != 0 ||
                       bfd_is_und_section(bfd_asymbol_section(symbol)) ||
                       bfd_is_com_section(bfd_asymbol_section(symbol));
    if (copy_settings.drop_leading_char && global_like && leading != 0 &&
        bfd_asymbol_name(symbol)[0] == leading)
      symbol->name = bfd_asymbol_name(symbol) + 1;
    bool keep;
    if ((flags & BSF_KEEP) != 0)
      keep = true;
    else if (global_like)
      keep = copy_settings.strip_mode != STRIP_UNNEEDED;
    else if ((flags & BSF_DEBUGGING) != 0)
      keep = !(copy_settings.strip_mode == STRIP_DEBUG ||
               copy_settings.strip_mode == STRIP_UNNEEDED ||
               copy_settings.rewrite_debugging);
    else if (copy_settings.strip_mode == STRIP_UNNEEDED)
      keep = false;
    else if (copy_settings.discard_mode == DISCARD_ALL)
      keep = false;
    else if (copy_settings.discard_mode == DISCARD_LOCALS)
      keep = !bfd_is_local_label(input, symbol);
    else
      keep = true;
    if (keep && symbol_is_stripped(bfd_asymbol_name(symbol))) keep = false;
    if (keep && section_is_stripped(bfd_asymbol_section(symbol))) keep = false;
    if (keep) output[kept_count++] = symbol;
  }
  output[kept_count] = nullptr;
  return kept_count;
}

static void release_symbol_tables() {
  if (output_symbols != input_symbols) free(output_symbols);
  free(input_symbols);
  input_symbols = output_symbols = nullptr;
  output_symbol_count = 0;
}

// Reads, filters and (with --debugging) converts the symbols; false
// abandons the object.
static bool copy_symbols(bfd *input, bfd *output) {
  if (copy_settings.strip_mode == STRIP_ALL) return groups_allow_no_symbols(input, output);
  long size = bfd_get_symtab_upper_bound(input);
  if (size < 0) {
    report_bfd_error(bfd_get_filename(input));
    return false;
  }
  input_symbols = static_cast<asymbol **>(xmalloc(size > 0 ? size : sizeof(asymbol *)));
  long count = bfd_canonicalize_symtab(input, input_symbols);
  if (count < 0) {
    report_bfd_error(bfd_get_filename(input));
    return false;
  }
  output_symbols = input_symbols;
  output_symbol_count = count;
  if (!keep_group_signatures(input, input_symbols, count)) return false;
  debug_store *store = nullptr;
  if (copy_settings.rewrite_debugging) {
    bool unreadable = false;
    store = read_converted_debugging(input, input_symbols, count, &unreadable);
    if (unreadable) {
      // Copying on without it would drop the debugging information.
      fprintf(stderr, "%s: %s: debugging information cannot be read; not converted\n",
              program_name, bfd_get_filename(input));
      return false;
    }
  }
  if (copy_settings.strip_mode == STRIP_DEBUG || copy_settings.strip_mode == STRIP_UNNEEDED ||
      copy_settings.discard_mode != DISCARD_UNSET || copy_settings.symbol_list != nullptr ||
      copy_settings.any_section_removed || copy_settings.rewrite_debugging ||
      copy_settings.drop_leading_char) {
    for (asection *s = input->sections; s != nullptr; s = s->next)
      mark_relocation_symbols(input, s, input_symbols);
    output_symbols = static_cast<asymbol **>(xmalloc((count + 1) * sizeof(asymbol *)));
    output_symbol_count = select_symbols(input, output_symbols, input_symbols, count);
    if (!group_signatures_kept(output, output_symbols, output_symbol_count)) return false;
  }
  if (copy_settings.rewrite_debugging && store != nullptr) {
    // The library lays out the symbol table when the first contents are
    // written, and the stabs sections are written at once.
    bfd_set_symtab(output, output_symbols, output_symbol_count);
    std::vector<asymbol *> needed;
    if (!write_converted_debugging(output, store, &needed)) return false;
    if (!needed.empty()) {
      // Section symbols that the new ".stab" relocations name.
      output_symbols = static_cast<asymbol **>(xrealloc(
          output_symbols, (output_symbol_count + needed.size() + 1) * sizeof(asymbol *)));
      for (asymbol *sym : needed) output_symbols[output_symbol_count++] = sym;
      output_symbols[output_symbol_count] = nullptr;
      bfd_set_symtab(output, output_symbols, output_symbol_count);
    }
  }
  return true;
}

// Copies one section's relocations and contents.  False when the output
// refused the contents: the library then cannot lay the output out at all,
// and every further write would fail the same way.
static bool copy_section_data(bfd *input, asection *section, bfd *output) {
  if (debugging_section_dropped(section)) return true;
  section_rule *rule = lookup_section_rule(bfd_section_name(section), false);
  if (rule != nullptr && rule->remove) return true;
  asection *made = section->output_section;
  bfd_size_type size = bfd_section_size(section);
  if (size == 0 || made == nullptr) return true;

  if (copy_settings.strip_mode == STRIP_ALL) {
    bfd_set_reloc(output, made, nullptr, 0);
  } else {
    long reloc_size = bfd_get_reloc_upper_bound(input, section);
    if (reloc_size < 0) {
      report_bfd_error(bfd_get_filename(input));
      exit_status = 1;
      return true;
    }
    if (reloc_size == 0) {
      bfd_set_reloc(output, made, nullptr, 0);
    } else {
      // The output keeps the array until it is closed.
      arelent **relocs = static_cast<arelent **>(bfd_alloc(output, reloc_size));
      long count = relocs ? bfd_canonicalize_reloc(input, section, relocs, input_symbols) : -1;
      if (count < 0) {
        report_bfd_error(bfd_get_filename(input));
        exit_status = 1;
        return true;
      }
      bfd_set_reloc(output, made, count > 0 ? relocs : nullptr, count);
    }
  }
  // The library keeps no "relocations done" mark any more; the raw size
  // is all there is to record.
  section->rawsize = size;

  if ((bfd_section_flags(section) & SEC_HAS_CONTENTS) == 0) return true;
  // The library writes a group's member list itself, with the output's
  // section numbers; the input's list would name the wrong sections as
  // soon as any section before a member is dropped.
  if ((bfd_section_flags(section) & SEC_GROUP) != 0) return true;
  unsigned char *contents = static_cast<unsigned char *>(xmalloc(size));
  if (!bfd_get_section_contents(input, section, contents, 0, size)) {
    report_bfd_error(bfd_get_filename(input));
    exit_status = 1;
    free(contents);
    return true;
  }
  if (copy_settings.byte_index >= 0) {
    extract_bytes(contents, &size);
    if (size != bfd_section_size(made) && !bfd_set_section_size(made, size)) {
      report_bfd_error(bfd_get_filename(output));
      exit_status = 1;
    }
  }
  bool written = bfd_set_section_contents(output, made, contents, 0, size);
  if (!written) {
    report_bfd_error(bfd_get_filename(output));
    exit_status = 1;
  }
  free(contents);
  return written;
}

void copy_object_file(bfd *input, bfd *output) {
  const char *output_name = bfd_get_filename(output);
  const char *input_name = bfd_get_filename(input);
  if (!bfd_set_format(output, bfd_get_format(input))) {
    report_bfd_error(output_name);
    exit_status = 1;
    return;
  }
  if (copy_settings.verbose)
    printf("copy from %s(%s) to %s(%s)\n", input_name, bfd_get_target(input),
           output_name, bfd_get_target(output));

  bfd_vma start = copy_settings.start_address_set ? copy_settings.start_address
                                                  : bfd_get_start_address(input);
  start += copy_settings.start_adjustment;
  if (!bfd_set_start_address(output, start) ||
      !bfd_set_file_flags(output, bfd_get_file_flags(input) & bfd_applicable_file_flags(output))) {
    report_bfd_error(input_name);
    exit_status = 1;
    return;
  }
  if (!bfd_set_arch_mach(output, bfd_get_arch(input), bfd_get_mach(input)))
    fprintf(stderr, "Warning: Output file cannot represent architecture %s\n",
            bfd_printable_arch_mach(bfd_get_arch(input), bfd_get_mach(input)));
  if (!bfd_set_format(output, bfd_get_format(input))) {
    report_bfd_error(input_name);
    exit_status = 1;
    return;
  }
  release_symbol_tables();

  for (asection *s = input->sections; s != nullptr; s = s->next)
    create_output_section(input, s, output);
  if (!create_added_sections(output)) {
    exit_status = 1;
    return;
  }
  bool gaps = copy_settings.gap_fill_set || copy_settings.pad_to_set;
  if (gaps) fill_gaps_and_pad(output);
  // The library sets up the program headers and the section groups of the
  // output from the input's here, after every section exists and has its
  // final size and before anything is written; later it is too late.
  if (!bfd_copy_private_header_data(input, output)) {
    fprintf(stderr, "%s: %s: error copying private BFD data: %s\n", program_name,
            output_name, bfd_errmsg(bfd_get_error()));
    exit_status = 1;
    return;
  }
  drop_emptied_groups(input, output);
  if (!copy_symbols(input, output)) {
    exit_status = 1;
    return;
  }
  bfd_set_symtab(output, output_symbols, output_symbol_count);

  for (asection *s = input->sections; s != nullptr; s = s->next) {
    if (!copy_section_data(input, s, output)) {
      exit_status = 1;
      return;
    }
  }
  for (added_section *added = copy_settings.added_sections; added; added = added->next) {
    if (!bfd_set_section_contents(output, added->section, added->contents, 0, added->size)) {
      report_bfd_error(output_name);
      exit_status = 1;
      return;
    }
  }
  if (gaps && !write_gap_contents(output)) {
    exit_status = 1;
    return;
  }
  if (!bfd_copy_private_bfd_data(input, output)) {
    fprintf(stderr, "%s: %s: error copying private BFD data: %s\n", program_name,
            output_name, bfd_errmsg(bfd_get_error()));
    exit_status = 1;
  }
}

// Copies one object and closes its output: written when the copy went
// well, else only released (it is deleted afterwards, and writing it would
// repeat the library's complaints for every section).  False when writing
// failed.
static bool copy_object_and_close(bfd *input, bfd *output) {
  int before = exit_status;
  exit_status = 0;
  copy_object_file(input, output);
  bool failed = exit_status != 0;
  exit_status |= before;
  if (failed) {
    bfd_close_all_done(output);
    return true;
  }
  return bfd_close(output);
}

// One member of an archive being copied: its file in the temporary
// directory and that file reopened for the output archive.
struct member_file {
  std::string directory;  // the member's own subdirectory
  std::string path;       // the member's temporary file
  bfd *member;            // the file reopened for reading, or null
};

// The bytes of an archive member that is not an object, copied unchanged
// into its member file.  False after a report.
static bool copy_member_bytes(bfd *member, const char *path) {
  struct stat info;
  if (bfd_stat_arch_elt(member, &info) != 0 || bfd_seek(member, 0, SEEK_SET) != 0) {
    report_bfd_error(bfd_get_filename(member));
    return false;
  }
  FILE *out = fopen(path, "wb");
  if (out == nullptr) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
    return false;
  }
  std::vector<unsigned char> buffer(fill_piece);
  bool ok = true;
  for (off_t left = info.st_size; left > 0 && ok;) {
    bfd_size_type piece = std::min<bfd_size_type>(left, buffer.size());
    if (bfd_bread(buffer.data(), piece, member) != piece) {
      report_bfd_error(bfd_get_filename(member));
      ok = false;
    } else if (fwrite(buffer.data(), 1, piece, out) != piece) {
      fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
      ok = false;
    }
    left -= piece;
  }
  if (fclose(out) != 0 && ok) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
    ok = false;
  }
  return ok;
}

// Closes the reopened members and removes their files and directories.
static void remove_member_files(std::vector<member_file> &members, const std::string &directory) {
  for (member_file &file : members) {
    if (file.member != nullptr) bfd_close(file.member);
    unlink(file.path.c_str());
    rmdir(file.directory.c_str());
  }
  rmdir(directory.c_str());
}

// The name a member's file gets: the last part of its archive name, so no
// member name can reach outside its directory.
static std::string member_file_name(const char *name) {
  const char *slash = strrchr(name, '/');
  std::string base = slash != nullptr ? slash + 1 : name;
  if (base.empty() || base == "." || base == "..") base = "member";
  return base;
}

void copy_archive_members(bfd *input, bfd *output, const char *output_target) {
  std::string directory = temp_name_template(bfd_get_filename(output));
  if (mkdtemp(directory.data()) == nullptr)
    fatal_error("cannot mkdir %s for archive copying (error: %s)", directory.c_str(),
                strerror(errno));
  output->has_armap = input->has_armap;

  std::vector<member_file> members;
  bfd **chain = &output->archive_head;
  bool failed = false;
  bfd_set_error(bfd_error_no_error);
  bfd *member = bfd_openr_next_archived_file(input, nullptr);
  while (member != nullptr) {
    // Each member gets its own subdirectory: archives may hold several
    // members of one name.
    member_file file;
    file.directory = directory + "/" + std::to_string(members.size());
    file.path = file.directory + "/" + member_file_name(bfd_get_filename(member));
    file.member = nullptr;
    if (mkdir(file.directory.c_str(), 0700) != 0)
      fatal_error("cannot mkdir %s for archive copying (error: %s)", file.directory.c_str(),
                  strerror(errno));
    members.push_back(file);
    // Without a named output target each member keeps its own: the library
    // recognises an archive under its default target, whatever the
    // members are.
    bool is_object = bfd_check_format(member, bfd_object);
    bfd_error_type why = bfd_get_error();
    const char *member_target = output_target;
    if (member_target == nullptr) member_target = is_object ? bfd_get_target(member) : bfd_get_target(input);
    bfd *copy = bfd_openw(file.path.c_str(), member_target);
    if (copy == nullptr) {
      report_bfd_error(file.path.c_str());
      failed = true;
      bfd_close(member);
      break;
    }
    if (!bfd_set_format(output, bfd_get_format(input))) {
      report_bfd_error(bfd_get_filename(output));
      failed = true;
      bfd_close_all_done(copy);
      bfd_close(member);
      break;
    }
    if (is_object) {
      copy_object_and_close(member, copy);
    } else {
      // Not an object: its bytes go into the archive unchanged.  A member
      // the library finds damaged is reported as well.
      bfd_close_all_done(copy);
      if (why != bfd_error_file_not_recognized && why != bfd_error_wrong_format &&
          why != bfd_error_wrong_object_format) {
        report_bfd_error(bfd_get_filename(member));
        exit_status = 1;
      }
      if (!copy_member_bytes(member, file.path.c_str())) exit_status = 1;
    }
    bfd *back = bfd_openr(file.path.c_str(), member_target);
    if (back == nullptr) {
      report_bfd_error(file.path.c_str());
      failed = true;
      bfd_close(member);
      break;
    }
    members.back().member = back;
    *chain = back;
    chain = &back->archive_next;

    bfd_set_error(bfd_error_no_error);
    bfd *next = bfd_openr_next_archived_file(input, member);
    bfd_close(member);
    member = next;
  }
  *chain = nullptr;
  if (!failed && bfd_get_error() != bfd_error_no_more_archived_files &&
      bfd_get_error() != bfd_error_no_error) {
    // A damaged member header ends the walk early: report it rather than
    // write a shorter archive.
    report_bfd_error(bfd_get_filename(input));
    failed = true;
  }
  if (failed) {
    exit_status = 1;
    bfd_close_all_done(output);
    bfd_close(input);
  } else {
    if (!bfd_close(output)) {
      report_bfd_error(bfd_get_filename(output));
      exit_status = 1;
    }
    if (!bfd_close(input)) {
      report_bfd_error(bfd_get_filename(input));
      exit_status = 1;
    }
  }
  remove_member_files(members, directory);
}

static bfd *open_output(const char *path, const char *target, int fd) {
  bfd *output = fd >= 0 ? bfd_fdopenw(path, target, fd) : bfd_openw(path, target);
  output_created = output != nullptr;
  if (output == nullptr) {
    report_bfd_error(path);
    exit_status = 1;
  }
  return output;
}

void copy_input_file(const char *input_path, const char *output_path,
                     const char *input_target, const char *output_target, int output_fd) {
  output_created = false;
  bfd *input = bfd_openr(input_path, input_target);
  if (input == nullptr) {
    report_bfd_error(input_path);
    exit_status = 1;
    if (output_fd >= 0) close(output_fd);
    return;
  }
  char **matching = nullptr;
  if (bfd_check_format(input, bfd_archive)) {
    const char *target = output_target ? output_target : bfd_get_target(input);
    bfd *output = open_output(output_path, target, output_fd);
    if (output == nullptr) {
      bfd_close(input);
      return;
    }
    copy_archive_members(input, output, output_target);
  } else if (bfd_check_format_matches(input, bfd_object, &matching)) {
    const char *target = output_target ? output_target : bfd_get_target(input);
    bfd *output = open_output(output_path, target, output_fd);
    if (output == nullptr) {
      bfd_close(input);
      return;
    }
    if (!copy_object_and_close(input, output)) {
      report_bfd_error(output_path);
      exit_status = 1;
    }
    if (!bfd_close(input)) {
      report_bfd_error(input_path);
      exit_status = 1;
    }
  } else {
    bfd_error_type why = bfd_get_error();
    report_bfd_error(input_path);
    if (why == bfd_error_file_ambiguously_recognized && matching != nullptr) {
      report_matching_formats(matching);
      free(matching);
    }
    exit_status = 1;
    bfd_close(input);
    if (output_fd >= 0) close(output_fd);
  }
}

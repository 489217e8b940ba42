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

#include "copy/addrsig.h"
#include "copy/archive.h"
#include "copy/convert.h"
#include "copy/debugfiles.h"
#include "copy/elfgroups.h"
#include "copy/pe.h"
#include "copy/sections.h"
#include "copy/segments.h"
#include "copy/services.h"
#include "copy/symbols.h"

#include <libiberty/libiberty.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// An address-significance table was copied into the current output, whose
// link is set once the output is written.
static bool address_table_copied = false;

void reset_copy_settings() {
  while (section_rule *rule = copy_settings.section_rules) {
    copy_settings.section_rules = rule->next;
    free(rule->name);
    free(rule->rename_to);
    free(rule->update_contents);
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
  bool negated = name[0] == '!';
  if (negated) name++;
  for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next)
    if (strcmp(rule->name, name) == 0 && rule->negated == negated) return rule;
  if (!create) return nullptr;
  section_rule *rule = new section_rule{};
  rule->name = xstrdup(name);
  rule->negated = negated;
  rule->is_pattern = strpbrk(name, "*?[") != nullptr;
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
  if (copy_settings.only_keep_debug) return false;
  if (copy_settings.section_rules != nullptr &&
      matching_section_rule(bfd_section_name(section),
                            [](const section_rule &r) { return r.keep; }) != nullptr)
    return false;
  return copy_settings.strip_mode == STRIP_DEBUG ||
         copy_settings.strip_mode == STRIP_UNNEEDED ||
         copy_settings.strip_mode == STRIP_ALL ||
         copy_settings.discard_mode == DISCARD_ALL ||
         copy_settings.rewrite_debugging;
}

bool section_is_stripped(const asection *section) {
  if (debugging_section_dropped(section)) return true;
  if (!copy_settings.any_section_removed) return false;
  return section_removed_by_rules(section);
}

bool read_section_contents(bfd *input, asection *section, unsigned char *buffer,
                           bfd_size_type size) {
  if (section->compress_status == COMPRESS_SECTION_NONE)
    return bfd_get_section_contents(input, section, buffer, 0, size);
  bfd_byte *whole = buffer;
  return bfd_get_full_section_contents(input, section, &whole);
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

// The address an action (or the global adjustment) gives an input address.
static bfd_vma adjusted_address(vma_action_kind action, bfd_vma value, bfd_vma address) {
  if (action == VMA_ADD) return address + value;
  if (action == VMA_SET) return value;
  return address + copy_settings.vma_adjustment;
}

// True when the settings may drop or rename symbols, so that the output's
// symbol table is not the input's.
static bool symbols_are_filtered() {
  return copy_settings.strip_mode == STRIP_DEBUG || copy_settings.strip_mode == STRIP_UNNEEDED ||
         copy_settings.strip_mode == STRIP_ALL || copy_settings.discard_mode != DISCARD_UNSET ||
         copy_settings.symbol_list != nullptr || copy_settings.any_section_removed ||
         copy_settings.rewrite_debugging || copy_settings.drop_leading_char ||
         symbol_edits_wanted();
}

// True when a section claims more bytes than the input file holds (a
// damaged header): its contents would be read into a buffer of that size.
// Compressed sections are given at their expanded size, which the library
// bounds itself.
static bool section_beyond_file(bfd *input, asection *section) {
  if ((bfd_section_flags(section) & SEC_HAS_CONTENTS) == 0 ||
      section->compress_status != COMPRESS_SECTION_NONE)
    return false;
  ufile_ptr file_size = bfd_get_file_size(input);
  return file_size != 0 && bfd_section_size(section) > file_size;
}

static void create_output_section(bfd *input, asection *section, bfd *output) {
  if (debugging_section_dropped(section)) return;
  if (section_beyond_file(input, section)) {
    fprintf(stderr, "%s: %s: section `%s': size %#llx is larger than the file\n", program_name,
            bfd_get_filename(input), bfd_section_name(section),
            (unsigned long long)bfd_section_size(section));
    exit_status = 1;
    return;
  }
  if (section_removed_by_rules(section)) return;
  const char *name = bfd_section_name(section);
  section_rule *vma_rule =
      matching_section_rule(name, [](const section_rule &r) { return r.vma_action != VMA_KEEP; });
  section_rule *lma_rule =
      matching_section_rule(name, [](const section_rule &r) { return r.lma_action != VMA_KEEP; });
  section_rule *alignment_rule =
      matching_section_rule(name, [](const section_rule &r) { return r.alignment_set; });
  const section_rule *update = update_rule_for(section);
  // Its symbol indices hold only for the input's own symbol table.
  if (is_address_significance_table(input, section)) {
    if (symbols_are_filtered()) return;
    address_table_copied = true;
  }
  const char *step = "making";
  asection *made = bfd_make_section_anyway(output, output_section_name(section));
  if (made != nullptr) {
    step = "size";
    // Sizes are fixed once the first contents are written, so a section
    // whose bytes will be thinned out by -b gets its final size now.
    bfd_size_type size = bfd_section_size(section);
    if (copy_settings.byte_index >= 0 && (bfd_section_flags(section) & SEC_HAS_CONTENTS) != 0)
      size /= copy_settings.interleave;
    if (update != nullptr) size = update->update_size;
    if (bfd_set_section_size(made, size)) {
      bfd_set_section_vma(made, adjusted_address(vma_rule ? vma_rule->vma_action : VMA_KEEP,
                                                 vma_rule ? vma_rule->vma_value : 0,
                                                 bfd_section_vma(section)));
      bfd_set_section_lma(made, adjusted_address(lma_rule ? lma_rule->lma_action : VMA_KEEP,
                                                 lma_rule ? lma_rule->lma_value : 0,
                                                 bfd_section_lma(section)));
      made->alignment_power =
          alignment_rule ? alignment_rule->alignment_power : section->alignment_power;
      // Merged sections take their entry size from here, not from the
      // private data.
      made->entsize = section->entsize;
      flagword flags = output_section_flags(section);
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
  return create_debuglink_section(output);
}

// Grows loaded sections over the gaps between them and pads the last one;
// the bytes are written by write_gap_contents after the contents.
// The bytes between sorted section i, when it is loaded with contents,
// and the start of the next one; 0 when there is no gap to fill.
static bfd_size_type gap_after(size_t i) {
  asection *section = sorted_sections[i];
  if (!loaded_with_contents(section)) return 0;
  bfd_vma end = bfd_section_vma(section) + bfd_section_size(section);
  bfd_vma next = bfd_section_vma(sorted_sections[i + 1]);
  return end < next ? next - end : 0;
}

// In an ELF executable or shared object a section can only grow inside
// the file image of its segment: anything else would move the segments.
// False after a message when a gap or the padding would leave one.
static bool growth_fits_segments(bfd *input, bfd *output) {
  if (bfd_get_flavour(output) != bfd_target_elf_flavour) return true;
  std::vector<load_segment> segments = read_load_segments(input);
  if (segments.empty()) return true;
  const char *name = bfd_get_filename(input);
  size_t count = sorted_sections.size();
  if (copy_settings.gap_fill_set) {
    for (size_t i = 0; i + 1 < count; i++) {
      asection *section = sorted_sections[i];
      if (gap_after(i) != 0 &&
          !in_one_segment(segments, bfd_section_vma(section), bfd_section_vma(sorted_sections[i + 1]))) {
        fprintf(stderr, "%s: %s: cannot fill the gap after `%s': it lies between segments\n",
                program_name, name, bfd_section_name(section));
        return false;
      }
    }
  }
  if (copy_settings.pad_to_set && count > 0) {
    asection *last = sorted_sections[count - 1];
    bfd_vma end = bfd_section_vma(last) + bfd_section_size(last);
    if (end < copy_settings.pad_to &&
        !in_one_segment(segments, bfd_section_vma(last), copy_settings.pad_to)) {
      fprintf(stderr, "%s: %s: cannot pad `%s' to %#llx: it would leave its segment\n",
              program_name, name, bfd_section_name(last),
              (unsigned long long)copy_settings.pad_to);
      return false;
    }
  }
  return true;
}

// False abandons the object.
static bool fill_gaps_and_pad(bfd *input, bfd *output) {
  sorted_sections.clear();
  for (asection *s = output->sections; s != nullptr; s = s->next)
    sorted_sections.push_back(s);
  if (!sorted_sections.empty())
    qsort(sorted_sections.data(), sorted_sections.size(), sizeof(asection *),
          section_order);
  section_gaps.assign(sorted_sections.size(), 0);
  largest_gap = 0;
  if (!growth_fits_segments(input, output)) return false;
  size_t count = sorted_sections.size();
  if (copy_settings.gap_fill_set) {
    for (size_t i = 0; i + 1 < count; i++) {
      asection *section = sorted_sections[i];
      bfd_size_type gap = gap_after(i);
      if (gap == 0) continue;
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
  return true;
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
  // In an object still to be linked the defined globals are its interface
  // to the linker: they stay even when nothing in the object refers to
  // them.
  bool relocatable = (bfd_get_file_flags(input) & (EXEC_P | DYNAMIC)) == 0;
  bool edits = symbol_edits_wanted();
  for (long i = 0; i < count; i++) {
    asymbol *symbol = input_table[i];
    if (edits) edit_symbol_binding(symbol, i);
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
      keep = copy_settings.strip_mode != STRIP_UNNEEDED ||
             (relocatable && !bfd_is_und_section(bfd_asymbol_section(symbol)));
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
    if (keep && symbol_is_stripped(bfd_asymbol_name(symbol))) {
      keep = false;
      // A symbol that a relocation or a section group needs cannot go:
      // the output could not be written without it.
      if ((flags & BSF_KEEP) != 0 && !copy_settings.symbol_list_keeps) {
        fprintf(stderr, "%s: %s: not stripping symbol `%s': a relocation or section group needs it\n",
                program_name, bfd_get_filename(input), bfd_asymbol_name(symbol));
        keep = true;
      }
    }
    if (keep && section_is_stripped(bfd_asymbol_section(symbol))) keep = false;
    if (keep && edits) rename_symbol(input, symbol);
    if (keep) output[kept_count++] = symbol;
  }
  output[kept_count] = nullptr;
  return kept_count;
}

// Everything stripped but the symbols of a -K list: those alone stay.
static bool keep_listed_symbols(bfd *input, bfd *output, long count) {
  if (!groups_allow_no_symbols(input, output)) return false;
  output_symbols = static_cast<asymbol **>(xmalloc((count + 1) * sizeof(asymbol *)));
  output_symbol_count = 0;
  for (long i = 0; i < count; i++) {
    asymbol *symbol = input_symbols[i];
    if (!symbol_is_stripped(bfd_asymbol_name(symbol)) &&
        !section_is_stripped(bfd_asymbol_section(symbol)))
      output_symbols[output_symbol_count++] = symbol;
  }
  output_symbols[output_symbol_count] = nullptr;
  return true;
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
  bool keep_list = copy_settings.symbol_list_keeps && copy_settings.symbol_list != nullptr;
  if (copy_settings.strip_mode == STRIP_ALL && !keep_list)
    return groups_allow_no_symbols(input, output);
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
  if (copy_settings.strip_mode == STRIP_ALL) return keep_listed_symbols(input, output, count);
  if (!keep_group_signatures(input, input_symbols, count)) return false;
  if (!prepare_symbol_edits(input, count)) return false;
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
  if (symbols_are_filtered()) {
    for (asection *s = input->sections; s != nullptr; s = s->next)
      mark_relocation_symbols(input, s, input_symbols);
    size_t room = count + copy_settings.added_symbols.size() + 1;
    output_symbols = static_cast<asymbol **>(xmalloc(room * sizeof(asymbol *)));
    output_symbol_count = select_symbols(input, output_symbols, input_symbols, count);
    output_symbol_count = append_added_symbols(output, output_symbols, output_symbol_count);
    if (output_symbol_count < 0) {
      output_symbol_count = 0;
      return false;
    }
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
  if (section_removed_by_rules(section)) return true;
  asection *made = section->output_section;
  if (made == nullptr) return true;
  if (const section_rule *update = update_rule_for(section)) {
    // New contents: the input's relocations belong to the old ones.
    bfd_set_reloc(output, made, nullptr, 0);
    if (update->update_size == 0) return true;
    bool written = bfd_set_section_contents(output, made, update->update_contents, 0,
                                            update->update_size);
    if (!written) {
      report_bfd_error(bfd_get_filename(output));
      exit_status = 1;
    }
    return written;
  }
  bfd_size_type size = bfd_section_size(section);
  if (size == 0) return true;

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
  // A section the library decompresses as it reads keeps its compressed
  // size there.
  if (section->compress_status == COMPRESS_SECTION_NONE) section->rawsize = size;

  if ((bfd_section_flags(section) & SEC_HAS_CONTENTS) == 0) return true;
  if (contents_dropped_for_debug_file(section)) return true;
  // The library writes a group's member list itself, with the output's
  // section numbers; the input's list would name the wrong sections as
  // soon as any section before a member is dropped.
  if ((bfd_section_flags(section) & SEC_GROUP) != 0) return true;
  unsigned char *contents = static_cast<unsigned char *>(xmalloc(size));
  if (!read_section_contents(input, section, contents, size)) {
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
  // The library keeps its own state in some of the bits (an output held
  // in memory, for one): those stay as they are.
  flagword own = bfd_get_file_flags(output) & BFD_FLAGS_FOR_BFD_USE_MASK;
  if (!bfd_set_start_address(output, start) ||
      !bfd_set_file_flags(output, bfd_get_file_flags(input) & bfd_applicable_file_flags(output))) {
    report_bfd_error(input_name);
    exit_status = 1;
    return;
  }
  output->flags |= own;
  if (!bfd_set_arch_mach(output, bfd_get_arch(input), bfd_get_mach(input)))
    fprintf(stderr, "Warning: Output file cannot represent architecture %s\n",
            bfd_printable_arch_mach(bfd_get_arch(input), bfd_get_mach(input)));
  if (!bfd_set_format(output, bfd_get_format(input))) {
    report_bfd_error(input_name);
    exit_status = 1;
    return;
  }
  release_symbol_tables();
  if (!dump_sections(input) || !check_section_renames(input) || !check_section_updates(input)) {
    exit_status = 1;
    return;
  }

  for (asection *s = input->sections; s != nullptr; s = s->next)
    create_output_section(input, s, output);
  if (!create_added_sections(output)) {
    exit_status = 1;
    return;
  }
  if (!copy_pe_optional_header(input, output)) {
    exit_status = 1;
    return;
  }
  bool gaps = copy_settings.gap_fill_set || copy_settings.pad_to_set;
  if (gaps && !fill_gaps_and_pad(input, output)) {
    exit_status = 1;
    return;
  }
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
  if (!fill_debuglink_section(output)) {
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

// Sets the link of the address-significance table in the written output.
static void link_written_address_table(const char *path, const char *shown) {
  int fd = open(path, O_RDWR | O_NOFOLLOW);
  struct stat info;
  bool ok = fd >= 0 && fstat(fd, &info) == 0 && link_address_significance(fd, 0, info.st_size);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "%s: %s: %s\n", program_name, shown, strerror(errno));
    exit_status = 1;
  }
}

// Opens the output; an output already open as `fd` is given the name
// `shown` for every message about it.
static bfd *open_output(const char *path, const char *target, int fd, const char *shown) {
  bfd *output = fd >= 0 ? bfd_fdopenw(shown, target, fd) : bfd_openw(path, target);
  output_created = output != nullptr;
  if (output_created) track_created_file(path);
  if (output == nullptr) {
    report_bfd_error(shown);
    exit_status = 1;
  } else {
    prepare_output_bfd(output);
  }
  return output;
}

// The copy of one file; copy_input_file adds what holds for every kind.
static void copy_one_file(const char *input_path, const char *output_path,
                          const char *input_target, const char *output_target, int output_fd,
                          const char *shown) {
  bfd *input = open_archive_in_memory(input_path, input_target);
  if (input == nullptr) input = bfd_openr(input_path, input_target);
  if (input == nullptr) {
    report_bfd_error(input_path);
    exit_status = 1;
    if (output_fd >= 0) close(output_fd);
    return;
  }
  prepare_input_bfd(input);
  char **matching = nullptr;
  if (bfd_check_format(input, bfd_archive)) {
    if (copy_settings.strip_section_headers) {
      fprintf(stderr, "%s: %s: --strip-sections: %s\n", program_name, input_path,
              strip_sections_refusal);
      exit_status = 1;
      bfd_close(input);
      if (output_fd >= 0) close(output_fd);
      return;
    }
    const char *target = output_target ? output_target : bfd_get_target(input);
    bfd *output = open_output(output_path, target, output_fd, shown);
    if (output == nullptr) {
      bfd_close(input);
      return;
    }
    copy_archive_members(input, output, output_target, output_path);
  } else if (bfd_check_format_matches(input, bfd_object, &matching)) {
    const char *target = output_target ? output_target : bfd_get_target(input);
    bfd *output = open_output(output_path, target, output_fd, shown);
    if (output == nullptr) {
      bfd_close(input);
      return;
    }
    address_table_copied = false;
    if (!copy_object_and_close(input, output)) {
      report_bfd_error(shown);
      exit_status = 1;
    } else if (exit_status == 0) {
      if (address_table_copied) link_written_address_table(output_path, shown);
      if (copy_settings.strip_section_headers && !remove_section_headers(output_path, shown))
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

void copy_input_file(const char *input_path, const char *output_path,
                     const char *input_target, const char *output_target, int output_fd,
                     const char *output_shown) {
  output_created = false;
  int library_errors = library_error_count;
  const char *shown = output_fd >= 0 && output_shown != nullptr ? output_shown : output_path;
  clear_section_rule_marks();
  copy_one_file(input_path, output_path, input_target, output_target, output_fd, shown);
  if (!report_unmatched_section_rules(input_path)) exit_status = 1;
  // The library reports some failures only through its error handler and
  // then goes on: the output is not to be trusted.
  if (library_error_count != library_errors) exit_status = 1;
}

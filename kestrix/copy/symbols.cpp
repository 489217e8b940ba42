// Symbol edits during a copy.  The name lists (-L, -G, -W, --globalize-
// symbol) change a symbol's binding before the engine decides whether it is
// kept, so that a symbol made local is then treated as any local one; the
// renaming of --redefine-sym and --prefix-symbols comes last, so every list
// names symbols as the input has them.  --localize-hidden needs the ELF
// visibility, which the object library does not report: it is read from
// the input's own symbol table, whose order the library keeps.  New
// symbols of --add-symbol are appended after the filtering.

#include "copy/symbols.h"

#include "copy/elfgroups.h"
#include "copy/services.h"

#include <libiberty/libiberty.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

// Visibility (st_other & 3) of the ELF symbols of the object being copied,
// by the library's symbol index; empty when unknown.
static std::vector<unsigned char> symbol_visibility;

static bool listed(const std::vector<std::string> &names, const char *name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool symbol_edits_wanted() {
  const copy_settings_rec &s = copy_settings;
  return !s.symbol_renames.empty() || !s.localize_names.empty() || !s.globalize_names.empty() ||
         !s.weaken_names.empty() || !s.keep_global_names.empty() || s.weaken_all ||
         s.localize_hidden || !s.symbol_prefix.empty() || !s.added_symbols.empty();
}

void check_symbol_renames() {
  std::set<std::string> from, to;
  for (const symbol_rename &r : copy_settings.symbol_renames) {
    if (!from.insert(r.from).second)
      fatal_error("--redefine-sym: symbol `%s' is renamed twice", r.from.c_str());
    if (!to.insert(r.to).second)
      fatal_error("--redefine-sym: two symbols are renamed to `%s'", r.to.c_str());
  }
}

static uint64_t field(const unsigned char *p, int width, bool big_endian) {
  uint64_t value = 0;
  for (int i = 0; i < width; i++) value |= uint64_t(p[i]) << (big_endian ? 8 * (width - 1 - i) : 8 * i);
  return value;
}

static bool read_at(bfd *abfd, uint64_t offset, uint64_t size, std::vector<unsigned char> &out) {
  if (size > (uint64_t(1) << 30)) return false;
  out.resize(size);
  return bfd_seek(abfd, offset, SEEK_SET) == 0 && bfd_bread(out.data(), size, abfd) == size;
}

// The visibility of every symbol of an ELF object's symbol table, without
// the null entry; false when the table cannot be read.
static bool read_symbol_visibility(bfd *abfd, std::vector<unsigned char> &out) {
  std::vector<unsigned char> header;
  if (!read_at(abfd, 0, 64, header) || memcmp(header.data(), "\177ELF", 4) != 0) return false;
  bool wide = header[4] == 2, big = header[5] == 2;
  uint64_t shoff = wide ? field(&header[0x28], 8, big) : field(&header[0x20], 4, big);
  unsigned shentsize = field(&header[wide ? 0x3a : 0x2e], 2, big);
  uint64_t shnum = field(&header[wide ? 0x3c : 0x30], 2, big);
  if (shoff == 0 || shentsize < (wide ? 64u : 40u)) return false;
  std::vector<unsigned char> sections;
  if (shnum == 0) {  // the real count is in the first header
    if (!read_at(abfd, shoff, shentsize, sections)) return false;
    shnum = wide ? field(&sections[0x20], 8, big) : field(&sections[0x14], 4, big);
  }
  if (shnum > (uint64_t(1) << 30) / shentsize || !read_at(abfd, shoff, shnum * shentsize, sections))
    return false;
  for (uint64_t i = 0; i < shnum; i++) {
    const unsigned char *sh = &sections[i * shentsize];
    if (field(sh + 4, 4, big) != 2) continue;  // SHT_SYMTAB
    uint64_t offset = wide ? field(sh + 0x18, 8, big) : field(sh + 0x10, 4, big);
    uint64_t size = wide ? field(sh + 0x20, 8, big) : field(sh + 0x14, 4, big);
    uint64_t entsize = wide ? field(sh + 0x38, 8, big) : field(sh + 0x24, 4, big);
    if (entsize < (wide ? 24u : 16u)) return false;
    std::vector<unsigned char> table;
    if (!read_at(abfd, offset, size, table)) return false;
    out.clear();
    for (uint64_t at = entsize; at + entsize <= size; at += entsize)
      out.push_back(table[at + (wide ? 5 : 13)] & 3);
    return true;
  }
  return false;
}

bool prepare_symbol_edits(bfd *input, long count) {
  symbol_visibility.clear();
  if (!copy_settings.localize_hidden || bfd_get_flavour(input) != bfd_target_elf_flavour ||
      count == 0)
    return true;
  if (!read_symbol_visibility(input, symbol_visibility) || long(symbol_visibility.size()) != count) {
    fprintf(stderr, "%s: %s: cannot read the symbol visibility for --localize-hidden\n",
            program_name, bfd_get_filename(input));
    return false;
  }
  return true;
}

static void make_local(asymbol *symbol) {
  symbol->flags &= ~(BSF_GLOBAL | BSF_WEAK | BSF_GNU_UNIQUE);
  symbol->flags |= BSF_LOCAL;
}

void edit_symbol_binding(asymbol *symbol, long index) {
  const copy_settings_rec &s = copy_settings;
  const char *name = bfd_asymbol_name(symbol);
  asection *section = bfd_asymbol_section(symbol);
  bool defined = !bfd_is_und_section(section) && !bfd_is_com_section(section);
  bool global = (symbol->flags & (BSF_GLOBAL | BSF_WEAK | BSF_GNU_UNIQUE)) != 0;
  if (!defined) return;
  // The signature of a section group is how the linker matches the copies
  // of the group: the options that localize symbols by rule leave it
  // alone; only naming it does.
  bool by_rule_too = !is_group_signature(symbol);
  if (global && by_rule_too && s.localize_hidden && index < long(symbol_visibility.size()) &&
      symbol_visibility[index] >= 1 /* internal or hidden */ && symbol_visibility[index] <= 2) {
    make_local(symbol);
    global = false;
  }
  if (global && (listed(s.localize_names, name) ||
                 (by_rule_too && !s.keep_global_names.empty() &&
                  !listed(s.keep_global_names, name)))) {
    make_local(symbol);
    global = false;
  }
  if (!global && listed(s.globalize_names, name) &&
      (symbol->flags & (BSF_SECTION_SYM | BSF_FILE | BSF_DEBUGGING)) == 0) {
    symbol->flags &= ~BSF_LOCAL;
    symbol->flags |= BSF_GLOBAL;
    global = true;
  }
  if (global && (s.weaken_all || listed(s.weaken_names, name))) {
    symbol->flags &= ~(BSF_GLOBAL | BSF_GNU_UNIQUE);
    symbol->flags |= BSF_WEAK;
  }
}

void rename_symbol(bfd *input, asymbol *symbol) {
  if ((symbol->flags & (BSF_SECTION_SYM | BSF_FILE)) != 0) return;
  const char *name = bfd_asymbol_name(symbol);
  if (name == nullptr || *name == '\0') return;
  std::string result = name;
  for (const symbol_rename &r : copy_settings.symbol_renames)
    if (r.from == result) {
      result = r.to;
      break;
    }
  result = copy_settings.symbol_prefix + result;
  if (result == name) return;
  char *copy = static_cast<char *>(bfd_alloc(input, result.size() + 1));
  if (copy == nullptr) fatal_bfd_error(bfd_get_filename(input));
  memcpy(copy, result.c_str(), result.size() + 1);
  symbol->name = copy;
}

long append_added_symbols(bfd *output, asymbol **table, long count) {
  for (const added_symbol &added : copy_settings.added_symbols) {
    asection *section = bfd_abs_section_ptr;
    if (!added.section.empty()) {
      section = bfd_get_section_by_name(output, added.section.c_str());
      if (section == nullptr) {
        fprintf(stderr, "%s: %s: --add-symbol %s: no section `%s' in the output\n",
                program_name, bfd_get_filename(output), added.name.c_str(),
                added.section.c_str());
        return -1;
      }
    }
    asymbol *symbol = bfd_make_empty_symbol(output);
    char *name = static_cast<char *>(bfd_alloc(output, added.name.size() + 1));
    if (symbol == nullptr || name == nullptr) {
      report_bfd_error(bfd_get_filename(output));
      return -1;
    }
    memcpy(name, added.name.c_str(), added.name.size() + 1);
    symbol->name = name;
    symbol->section = section;
    symbol->value = added.value;
    symbol->flags = added.flags;
    table[count++] = symbol;
  }
  table[count] = nullptr;
  return count;
}

// The words of --add-symbol and their symbol flag bits.
struct symbol_flag_word {
  const char *word;  // as written
  flagword flags;    // the library's bits
};

static const symbol_flag_word symbol_flag_words[] = {
    {"local", BSF_LOCAL},
    {"global", BSF_GLOBAL},
    {"weak", BSF_WEAK},
    {"debug", BSF_DEBUGGING},
    {"function", BSF_FUNCTION},
    {"object", BSF_OBJECT},
    {"file", BSF_FILE},
    {"section", BSF_SECTION_SYM},
    {"constructor", BSF_CONSTRUCTOR},
    {"warning", BSF_WARNING},
    {"indirect", BSF_INDIRECT},
    {"synthetic", BSF_SYNTHETIC},
    {"indirect-function", BSF_GNU_INDIRECT_FUNCTION | BSF_FUNCTION},
    {"unique-object", BSF_GNU_UNIQUE | BSF_OBJECT},
};

flagword added_symbol_flag(const char *word) {
  for (const symbol_flag_word &entry : symbol_flag_words)
    if (strcmp(entry.word, word) == 0) return entry.flags;
  return 0;
}

std::vector<std::string> read_symbol_file(const char *path) {
  std::ifstream in(path);
  if (!in) fatal_error("%s: %s", path, strerror(errno));
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    size_t end = line.find_last_not_of(" \t\r");
    names.push_back(line.substr(start, end - start + 1));
  }
  if (in.bad()) fatal_error("%s: %s", path, strerror(errno));
  return names;
}

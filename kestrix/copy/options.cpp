// The newer options of the copier and the stripper.  They are one table of
// names, argument kinds and usage texts; getopt_long gets the classic table
// followed by this one, the usage text draws its extra lines from it, and
// each option's effect is a small function filling copy_settings.  Bad
// values end the program with a message before any file is touched.

#include "copy/options.h"

#include "copy/cmdline.h"
#include "copy/engine.h"
#include "copy/services.h"
#include "copy/symbols.h"

#include <libiberty/libiberty.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Values getopt_long returns for the newer options without a letter.
enum extended_option_code {
  // The codes start at 300, above any single-character value, so they can't collide with the short
  // letters in the same `value` field. print_extended_usage relies on this when it takes a value
  // below 256 for a letter. getopt_long returns nothing but the code, so it must also differ from
  // those in the classic table.
  OPTION_RENAME_SECTION = 300,
  OPTION_DUMP_SECTION,
  OPTION_UPDATE_SECTION,
  OPTION_KEEP_SECTION,
  OPTION_SET_SECTION_ALIGNMENT,
  OPTION_CHANGE_SECTION_ADDRESS,
  OPTION_CHANGE_SECTION_VMA,
  OPTION_CHANGE_SECTION_LMA,
  OPTION_CHANGE_ADDRESSES,
  OPTION_CHANGE_START,
  OPTION_CHANGE_WARNINGS,
  OPTION_NO_CHANGE_WARNINGS,
  OPTION_REDEFINE_SYM,
  OPTION_REDEFINE_SYMS,
  OPTION_ADD_SYMBOL,
  OPTION_LOCALIZE_SYMBOLS,
  OPTION_GLOBALIZE_SYMBOL,
  OPTION_GLOBALIZE_SYMBOLS,
  OPTION_WEAKEN_SYMBOLS,
  OPTION_WEAKEN,
  OPTION_KEEP_GLOBAL_SYMBOLS,
  OPTION_LOCALIZE_HIDDEN,
  OPTION_PREFIX_SYMBOLS,
  OPTION_STRIP_SYMBOLS,
  OPTION_KEEP_SYMBOLS,
  OPTION_ONLY_KEEP_DEBUG,
  OPTION_ADD_GNU_DEBUGLINK,
  OPTION_STRIP_SECTIONS,
  OPTION_COMPRESS_DEBUG_SECTIONS,
  OPTION_DECOMPRESS_DEBUG_SECTIONS,
};

// One newer option.
struct extended_option {
  const char *name;      // long name
  int has_arg;           // getopt_long's argument kind
  // A letter makes the long name an alias of the short option; the letter must then also stand in
  // extended_short_options, or the short form isn't recognised.
  int value;             // short letter, or a code above
  const char *argument;  // argument in the usage text, null for none
  // When false, the entry is left out of the stripper's table and usage text. That is the only
  // place where the mode is enforced, as handle_extended_option doesn't look at it.
  bool in_strip;         // the stripper has it too
};

// The order here is the order in the usage text. Each value needs a case in
// handle_extended_option; without one the option would parse and then be reported as not handled.
static const extended_option extended_options[] = {
    {"only-section", required_argument, 'j', "section", false},
    {"rename-section", required_argument, OPTION_RENAME_SECTION, "old=new[,flags]", false},
    {"dump-section", required_argument, OPTION_DUMP_SECTION, "section=file", false},
    {"update-section", required_argument, OPTION_UPDATE_SECTION, "section=file", false},
    {"keep-section", required_argument, OPTION_KEEP_SECTION, "section", true},
    {"set-section-alignment", required_argument, OPTION_SET_SECTION_ALIGNMENT, "section=align",
     false},
    {"change-addresses", required_argument, OPTION_CHANGE_ADDRESSES, "incr", false},
    {"change-start", required_argument, OPTION_CHANGE_START, "incr", false},
    {"change-section-address", required_argument, OPTION_CHANGE_SECTION_ADDRESS,
     "section{=,+,-}val", false},
    {"change-section-vma", required_argument, OPTION_CHANGE_SECTION_VMA, "section{=,+,-}val",
     false},
    {"change-section-lma", required_argument, OPTION_CHANGE_SECTION_LMA, "section{=,+,-}val",
     false},
    {"change-warnings", no_argument, OPTION_CHANGE_WARNINGS, nullptr, false},
    {"no-change-warnings", no_argument, OPTION_NO_CHANGE_WARNINGS, nullptr, false},
    {"redefine-sym", required_argument, OPTION_REDEFINE_SYM, "old=new", false},
    {"redefine-syms", required_argument, OPTION_REDEFINE_SYMS, "file", false},
    {"add-symbol", required_argument, OPTION_ADD_SYMBOL, "name=[section:]value[,flags]", false},
    {"localize-symbol", required_argument, 'L', "symbol", false},
    {"localize-symbols", required_argument, OPTION_LOCALIZE_SYMBOLS, "file", false},
    {"globalize-symbol", required_argument, OPTION_GLOBALIZE_SYMBOL, "symbol", false},
    {"globalize-symbols", required_argument, OPTION_GLOBALIZE_SYMBOLS, "file", false},
    {"weaken-symbol", required_argument, 'W', "symbol", false},
    {"weaken-symbols", required_argument, OPTION_WEAKEN_SYMBOLS, "file", false},
    {"weaken", no_argument, OPTION_WEAKEN, nullptr, false},
    {"keep-global-symbol", required_argument, 'G', "symbol", false},
    {"keep-global-symbols", required_argument, OPTION_KEEP_GLOBAL_SYMBOLS, "file", false},
    {"localize-hidden", no_argument, OPTION_LOCALIZE_HIDDEN, nullptr, false},
    {"prefix-symbols", required_argument, OPTION_PREFIX_SYMBOLS, "prefix", false},
    {"strip-symbols", required_argument, OPTION_STRIP_SYMBOLS, "file", true},
    {"keep-symbols", required_argument, OPTION_KEEP_SYMBOLS, "file", true},
    {"only-keep-debug", no_argument, OPTION_ONLY_KEEP_DEBUG, nullptr, true},
    {"add-gnu-debuglink", required_argument, OPTION_ADD_GNU_DEBUGLINK, "file", false},
    {"strip-sections", no_argument, OPTION_STRIP_SECTIONS, nullptr, false},
    {"compress-debug-sections", optional_argument, OPTION_COMPRESS_DEBUG_SECTIONS,
     "{zlib,zstd}", false},
    {"decompress-debug-sections", no_argument, OPTION_DECOMPRESS_DEBUG_SECTIONS, nullptr, false},
    {"enable-deterministic-archives", no_argument, 'D', nullptr, true},
    {"disable-deterministic-archives", no_argument, 'U', nullptr, true},
    {"preserve-dates", no_argument, 'p', nullptr, true},
};

// The copier gets the whole table, so `in_strip` matters for the stripper only.
static bool in_mode(const extended_option &entry, option_mode_kind mode) {
  return mode == OPTIONS_COPY || entry.in_strip;
}

// Copies the classic entries up to their null name, then adds the mode's own. The flag pointer of
// the new entries is null, which makes getopt_long return `value` instead of storing it. The names
// still point into the source tables, so the classic strings must outlive the result.
std::vector<struct option> mode_options(const struct option *classic, option_mode_kind mode) {
  std::vector<struct option> table;
  for (const struct option *o = classic; o->name != nullptr; o++) table.push_back(*o);
  for (const extended_option &entry : extended_options)
    if (in_mode(entry, mode)) table.push_back({entry.name, entry.has_arg, nullptr, entry.value});
  // getopt_long finds the end of the table by this zero entry, so it has to come last.
  table.push_back({nullptr, no_argument, nullptr, 0});
  return table;
}

// A colon marks a letter that takes an argument. Letters and colons must agree with the table: j,
// L, G and W are required_argument and copier-only, while D, U and p take none and serve both
// modes.
const char *extended_short_options(option_mode_kind mode) {
  return mode == OPTIONS_COPY ? "j:L:G:W:DUp" : "DUp";
}

// Builds one bracketed item per option, such as " [-j|--only-section=section]", and fills lines
// greedily. Six blanks plus the item's own leading blank put each bracket in the same column as
// the "[@file]" line at the end.
void print_extended_usage(FILE *stream, option_mode_kind mode) {
  const size_t width = 79;
  std::string line = "      ";
  for (const extended_option &entry : extended_options) {
    if (!in_mode(entry, mode)) continue;
    std::string item = " [";
    if (entry.value < 256) {
      item += '-';
      item += char(entry.value);
      item += '|';
    }
    item += "--";
    item += entry.name;
    if (entry.argument != nullptr) {
      // An optional argument gets brackets of its own, as in
      // "--compress-debug-sections[={zlib,zstd}]".
      item += entry.has_arg == optional_argument ? "[=" : "=";
      item += entry.argument;
      if (entry.has_arg == optional_argument) item += ']';
    }
    item += ']';
    // The line is flushed before the item that would take it past 79 columns, so an item is never
    // split.
    if (line.size() + item.size() > width) {
      fprintf(stream, "%s\n", line.c_str());
      line = "      ";
    }
    line += item;
  }
  // The loop prints only on overflow, so the last, partly filled line is still pending here.
  fprintf(stream, "%s\n", line.c_str());
  fprintf(stream, "       [@file]%s\n",
          mode == OPTIONS_COPY ? " (in-file or out-file - is standard input or output)"
                               : " (file - is standard input to standard output)");
}

// Splits NAME=REST at the first "="; ends the program with `format` when
// there is none or a side is empty.
static void split_pair(const char *argument, std::string &name, std::string &rest,
                       const char *format) {
  // Only the first "=" splits, so "a=b=c" gives "a" and "b=c": the right side may hold "=", the
  // left side can't.
  const char *equals = strchr(argument, '=');
  if (equals == nullptr || equals == argument || equals[1] == '\0') fatal_error("%s", format);
  name.assign(argument, equals - argument);
  rest = equals + 1;
}

// The whole of a file named by an option, read now.
static std::vector<unsigned char> read_option_file(const char *path) {
  std::vector<unsigned char> bytes;
  FILE *file = fopen(path, "rb");
  struct stat info;
  // The null test comes first because fileno needs an open stream; errno then belongs to whichever
  // of the two calls failed.
  if (file == nullptr || fstat(fileno(file), &info) != 0) fatal_error("%s: %s", path, strerror(errno));
  // st_size is used as the length to read, and it only tells that for a regular file, not for a
  // pipe or device.
  if (!S_ISREG(info.st_mode)) fatal_error("%s: not a regular file", path);
  bytes.resize(info.st_size);
  // An empty file is valid and skips the read, as data() of an empty vector may be null. A file
  // that yields fewer bytes than fstat reported ends the program.
  if (!bytes.empty() && (fread(bytes.data(), 1, bytes.size(), file) != bytes.size() || ferror(file)))
    fatal_error("%s: fread failed", path);
  fclose(file);
  return bytes;
}

void section_address_option(const char *argument, const char *option, bool vma, bool lma) {
  // "=" is looked for first, then "+", then "-", wherever they stand. So "foo-bar=0x10" and
  // "foo-bar+8" both keep the name "foo-bar", since "-" counts as separator only when the other
  // two are absent.
  const char *separator = strchr(argument, '=');
  if (separator == nullptr) separator = strchr(argument, '+');
  if (separator == nullptr) separator = strchr(argument, '-');
  if (separator == nullptr) fatal_error("bad format for %s", option);
  std::string name(argument, separator - argument);
  section_rule *rule = lookup_section_rule(name.c_str(), true);
  bfd_vma value = parse_address(separator + 1, option);
  vma_action_kind action = *separator == '=' ? VMA_SET : VMA_ADD;
  // bfd_vma is unsigned, so the negated value wraps: adding the result of "-0x10" later lowers an
  // address by 0x10. This lets VMA_ADD serve both signs.
  if (*separator == '-') value = -value;
  // Only the requested half of the rule is touched, so a vma option and an lma option for one
  // section add up, while a repeat for the same half replaces the earlier value.
  if (vma) {
    rule->vma_action = action;
    rule->vma_value = value;
  }
  if (lma) {
    rule->lma_action = action;
    rule->lma_value = value;
  }
  // The pointer itself is stored, so `option` must last as long as the rule; the callers here pass
  // string literals.
  rule->vma_option = option;
}

static void rename_section_option(const char *argument) {
  static const char bad[] = "bad format for --rename-section OLD=NEW[,FLAGS]";
  std::string old_name, rest;
  split_pair(argument, old_name, rest, bad);
  // The first comma ends the new name: ".data=.rodata,alloc,readonly" gives ".rodata" and the flag
  // text "alloc,readonly". Without a comma, substr up to npos takes the whole rest.
  size_t comma = rest.find(',');
  std::string new_name = rest.substr(0, comma);
  // The new name must be a literal one, so the "!" prefix and wildcard characters that the old
  // name may carry are refused here.
  if (new_name.empty() || new_name[0] == '!' || strpbrk(new_name.c_str(), "*?[") != nullptr)
    fatal_error("%s", bad);
  section_rule *rule = lookup_section_rule(old_name.c_str(), true);
  // The rule owns this string, so a second rename under the same name releases the first; free
  // accepts null.
  free(rule->rename_to);
  rule->rename_to = xstrdup(new_name.c_str());
  rule->rename_flags_given = comma != std::string::npos;
  if (rule->rename_flags_given) rule->rename_flags = parse_section_flags(rest.c_str() + comma + 1);
}

static void update_section_option(const char *argument) {
  std::string name, file;
  split_pair(argument, name, file, "bad format for --update-section NAME=FILE");
  // The file is read while options are parsed, so a bad path stops the run before a rule is made,
  // and later changes to the file have no effect.
  std::vector<unsigned char> bytes = read_option_file(file.c_str());
  section_rule *rule = lookup_section_rule(name.c_str(), true);
  free(rule->update_contents);
  // The extra byte keeps the request above zero for an empty file. It is neither set nor counted
  // in update_size.
  rule->update_contents = static_cast<unsigned char *>(xmalloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(rule->update_contents, bytes.data(), bytes.size());
  rule->update_size = bytes.size();
  // Size 0 is a valid replacement, so this flag, not the size, tells that new contents were given.
  rule->update_given = true;
}

static void dump_section_option(const char *argument) {
  std::string name, file;
  split_pair(argument, name, file, "bad format for --dump-section NAME=FILE");
  // Only the path is recorded here; nothing is opened yet. It is duplicated because `file` ends
  // with this function.
  lookup_section_rule(name.c_str(), true)->dump_file = xstrdup(file.c_str());
}

static void set_section_alignment_option(const char *argument) {
  std::string name, value;
  split_pair(argument, name, value, "bad format for --set-section-alignment NAME=ALIGN");
  bfd_vma alignment = parse_address(value.c_str(), "--set-section-alignment");
  // A power of two has one bit set, and `x & (x - 1)` clears the lowest one: 16 & 15 is 0, but 12
  // & 11 is 8 and is refused. Zero would pass that test, hence its own check.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    fatal_error("--set-section-alignment: %s is not a power of two", value.c_str());
  section_rule *rule = lookup_section_rule(name.c_str(), true);
  rule->alignment_set = true;
  // Counts up to the exact log2: 1 gives 0 and 16 gives 4. The loop is sure to stop on equality
  // because the value is known to be a power of two.
  rule->alignment_power = 0;
  while ((bfd_vma(1) << rule->alignment_power) < alignment) rule->alignment_power++;
}

static void redefine_sym(const std::string &from, const std::string &to) {
  copy_settings.symbol_renames.push_back({from, to});
}

static void redefine_syms_file(const char *path) {
  std::vector<std::string> lines = read_symbol_file(path);
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &line = lines[i];
    size_t space = line.find_first_of(" \t");
    // `start` is npos both when the line has no blank and when nothing follows the blanks, so one
    // test below catches a missing NEW. A further blank after NEW is refused too, so "a b c" is an
    // error.
    size_t start = space == std::string::npos ? space : line.find_first_not_of(" \t", space);
    if (start == std::string::npos || line.find_first_of(" \t", start) != std::string::npos)
      fatal_error("%s: bad line `%s': want OLD NEW", path, line.c_str());
    redefine_sym(line.substr(0, space), line.substr(start));
  }
}

static void add_symbol_option(const char *argument) {
  static const char bad[] = "bad format for --add-symbol NAME=[SECTION:]VALUE[,FLAGS]";
  std::string name, rest;
  split_pair(argument, name, rest, bad);
  added_symbol added{name, "", 0, 0};
  size_t comma = rest.find(',');
  std::string place = rest.substr(0, comma);
  // The last colon separates section and value, so a section name may itself hold colons.
  size_t colon = place.rfind(':');
  if (colon != std::string::npos) {
    added.section = place.substr(0, colon);
    place.erase(0, colon + 1);
    // An empty section name stands for an absolute symbol, so ":0x10" is refused instead of
    // silently becoming one.
    if (added.section.empty()) fatal_error("%s", bad);
  }
  if (place.empty()) fatal_error("%s", bad);
  added.value = parse_address(place.c_str(), "--add-symbol");
  // Positions refer to `rest`, which the edits to `place` leave alone. For "0x10,global,function"
  // the comma is at 4 and the next at 11, so the word has 11 - 4 - 1 = 6 characters; the last word
  // runs to the end.
  while (comma != std::string::npos) {
    size_t next = rest.find(',', comma + 1);
    std::string word = rest.substr(comma + 1, next == std::string::npos ? next : next - comma - 1);
    flagword flag = added_symbol_flag(word.c_str());
    if (flag == 0) fatal_error("--add-symbol: unknown flag `%s'", word.c_str());
    added.flags |= flag;
    comma = next;
  }
  // A symbol needs a binding; global is the default unless local, global or weak was named. Other
  // flags alone don't prevent it.
  if ((added.flags & (BSF_LOCAL | BSF_GLOBAL | BSF_WEAK)) == 0) added.flags |= BSF_GLOBAL;
  copy_settings.added_symbols.push_back(added);
}

// Appends, so name files and single-name options can be mixed and repeated.
static void add_names(std::vector<std::string> &list, const std::vector<std::string> &names) {
  list.insert(list.end(), names.begin(), names.end());
}

static void compress_option(const char *argument) {
  // getopt_long passes null for the bare option, so that test must precede strcmp. The last
  // compression option given wins, --decompress-debug-sections included.
  if (argument == nullptr || strcmp(argument, "zlib") == 0 || strcmp(argument, "zlib-gabi") == 0)
    copy_settings.debug_compression = COMPRESS_ZLIB;
  else if (strcmp(argument, "zstd") == 0)
    copy_settings.debug_compression = COMPRESS_ZSTD;
  else if (strcmp(argument, "none") == 0)
    copy_settings.debug_compression = COMPRESS_NONE;
  else
    fatal_error("--compress-debug-sections: unknown compression `%s' (zlib or zstd)", argument);
}

static void debuglink_option(const char *argument) {
  struct stat info;
  // Checked now so that a missing file ends the run before any copying. Only the path pointer is
  // kept, so the argument must stay valid until it is used.
  if (stat(argument, &info) != 0) fatal_error("%s: %s", argument, strerror(errno));
  if (!S_ISREG(info.st_mode)) fatal_error("%s: not a regular file", argument);
  copy_settings.debuglink_file = argument;
  // Set although no rule got `remove`; -j and --strip-sections do likewise. Code that reads this
  // flag can't conclude from it that such a rule exists.
  copy_settings.any_section_removed = true;
}

bool handle_extended_option(int c, const char *argument, option_mode_kind mode,
                            extended_run &run, void (*usage)(FILE *, int)) {
  copy_settings_rec &s = copy_settings;
  switch (c) {
    case 'j': {
      section_rule *rule = lookup_section_rule(argument, true);
      rule->keep_only = true;
      s.any_keep_only = s.any_section_removed = true;
      return true;
    }
    case OPTION_RENAME_SECTION: rename_section_option(argument); return true;
    case OPTION_DUMP_SECTION: dump_section_option(argument); return true;
    case OPTION_UPDATE_SECTION: update_section_option(argument); return true;
    case OPTION_KEEP_SECTION: lookup_section_rule(argument, true)->keep = true; return true;
    case OPTION_SET_SECTION_ALIGNMENT: set_section_alignment_option(argument); return true;
    case OPTION_CHANGE_ADDRESSES:
      // Sets both adjustments, so order matters: "--change-addresses 0x1000 --change-start 0"
      // leaves the start address unadjusted, while the reverse order adds 0x1000 to it.
      s.vma_adjustment = parse_address(argument, "--change-addresses");
      s.start_adjustment = s.vma_adjustment;
      return true;
    case OPTION_CHANGE_START:
      s.start_adjustment = parse_address(argument, "--change-start");
      return true;
    case OPTION_CHANGE_SECTION_ADDRESS:
      section_address_option(argument, "--change-section-address", true, true);
      return true;
    case OPTION_CHANGE_SECTION_VMA:
      section_address_option(argument, "--change-section-vma", true, false);
      return true;
    case OPTION_CHANGE_SECTION_LMA:
      section_address_option(argument, "--change-section-lma", false, true);
      return true;
    case OPTION_REDEFINE_SYM: {
      std::string from, to;
      split_pair(argument, from, to, "bad format for --redefine-sym OLD=NEW");
      redefine_sym(from, to);
      return true;
    }
    case OPTION_REDEFINE_SYMS: redefine_syms_file(argument); return true;
    case OPTION_ADD_SYMBOL: add_symbol_option(argument); return true;
    case 'L': s.localize_names.push_back(argument); return true;
    case OPTION_LOCALIZE_SYMBOLS: add_names(s.localize_names, read_symbol_file(argument)); return true;
    case OPTION_GLOBALIZE_SYMBOL: s.globalize_names.push_back(argument); return true;
    case OPTION_GLOBALIZE_SYMBOLS:
      add_names(s.globalize_names, read_symbol_file(argument));
      return true;
    case 'W': s.weaken_names.push_back(argument); return true;
    case OPTION_WEAKEN_SYMBOLS: add_names(s.weaken_names, read_symbol_file(argument)); return true;
    case OPTION_WEAKEN: s.weaken_all = true; return true;
    case 'G': s.keep_global_names.push_back(argument); return true;
    case OPTION_KEEP_GLOBAL_SYMBOLS:
      add_names(s.keep_global_names, read_symbol_file(argument));
      return true;
    case OPTION_LOCALIZE_HIDDEN: s.localize_hidden = true; return true;
    case OPTION_PREFIX_SYMBOLS: s.symbol_prefix = argument; return true;
    case OPTION_STRIP_SYMBOLS:
    case OPTION_KEEP_SYMBOLS:
      // Both options share this loop and differ only in the flag passed on. Each name is
      // duplicated because the strings vanish with the temporary vector when the loop ends.
      for (const std::string &name : read_symbol_file(argument))
        add_symbol_name(xstrdup(name.c_str()), c == OPTION_KEEP_SYMBOLS, usage);
      return true;
    case OPTION_ONLY_KEEP_DEBUG: s.only_keep_debug = true; return true;
    case OPTION_ADD_GNU_DEBUGLINK: debuglink_option(argument); return true;
    case OPTION_STRIP_SECTIONS:
      // strip_mode isn't touched here, as a later option could change it again;
      // check_extended_options settles it.
      s.strip_section_headers = s.any_section_removed = true;
      return true;
    case OPTION_COMPRESS_DEBUG_SECTIONS: compress_option(argument); return true;
    case OPTION_DECOMPRESS_DEBUG_SECTIONS: s.debug_compression = COMPRESS_NONE; return true;
    case 'D': s.member_headers = MEMBER_HEADERS_ZERO; return true;
    case 'U': s.member_headers = MEMBER_HEADERS_REAL_TIME; return true;
    case 'p': run.preserve_dates = true; return true;
    // The field starts at -1, so 0 and 1 both mean an explicit choice, and the later of the two
    // options wins.
    case OPTION_CHANGE_WARNINGS: run.change_warnings = 1; return true;
    case OPTION_NO_CHANGE_WARNINGS: run.change_warnings = 0; return true;
    default: (void)mode; return false;
  }
}

void check_extended_options(option_mode_kind mode) {
  (void)mode;
  check_symbol_renames();
  // Done after the last option, so it overrides any strip mode chosen, wherever --strip-sections
  // stood on the command line.
  if (copy_settings.strip_section_headers) copy_settings.strip_mode = STRIP_ALL;
}

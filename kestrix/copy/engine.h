// The copy engine: one input file (object or archive) to one output file,
// with the transformations held in copy_settings.
#pragma once

#include <bfd.h>

#include <string>
#include <vector>

enum strip_action {
  STRIP_UNSET = 0,     // not chosen yet on the command line
  STRIP_NONE = 1,      // keep all symbols
  STRIP_DEBUG = 2,     // drop debugging symbols and sections
  STRIP_UNNEEDED = 3,  // also drop symbols no copied relocation needs
  STRIP_ALL = 4,       // no symbol table and no relocations
};

enum discard_action {
  DISCARD_UNSET = 0,   // not chosen
  DISCARD_LOCALS = 1,  // drop the format's local labels
  DISCARD_ALL = 2,     // drop every local symbol
};

// What the members of a copied archive get as date, owner, group and mode.
enum member_header_policy {
  MEMBER_HEADERS_KEEP = 0,  // each member's own fields from the input
  MEMBER_HEADERS_ZERO = 1,  // date, owner and group 0, mode 0644 (-D)
  MEMBER_HEADERS_REAL_TIME = 2,  // own fields; the symbol map dated now (-U)
};

enum vma_action_kind {
  VMA_KEEP = 0,  // no address rule
  VMA_ADD = 1,   // add vma_value
  VMA_SET = 2,   // set to vma_value
};

// Settings for the sections one name or pattern selects, made by the
// options that name sections (-R, -j, --adjust-section-vma,
// --set-section-flags, --rename-section, ...).  A name with *, ? or [...]
// is a pattern; one given with a leading "!" exempts the sections it
// matches from the settings it carries.
struct section_rule {
  section_rule *next;        // next (older) rule
  char *name;                // section name or pattern (without "!"), owned
  bool used;                 // an input or added section of this name was met
  bool remove;               // drop input sections of this name
  vma_action_kind vma_action;  // what to do with the address
  bfd_vma vma_value;         // address or increment ("-" stored negated)
  bool flags_given;          // --set-section-flags was given
  flagword flags;            // flag bits from parse_section_flags
  // Beyond the classic settings
  bool negated;              // given with a leading "!"
  bool is_pattern;           // the name holds wildcard characters
  bool keep_only;            // -j: among the sections to keep
  bool keep;                 // --keep-section: never removed
  vma_action_kind lma_action;  // what to do with the load address
  bfd_vma lma_value;         // its address or increment
  const char *vma_option;    // option that set the address, for warnings
  char *rename_to;           // --rename-section: the new name, owned
  bool rename_flags_given;   // --rename-section gave flags
  flagword rename_flags;     // those flags
  bool alignment_set;        // --set-section-alignment given
  unsigned alignment_power;  // log2 of the alignment
  unsigned char *update_contents;  // --update-section: new contents, owned
  bfd_size_type update_size;       // their size
  bool update_given;               // --update-section given
  const char *dump_file;     // --dump-section: file for the contents
};

// A section added from a file by --add-section.
struct added_section {
  added_section *next;       // next (older) addition
  char *name;                // section name, owned
  const char *filename;      // the file its contents came from
  bfd_size_type size;        // the file's size when the option was read
  unsigned char *contents;   // the whole file, owned
  asection *section;         // output section made for it in this copy
};

// A name on the -K/-N list.
struct symbol_name {
  symbol_name *next;   // next (older) name
  const char *name;    // the name as given
};

// A pair of names of --redefine-sym.
struct symbol_rename {
  std::string from;  // the input name
  std::string to;    // the output name
};

// A symbol made by --add-symbol.
struct added_symbol {
  std::string name;     // its name
  std::string section;  // output section name, empty: absolute
  bfd_vma value;        // its value (offset in the section)
  flagword flags;       // BSF_* bits
};

// Compression of debugging sections in the output.
enum debug_compression_kind {
  COMPRESS_KEEP = 0,    // as in the input
  COMPRESS_NONE = 1,    // --decompress-debug-sections
  COMPRESS_ZLIB = 2,    // --compress-debug-sections[=zlib]
  COMPRESS_ZSTD = 3,    // --compress-debug-sections=zstd
};

// The whole run's copy settings, filled by the command line.
struct copy_settings_rec {
  // Symbols
  strip_action strip_mode;      // see strip_action
  discard_action discard_mode;  // see discard_action
  symbol_name *symbol_list;     // -K/-N names, newest first
  bool symbol_list_keeps;       // true: list names the only kept symbols
  bool drop_leading_char;       // --remove-leading-char
  bool rewrite_debugging;       // --debugging
  // Sections
  section_rule *section_rules;      // per-name rules, newest first
  bool any_section_removed;         // some rule has remove set
  added_section *added_sections;    // --add-section, newest first
  // Contents
  int byte_index;   // byte kept from each group, -1 = off
  int interleave;   // group size for byte_index
  bool gap_fill_set;      // --gap-fill given
  unsigned char gap_fill; // fill byte (also used for padding)
  bool pad_to_set;        // --pad-to given
  bfd_vma pad_to;         // pad the last section up to here
  // Addresses
  bool start_address_set;   // --set-start given
  bfd_vma start_address;    // replacement start address
  bfd_vma start_adjustment; // added to the start address
  bfd_vma vma_adjustment;   // added to every section without its own rule
  // Archives
  member_header_policy member_headers;  // header fields of copied members
  // Reporting
  bool verbose;  // one line per copied object
  // Symbol editing beyond the classic lists
  std::vector<symbol_rename> symbol_renames;  // --redefine-sym(s)
  std::vector<std::string> localize_names;    // -L, --localize-symbols
  std::vector<std::string> globalize_names;   // --globalize-symbol(s)
  std::vector<std::string> weaken_names;      // -W, --weaken-symbols
  std::vector<std::string> keep_global_names; // -G, --keep-global-symbol(s)
  bool weaken_all;                            // --weaken
  bool localize_hidden;                       // --localize-hidden
  std::string symbol_prefix;                  // --prefix-symbols
  std::vector<added_symbol> added_symbols;    // --add-symbol
  // Sections beyond the classic rules
  bool any_keep_only;          // some rule has keep_only set
  bool strip_section_headers;  // --strip-sections
  // Debugging files
  bool only_keep_debug;                  // --only-keep-debug
  const char *debuglink_file;            // --add-gnu-debuglink
  debug_compression_kind debug_compression;  // see the enumeration
};

// Process-wide state of the engine.
extern copy_settings_rec copy_settings;  // filled once before copying
extern int exit_status;                  // 1 once any copy failed
extern bool output_created;              // the last copy opened its output

// Copies one file.  An output already open as `output_fd` is named
// `output_shown` (when given) in messages: the file the user will see.
void copy_input_file(const char *input_path, const char *output_path,
                     const char *input_target, const char *output_target,
                     int output_fd = -1, const char *output_shown = nullptr);
void copy_object_file(bfd *input, bfd *output);

section_rule *lookup_section_rule(const char *name, bool create);
bool symbol_is_stripped(const char *name);
bool section_is_stripped(const asection *section);
// Fills `output` with the kept symbols of `input_table` in order, ends it
// with a null entry and returns their number.
long select_symbols(bfd *input, asymbol **output, asymbol **input_table, long count);
// Reads all `size` bytes of an input section into `buffer`, decompressed
// when the library decompresses the section; false with the library's error.
bool read_section_contents(bfd *input, asection *section, unsigned char *buffer,
                           bfd_size_type size);
void extract_bytes(unsigned char *buffer, bfd_size_type *size);
int section_order(const void *a, const void *b);

// Restores copy_settings to its start values (for tests and the entry).
void reset_copy_settings();

// The command line of the object copier.  The program runs in one of two
// modes: the copier turns one input into one output (or rewrites the input
// in place), the stripper removes symbols from any number of files in
// place.  Both modes parse their options into copy_settings, check them,
// run the copy engine on each file and put finished outputs in place.

#include "copy/cmdline.h"

#include "copy/engine.h"
#include "copy/options.h"
#include "copy/replace.h"
#include "copy/services.h"
#include "copy/stdfiles.h"

#include <libiberty/libiberty.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KESTRIX_VERSION
// The build can set its own version with a define on the compiler command line; this value only
// fills in when it does not.
#define KESTRIX_VERSION "1.0"
#endif

// Values getopt_long returns for options without a short letter.
enum long_only_option {
  // The values start above the ASCII letters ('z' is 122), so a single switch can take both short
  // letters and these. The rest count up from here, 151, 152 and so on; they are used by name
  // only, so their order is free.
  OPTION_ADD_SECTION = 150,
  OPTION_ADJUST_START,
  OPTION_ADJUST_VMA,
  OPTION_ADJUST_SECTION_VMA,
  OPTION_ADJUST_WARNINGS,
  OPTION_DEBUGGING,
  OPTION_GAP_FILL,
  OPTION_NO_ADJUST_WARNINGS,
  OPTION_PAD_TO,
  OPTION_REMOVE_LEADING_CHAR,
  OPTION_SET_SECTION_FLAGS,
  OPTION_SET_START,
  OPTION_STRIP_UNNEEDED,
  OPTION_HELP,
};

// The null third field makes getopt_long return the fourth, so a long option that has a letter
// lands in the same case as that letter. Several spellings may share one value: --format and
// --target both return 'F', which sets the input and the output target together. The all-null row
// ends the table.
static const struct option copy_options[] = {
    {"add-section", required_argument, nullptr, OPTION_ADD_SECTION},
    {"adjust-start", required_argument, nullptr, OPTION_ADJUST_START},
    {"adjust-vma", required_argument, nullptr, OPTION_ADJUST_VMA},
    {"adjust-section-vma", required_argument, nullptr, OPTION_ADJUST_SECTION_VMA},
    {"adjust-warnings", no_argument, nullptr, OPTION_ADJUST_WARNINGS},
    {"byte", required_argument, nullptr, 'b'},
    {"debugging", no_argument, nullptr, OPTION_DEBUGGING},
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"format", required_argument, nullptr, 'F'},
    {"gap-fill", required_argument, nullptr, OPTION_GAP_FILL},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"interleave", required_argument, nullptr, 'i'},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"no-adjust-warnings", no_argument, nullptr, OPTION_NO_ADJUST_WARNINGS},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"pad-to", required_argument, nullptr, OPTION_PAD_TO},
    {"remove-leading-char", no_argument, nullptr, OPTION_REMOVE_LEADING_CHAR},
    {"remove-section", required_argument, nullptr, 'R'},
    {"set-section-flags", required_argument, nullptr, OPTION_SET_SECTION_FLAGS},
    {"set-start", required_argument, nullptr, OPTION_SET_START},
    {"strip-all", no_argument, nullptr, 'S'},
    {"strip-debug", no_argument, nullptr, 'g'},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"strip-unneeded", no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"target", required_argument, nullptr, 'F'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, no_argument, nullptr, 0},
};

// The letters differ from the copier's table: here --strip-all is 's' and --strip-debug is 'S',
// while the copier uses 'S' and 'g' and takes -s as an input target. A row copied from one table
// to the other needs its letter checked.
static const struct option strip_options[] = {
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"format", required_argument, nullptr, 'F'},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"remove-section", required_argument, nullptr, 'R'},
    {"strip-all", no_argument, nullptr, 's'},
    {"strip-debug", no_argument, nullptr, 'S'},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"strip-unneeded", no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"target", required_argument, nullptr, 'F'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, no_argument, nullptr, 0},
};

// The words of --set-section-flags and their section flag bits.
struct section_flag_word {
  const char *word;  // the word as written
  flagword flag;     // the library's flag bit
};

// parse_section_flags tries each row in turn and does not stop at the first match, so words with a
// common beginning matter: "readonly" and "rom" both start with "r".
static const section_flag_word section_flag_words[] = {
    {"alloc", SEC_ALLOC}, {"load", SEC_LOAD}, {"readonly", SEC_READONLY},
    {"code", SEC_CODE},   {"data", SEC_DATA}, {"rom", SEC_ROM},
};

// Settings of one run that the engine does not see.
struct run_options {
  // The three names point into the argument vector and are not copies, so the vector must stay
  // alive until the last file is done.
  const char *input_target = nullptr;   // null: the library recognises it
  const char *output_target = nullptr;  // null: same as the input
  const char *output_file = nullptr;    // stripper -o
  // Only noted while options are parsed and acted on after the loop, so a bad option on the same
  // command line still ends in the usage text.
  bool show_version = false;            // -V
  bool show_warnings = true;            // never-used address rules (copier)
};

// Must run before either mode parses its options. The name is set first because the calls below
// hand it on to libiberty and the BFD library, and the settings are reset before the two modes are
// marked unset, or the reset could undo the marks.
void start_program(const char *argv0) {
  program_name = argv0;
  prepare_heap();
  xmalloc_set_program_name(program_name);
  reset_copy_settings();
  // Unset is kept apart from "strip nothing", so that each mode can tell after parsing that no
  // option chose anything and apply its own default: the copier then strips nothing, the stripper
  // everything.
  copy_settings.strip_mode = STRIP_UNSET;
  copy_settings.discard_mode = DISCARD_UNSET;
  bfd_init();
  bfd_set_error_program_name(program_name);
  install_library_error_handler();
}

// An explicit mode wins; otherwise the last five characters of the program name decide.
// "arm-elf-strip" runs the stripper, "strip-new" does not. The length test comes first because a
// shorter name would make the pointer start before the string.
bool runs_stripper(tool_mode_kind mode, const char *name) {
  if (mode != TOOL_BY_NAME) return mode == TOOL_STRIP;
  size_t length = strlen(name);
  return length >= 5 && strcmp(name + length - 5, "strip") == 0;
}

// Does not return: it ends the program with `status`. The option switch relies on this, since its
// help case has no break. The text is printed in pieces so that the extended options fall between
// the basic ones and the file arguments.
void print_copy_usage(FILE *stream, int status) {
  fprintf(stream,
          "Usage: %s [-vVSgxX] [-I bfdname] [-O bfdname] [-F bfdname] [-b byte]\n"
          "       [-R section] [-i interleave] [--interleave=interleave] [--byte=byte]\n"
          "       [--input-target=bfdname] [--output-target=bfdname] [--target=bfdname]\n"
          "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
          "       [--discard-locals] [--debugging] [--remove-section=section]\n",
          program_name);
  fprintf(stream, "%s",
          "       [--gap-fill=val] [--pad-to=address]\n"
          "       [--set-start=val] [--adjust-start=incr]\n"
          "       [--adjust-vma=incr] [--adjust-section-vma=section{=,+,-}val]\n"
          "       [--adjust-warnings] [--no-adjust-warnings]\n"
          "       [--set-section-flags=section=flags] [--add-section=sectionname=filename]\n"
          "       [--keep-symbol symbol] [-K symbol] [--strip-symbol symbol] [-N symbol]\n");
  print_extended_usage(stream, OPTIONS_COPY);
  fprintf(stream, "%s",
          "       [--remove-leading-char] [--verbose] [--version] [--help]\n"
          "       in-file [out-file]\n");
  print_supported_targets(program_name, stream);
  exit(status);
}

// Like print_copy_usage it exits, and it has the same signature because add_symbol_name and
// handle_extended_option receive one of the two as a pointer, so that errors show the usage of the
// running mode.
void print_strip_usage(FILE *stream, int status) {
  fprintf(stream,
          "Usage: %s [-vVsSgxX] [-I bfdname] [-O bfdname] [-F bfdname] [-R section]\n"
          "       [--input-target=bfdname] [--output-target=bfdname] [--target=bfdname]\n"
          "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
          "       [--discard-locals] [--keep-symbol symbol] [-K symbol]\n"
          "       [--strip-symbol symbol] [-N symbol] [--remove-section=section]\n",
          program_name);
  print_extended_usage(stream, OPTIONS_STRIP);
  fprintf(stream, "%s", "       [-o file] [--verbose] [--version] [--help] file...\n");
  print_supported_targets(program_name, stream);
  exit(status);
}

// Splits the text at commas and ORs together the flags of the matching words. A word matches when
// it is the beginning of a table entry, so abbreviations work: "al,co" gives SEC_ALLOC | SEC_CODE,
// "ro" gives SEC_ROM alone, and "r" gives both SEC_READONLY and SEC_ROM. The comparison is
// case-sensitive.
flagword parse_section_flags(const char *text) {
  flagword flags = 0;
  for (;;) {
    const char *comma = strchr(text, ',');
    size_t length = comma != nullptr ? size_t(comma - text) : strlen(text);
    for (const section_flag_word &entry : section_flag_words)
      if (strncmp(entry.word, text, length) == 0 && length <= strlen(entry.word))
        flags |= entry.flag;
    // The last word has no comma after it, so the loop ends here, after that word has been matched
    // and not before.
    if (comma == nullptr) break;
    text = comma + 1;
  }
  return flags;
}

// -K and -N share one list, and symbol_list_keeps says which of the two it holds, so they cannot
// be mixed. `usage` is expected not to return; the name would otherwise be added to a list of the
// other kind.
void add_symbol_name(const char *name, bool keeps, void (*usage)(FILE *, int)) {
  // Each direction needs its own test. For -K, a filled list without the keeps mark means that -N
  // came earlier; for -N, the mark alone proves an earlier -K. So "-N a -K b" and "-K a -N b" both
  // stop, while "-K a -K b" passes.
  bool conflict = keeps ? (!copy_settings.symbol_list_keeps && copy_settings.symbol_list)
                        : copy_settings.symbol_list_keeps;
  if (conflict) {
    fprintf(stderr, "%s: Can not specify both -K and -N\n", program_name);
    usage(stderr, 1);
  }
  if (keeps) copy_settings.symbol_list_keeps = true;
  // New names go to the front, so the list runs in the reverse of command line order.
  copy_settings.symbol_list = new symbol_name{copy_settings.symbol_list, name};
}

// Sets two marks that belong together: one on the section's own rule, and one for the whole run
// that tells that at least one such rule exists.
static void remove_section_option(const char *name) {
  lookup_section_rule(name, true)->remove = true;
  copy_settings.any_section_removed = true;
}

// --add-section NAME=FILENAME: the file is read whole now.
static void add_section_option(const char *argument) {
  // The split is at the first '=', so the file name may contain further ones but the section name
  // may not: ".note=a=b" adds section ".note" from file "a=b".
  const char *equals = strchr(argument, '=');
  if (equals == nullptr) fatal_error("bad format for --add-section NAME=FILENAME");
  const char *filename = equals + 1;
  struct stat info;
  if (stat(filename, &info) != 0) {
    fprintf(stderr, "%s: ", program_name);
    perror(filename);
    exit(1);
  }
  FILE *file = fopen(filename, "rb");
  if (file == nullptr) {
    fprintf(stderr, "%s: ", program_name);
    perror(filename);
    exit(1);
  }
  added_section *added = new added_section{};
  // The section name is only the part before the '=' and has no NUL of its own in the argument, so
  // it needs a terminated copy.
  added->name = xstrndup(argument, equals - argument);
  added->filename = filename;
  added->size = info.st_size;
  added->contents = static_cast<unsigned char *>(xmalloc(info.st_size > 0 ? info.st_size : 1));
  if (fread(added->contents, 1, added->size, file) == 0 || ferror(file))
    fatal_error("%s: fread failed", filename);
  fclose(file);
  // Put in front of the list, so the section given last on the command line comes first.
  added->next = copy_settings.added_sections;
  copy_settings.added_sections = added;
}

static void set_section_flags_option(const char *argument) {
  const char *equals = strchr(argument, '=');
  if (equals == nullptr) fatal_error("bad format for --set-section-flags");
  std::string name(argument, equals - argument);
  section_rule *rule = lookup_section_rule(name.c_str(), true);
  // The mark is separate from the value because zero is also a possible set of flags and could not
  // stand for "no flags given".
  rule->flags_given = true;
  rule->flags = parse_section_flags(equals + 1);
}

// The fill is one byte, so only the low eight bits are kept: 0x1234 fills with 0x34 and prints a
// warning, but the run goes on. The test uses the full `value`, since the stored byte no longer
// shows that anything was cut off.
static void gap_fill_option(const char *argument) {
  bfd_vma value = parse_address(argument, "--gap-fill");
  copy_settings.gap_fill = value & 0xff;
  copy_settings.gap_fill_set = true;
  if (value > 0xff) {
    fprintf(stderr, "%s: warning: truncating gap-fill from 0x", program_name);
    fprintf(stderr, "%08lx", (unsigned long)value);
    fprintf(stderr, "to 0x%x\n", (unsigned)copy_settings.gap_fill);
  }
}

static void show_version() {
  printf("QEL %s version %s\n", program_name, KESTRIX_VERSION);
  exit(0);
}

// The never-used warnings for address rules that met no section.
static void warn_unused_rules() {
  for (section_rule *rule = copy_settings.section_rules; rule; rule = rule->next) {
    bool vma = rule->vma_action != VMA_KEEP;
    if (rule->used || (!vma && rule->lma_action == VMA_KEEP)) continue;
    // When a rule changes both addresses, one warning is printed and the VMA side speaks for it.
    // An unmatched rule that sets .foo to 0x1000 is reported as ".foo=0x00001000"; an action other
    // than VMA_SET is shown with '+'.
    vma_action_kind action = vma ? rule->vma_action : rule->lma_action;
    fprintf(stderr, "%s: warning: %s %s%s%c0x", program_name,
            rule->vma_option ? rule->vma_option : "--adjust-section-vma",
            rule->negated ? "!" : "", rule->name, action == VMA_SET ? '=' : '+');
    fprintf(stderr, "%08lx", (unsigned long)(vma ? rule->vma_value : rule->lma_value));
    fprintf(stderr, " never used\n");
  }
}

// A new temporary file beside `path`; prints the library-style message
// and returns "" when the directory does not allow one.
static std::string open_temp_output(const char *path, int *fd) {
  std::string name = make_temp_name(path, fd);
  if (name.empty()) {
    // This error kind makes the library take its message text from errno, so nothing that may
    // change errno should come between the failed creation and the report.
    bfd_set_error(bfd_error_system_call);
    report_bfd_error(temp_name_template(path).c_str());
  } else {
    track_created_file(name.c_str());
  }
  return name;
}

// True when both names lead to one existing file: writing the output
// there directly would truncate the input before it is read.
static bool same_file(const char *a, const char *b) {
  struct stat first, second;
  // Device and inode together identify a file, so links and different spellings of a path are
  // recognised as well. If either name cannot be examined, as with an output that does not exist
  // yet, the answer is false.
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Parses everything first, then checks, then copies by one of three routes: to standard output, to
// a named file, or through a temporary file that replaces the input. Each route reports failure
// through exit_status, which also decides whether the result is kept.
void run_copy_mode(int argc, char **argv) {
  run_options run;
  extended_run extended;
  char **given = argv;
  // libiberty replaces @file arguments with the file's contents and then allocates a new vector.
  // Comparing with `given` at the end tells whether there is one to free; the vector passed in by
  // the caller must not be freed.
  expandargv(&argc, &argv);
  std::vector<struct option> table = mode_options(copy_options, OPTIONS_COPY);
  std::string letters = std::string("b:i:I:K:N:s:O:d:F:R:SgxXVv") + extended_short_options(OPTIONS_COPY);
  int c;
  while ((c = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr)) != -1) {
    switch (c) {
      case 'b':
        copy_settings.byte_index = atoi(optarg);
        if (copy_settings.byte_index < 0) fatal_error("byte number must be non-negative");
        break;
      case 'i':
        copy_settings.interleave = atoi(optarg);
        // Text that is not a number makes atoi return 0, which is refused here too.
        if (copy_settings.interleave < 1) fatal_error("interleave must be positive");
        break;
      case 'I':
      // Here -s names the input target, and -d below the output target; in the stripper -s means
      // strip everything.
      case 's': run.input_target = optarg; break;
      case 'O':
      case 'd': run.output_target = optarg; break;
      case 'F': run.input_target = run.output_target = optarg; break;
      case 'R': remove_section_option(optarg); break;
      case 'S': copy_settings.strip_mode = STRIP_ALL; break;
      case 'g': copy_settings.strip_mode = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: copy_settings.strip_mode = STRIP_UNNEEDED; break;
      case 'K': add_symbol_name(optarg, true, print_copy_usage); break;
      case 'N': add_symbol_name(optarg, false, print_copy_usage); break;
      case 'x': copy_settings.discard_mode = DISCARD_ALL; break;
      case 'X': copy_settings.discard_mode = DISCARD_LOCALS; break;
      case 'v': copy_settings.verbose = true; break;
      case 'V': run.show_version = true; break;
      case OPTION_ADD_SECTION: add_section_option(optarg); break;
      case OPTION_ADJUST_START:
        copy_settings.start_adjustment = parse_address(optarg, "--adjust-start");
        break;
      case OPTION_ADJUST_VMA:
        copy_settings.vma_adjustment = parse_address(optarg, "--adjust-vma");
        // The start address moves along with the sections, so the order of options counts:
        // "--adjust-start=4 --adjust-vma=0x100" moves the start by 0x100, the reverse order moves
        // it by 4.
        copy_settings.start_adjustment = copy_settings.vma_adjustment;
        break;
      case OPTION_ADJUST_SECTION_VMA:
        section_address_option(optarg, "--adjust-section-vma", true, true);
        break;
      case OPTION_ADJUST_WARNINGS: run.show_warnings = true; break;
      case OPTION_NO_ADJUST_WARNINGS: run.show_warnings = false; break;
      case OPTION_DEBUGGING: copy_settings.rewrite_debugging = true; break;
      case OPTION_GAP_FILL: gap_fill_option(optarg); break;
      case OPTION_PAD_TO:
        copy_settings.pad_to = parse_address(optarg, "--pad-to");
        copy_settings.pad_to_set = true;
        break;
      case OPTION_REMOVE_LEADING_CHAR: copy_settings.drop_leading_char = true; break;
      case OPTION_SET_SECTION_FLAGS: set_section_flags_option(optarg); break;
      case OPTION_SET_START:
        copy_settings.start_address = parse_address(optarg, "--set-start");
        copy_settings.start_address_set = true;
        break;
      case OPTION_HELP: print_copy_usage(stdout, 0);
      default:
        // An unknown option also ends up here, as the '?' that getopt_long returns, and leads to
        // the usage text with status 1 when the extended options do not claim it.
        if (!handle_extended_option(c, optarg, OPTIONS_COPY, extended, print_copy_usage))
          print_copy_usage(stderr, 1);
    }
  }
  if (run.show_version) show_version();
  // Can only be checked after the loop, because -b and -i may come in either order. Bytes count
  // from zero: with an interleave of 4, byte 3 is the last one accepted.
  if (copy_settings.byte_index >= copy_settings.interleave)
    fatal_error("byte number must be less than interleave");
  if (optind == argc || argc - optind > 2) print_copy_usage(stderr, 1);
  // A negative value means that no extended option spoke about warnings. Otherwise that option
  // wins over --adjust-warnings and --no-adjust-warnings, wherever they stood on the command line.
  if (extended.change_warnings >= 0) run.show_warnings = extended.change_warnings == 1;
  check_extended_options(OPTIONS_COPY);
  const char *input = argv[optind];
  const char *output = argc - optind == 2 ? argv[optind + 1] : nullptr;
  // Dropping the output name sends the copy down the in-place route, where the input stays whole
  // until the new file is complete. "-" is left out because it names a stream and not a path.
  if (output != nullptr && strcmp(input, "-") != 0 && strcmp(output, "-") != 0 &&
      same_file(input, output))
    output = nullptr;
  // A discard option alone leaves the strip mode unset, so the engine can still tell that case
  // from a plain copy.
  if (copy_settings.strip_mode == STRIP_UNSET && copy_settings.discard_mode == DISCARD_UNSET)
    copy_settings.strip_mode = STRIP_NONE;
  if (run.output_target == nullptr) run.output_target = run.input_target;

  standard_files standard;
  std::string input_copy;
  struct stat input_info;
  bool dated = extended.preserve_dates;
  if (strcmp(input, "-") == 0) {
    // Standard input has no place to be rewritten in: it goes out.
    input_copy = read_standard_input(standard);
    if (input_copy.empty()) {
      exit_status = 1;
      remove_standard_files(standard);
      if (argv != given) freeargv(argv);
      return;
    }
    // `input` now points into input_copy, which must therefore stay unchanged until the copy is
    // done.
    input = input_copy.c_str();
    if (output == nullptr) output = "-";
    dated = false;
  } else if (dated && stat(input, &input_info) != 0) {
    dated = false;
  }

  if (output != nullptr && strcmp(output, "-") == 0) {
    std::string path = standard_output_file(standard);
    if (path.empty()) {
      exit_status = 1;
    } else {
      copy_input_file(input, path.c_str(), run.input_target, run.output_target);
      // The output is built in a file first and sent on only after success, so a failed copy puts
      // none of its bytes on standard output.
      if (exit_status == 0 && !write_standard_output(path)) exit_status = 1;
    }
  } else if (output != nullptr) {
    // A failed copy is not left behind half written, where it would pass
    // for a finished object.
    copy_input_file(input, output, run.input_target, run.output_target);
    // Without the output_created test, a copy that failed before it wrote anything would delete a
    // file the user already had under that name.
    if (exit_status != 0 && output_created) unlink(output);
    // The dates come last, because writing the file would change its modification time again.
    if (exit_status == 0 && dated && !preserve_file_dates(input_info, output)) exit_status = 1;
    forget_created_files();
  } else {
    int fd = -1;
    std::string temporary = open_temp_output(input, &fd);
    if (temporary.empty()) {
      exit_status = 1;
    } else {
      // The temporary file is already open, so its descriptor goes along with its name; the last
      // argument gives the name of the real input.
      copy_input_file(input, temporary.c_str(), run.input_target, run.output_target, fd,
                      input);
      if (exit_status == 0) {
        // The dates are set under the final name and only when the replacement worked; after a
        // failure `input` is still the old file.
        if (put_output_in_place(temporary.c_str(), input) == 0 && dated)
          preserve_file_dates(input_info, input);
      } else {
        // The input has not been touched at this point, so removing the temporary file restores
        // the state before the run.
        unlink(temporary.c_str());
      }
      forget_created_files();
    }
  }
  // Comes after all three routes, since the input may be the saved copy of standard input until
  // then.
  remove_standard_files(standard);
  if (run.show_warnings) warn_unused_rules();
  // Must stay behind the last use of input, output and the target names, which may all point into
  // this vector.
  if (argv != given) freeargv(argv);
}

// One file of the stripper that is standard input or goes to standard
// output ("-" as the file or as the -o file).
static void strip_through_standard_files(const char *file, const char *output_file,
                                         const char *input_target, const char *output_target) {
  // The status is set aside and cleared so that the tests below judge this file alone; an earlier
  // file's failure would otherwise keep a good result from being written out.
  int remembered = exit_status;
  exit_status = 0;
  standard_files standard;
  std::string input_copy;
  if (strcmp(file, "-") == 0) {
    input_copy = read_standard_input(standard);
    file = input_copy.c_str();
    if (output_file == nullptr) output_file = "-";
  }
  // An empty name is how a failed read of standard input arrives here. Past this test output_file
  // is not null: the caller comes here only when the file is "-", which was given a default above,
  // or when the output is.
  if (*file == '\0') {
    exit_status = 1;
  } else if (strcmp(output_file, "-") == 0) {
    std::string path = standard_output_file(standard);
    if (path.empty()) {
      exit_status = 1;
    } else {
      copy_input_file(file, path.c_str(), input_target, output_target);
      if (exit_status == 0 && !write_standard_output(path)) exit_status = 1;
    }
  } else {
    copy_input_file(file, output_file, input_target, output_target);
    if (exit_status != 0 && output_created) unlink(output_file);
  }
  remove_standard_files(standard);
  // Merges the earlier result back in, so one failed file makes the whole run fail even if later
  // ones succeed.
  exit_status |= remembered;
}

// Handles each file on its own: a failure is kept in exit_status, and the loop goes on to the next
// file. Without -o a file is rewritten through a temporary file beside it.
void run_strip_mode(int argc, char **argv) {
  run_options run;
  extended_run extended;
  char **given = argv;
  expandargv(&argc, &argv);
  std::vector<struct option> table = mode_options(strip_options, OPTIONS_STRIP);
  std::string letters = std::string("I:O:F:K:N:R:o:sSgxXVv") + extended_short_options(OPTIONS_STRIP);
  int c;
  while ((c = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr)) != -1) {
    switch (c) {
      case 'I': run.input_target = optarg; break;
      case 'O': run.output_target = optarg; break;
      case 'F': run.input_target = run.output_target = optarg; break;
      case 'R': remove_section_option(optarg); break;
      case 's': copy_settings.strip_mode = STRIP_ALL; break;
      case 'S':
      case 'g': copy_settings.strip_mode = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: copy_settings.strip_mode = STRIP_UNNEEDED; break;
      case 'K': add_symbol_name(optarg, true, print_strip_usage); break;
      case 'N': add_symbol_name(optarg, false, print_strip_usage); break;
      case 'o': run.output_file = optarg; break;
      case 'x': copy_settings.discard_mode = DISCARD_ALL; break;
      case 'X': copy_settings.discard_mode = DISCARD_LOCALS; break;
      case 'v': copy_settings.verbose = true; break;
      case 'V': run.show_version = true; break;
      case OPTION_HELP: print_strip_usage(stdout, 0);
      default:
        if (!handle_extended_option(c, optarg, OPTIONS_STRIP, extended, print_strip_usage))
          print_strip_usage(stderr, 1);
    }
  }
  if (run.show_version) show_version();
  check_extended_options(OPTIONS_STRIP);
  // Everything is stripped unless an option already picked something narrower. "-N foo" alone
  // removes just that symbol, but -R is not among the tests, so "-R .comment" alone still strips
  // all symbols.
  if (copy_settings.strip_mode == STRIP_UNSET && copy_settings.discard_mode == DISCARD_UNSET &&
      copy_settings.symbol_list == nullptr && !copy_settings.only_keep_debug)
    copy_settings.strip_mode = STRIP_ALL;
  if (run.output_target == nullptr) run.output_target = run.input_target;
  // With -o only one input is allowed, since each further file would overwrite the result of the
  // one before.
  if (optind == argc || (run.output_file != nullptr && argc - optind > 1))
    print_strip_usage(stderr, 1);

  for (int i = optind; i < argc; i++) {
    const char *file = argv[i];
    if (strcmp(file, "-") == 0 || (run.output_file && strcmp(run.output_file, "-") == 0)) {
      strip_through_standard_files(file, run.output_file, run.input_target, run.output_target);
      continue;
    }
    // Clearing the name switches to the in-place route. This cannot affect another file, because
    // -o was accepted with a single input only.
    if (run.output_file != nullptr && same_file(file, run.output_file)) run.output_file = nullptr;
    int remembered = exit_status;
    struct stat input_info;
    // Read anew for each file and before the copy, as the old times are gone once the file has
    // been replaced.
    bool dated = extended.preserve_dates && stat(file, &input_info) == 0;
    int fd = -1;
    // With -o the descriptor stays -1 and the engine gets just the name; only the temporary file
    // arrives already open.
    std::string output = run.output_file != nullptr ? std::string(run.output_file)
                                                    : open_temp_output(file, &fd);
    if (output.empty()) {
      exit_status = 1;
      // The failure is not lost: the next round saves this status in `remembered` and puts it back
      // after its own copy.
      continue;
    }
    // Cleared so that the test after the copy sees this file's result and not that of an earlier
    // one.
    exit_status = 0;
    copy_input_file(file, output.c_str(), run.input_target, run.output_target, fd,
                    file);
    if (exit_status != 0) {
      // A -o file is only removed when this copy wrote it.
      if (run.output_file == nullptr || output_created) unlink(output.c_str());
      forget_created_files();
      continue;
    }
    if (run.output_file == nullptr) {
      if (put_output_in_place(output.c_str(), file) == 0 && dated)
        preserve_file_dates(input_info, file);
    } else if (dated && !preserve_file_dates(input_info, output.c_str())) {
      exit_status = 1;
      forget_created_files();
      continue;
    }
    forget_created_files();
    // Reached only when this file's copy went well; it brings back the failure of an earlier file,
    // if there was one. The failing paths above skip this line so that their own status stays.
    exit_status = remembered;
  }
  if (argv != given) freeargv(argv);
}

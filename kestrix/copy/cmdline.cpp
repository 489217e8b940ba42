// The command line of the object copier.  The program runs in one of two
// modes: the copier turns one input into one output (or rewrites the input
// in place), the stripper removes symbols from any number of files in
// place.  Both modes parse their options into copy_settings, check them,
// run the copy engine on each file and put finished outputs in place.

#include "copy/cmdline.h"

#include "copy/engine.h"
#include "copy/replace.h"
#include "copy/services.h"

#include <libiberty/libiberty.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KESTRIX_VERSION
#define KESTRIX_VERSION "1.0"
#endif

// Values getopt_long returns for options without a short letter.
enum long_only_option {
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

static const section_flag_word section_flag_words[] = {
    {"alloc", SEC_ALLOC}, {"load", SEC_LOAD}, {"readonly", SEC_READONLY},
    {"code", SEC_CODE},   {"data", SEC_DATA}, {"rom", SEC_ROM},
};

// Settings of one run that the engine does not see.
struct run_options {
  const char *input_target = nullptr;   // null: the library recognises it
  const char *output_target = nullptr;  // null: same as the input
  const char *output_file = nullptr;    // stripper -o
  bool show_version = false;            // -V
  bool show_warnings = true;            // never-used address rules (copier)
};

void start_program(const char *argv0) {
  program_name = argv0;
  xmalloc_set_program_name(program_name);
  reset_copy_settings();
  copy_settings.strip_mode = STRIP_UNSET;
  copy_settings.discard_mode = DISCARD_UNSET;
  bfd_init();
  bfd_set_error_program_name(program_name);
  install_library_error_handler();
}

bool runs_stripper(tool_mode_kind mode, const char *name) {
  if (mode != TOOL_BY_NAME) return mode == TOOL_STRIP;
  size_t length = strlen(name);
  return length >= 5 && strcmp(name + length - 5, "strip") == 0;
}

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
          "       [--keep-symbol symbol] [-K symbol] [--strip-symbol symbol] [-N symbol]\n"
          "       [--remove-leading-char] [--verbose] [--version] [--help]\n"
          "       in-file [out-file]\n");
  print_supported_targets(program_name, stream);
  exit(status);
}

void print_strip_usage(FILE *stream, int status) {
  fprintf(stream,
          "Usage: %s [-vVsSgxX] [-I bfdname] [-O bfdname] [-F bfdname] [-R section]\n"
          "       [--input-target=bfdname] [--output-target=bfdname] [--target=bfdname]\n"
          "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
          "       [--discard-locals] [--keep-symbol symbol] [-K symbol]\n"
          "       [--strip-symbol symbol] [-N symbol] [--remove-section=section]\n"
          "       [-o file] [--verbose] [--version] [--help] file...\n",
          program_name);
  print_supported_targets(program_name, stream);
  exit(status);
}

flagword parse_section_flags(const char *text) {
  flagword flags = 0;
  for (;;) {
    const char *comma = strchr(text, ',');
    size_t length = comma != nullptr ? size_t(comma - text) : strlen(text);
    for (const section_flag_word &entry : section_flag_words)
      if (strncmp(entry.word, text, length) == 0 && length <= strlen(entry.word))
        flags |= entry.flag;
    if (comma == nullptr) break;
    text = comma + 1;
  }
  return flags;
}

// -K and -N: one list, either of names to keep or of names to strip.
static void add_symbol_name(const char *name, bool keeps, void (*usage)(FILE *, int)) {
  bool conflict = keeps ? (!copy_settings.symbol_list_keeps && copy_settings.symbol_list)
                        : copy_settings.symbol_list_keeps;
  if (conflict) {
    fprintf(stderr, "%s: Can not specify both -K and -N\n", program_name);
    usage(stderr, 1);
  }
  if (keeps) copy_settings.symbol_list_keeps = true;
  copy_settings.symbol_list = new symbol_name{copy_settings.symbol_list, name};
}

static void remove_section_option(const char *name) {
  lookup_section_rule(name, true)->remove = true;
  copy_settings.any_section_removed = true;
}

// --add-section NAME=FILENAME: the file is read whole now.
static void add_section_option(const char *argument) {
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
  added->name = xstrndup(argument, equals - argument);
  added->filename = filename;
  added->size = info.st_size;
  added->contents = static_cast<unsigned char *>(xmalloc(info.st_size > 0 ? info.st_size : 1));
  if (fread(added->contents, 1, added->size, file) == 0 || ferror(file))
    fatal_error("%s: fread failed", filename);
  fclose(file);
  added->next = copy_settings.added_sections;
  copy_settings.added_sections = added;
}

// --adjust-section-vma NAME{=,+,-}VAL.
static void adjust_section_vma_option(const char *argument) {
  const char *separator = strchr(argument, '=');
  if (separator == nullptr) separator = strchr(argument, '+');
  if (separator == nullptr) separator = strchr(argument, '-');
  if (separator == nullptr) fatal_error("bad format for --adjust-section-vma");
  std::string name(argument, separator - argument);
  section_rule *rule = lookup_section_rule(name.c_str(), true);
  bfd_vma value = parse_address(separator + 1, "--adjust-section-vma");
  rule->vma_action = *separator == '=' ? VMA_SET : VMA_ADD;
  rule->vma_value = *separator == '-' ? -value : value;
}

static void set_section_flags_option(const char *argument) {
  const char *equals = strchr(argument, '=');
  if (equals == nullptr) fatal_error("bad format for --set-section-flags");
  std::string name(argument, equals - argument);
  section_rule *rule = lookup_section_rule(name.c_str(), true);
  rule->flags_given = true;
  rule->flags = parse_section_flags(equals + 1);
}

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
    if (rule->used || rule->vma_action == VMA_KEEP) continue;
    fprintf(stderr, "%s: warning: --adjust-section-vma %s%c0x", program_name, rule->name,
            rule->vma_action == VMA_SET ? '=' : '+');
    fprintf(stderr, "%08lx", (unsigned long)rule->vma_value);
    fprintf(stderr, " never used\n");
  }
}

// A new temporary file beside `path`; prints the library-style message
// and returns "" when the directory does not allow one.
static std::string open_temp_output(const char *path, int *fd) {
  std::string name = make_temp_name(path, fd);
  if (name.empty()) {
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
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

void run_copy_mode(int argc, char **argv) {
  run_options run;
  int c;
  while ((c = getopt_long(argc, argv, "b:i:I:K:N:s:O:d:F:R:SgxXVv", copy_options, nullptr)) != -1) {
    switch (c) {
      case 'b':
        copy_settings.byte_index = atoi(optarg);
        if (copy_settings.byte_index < 0) fatal_error("byte number must be non-negative");
        break;
      case 'i':
        copy_settings.interleave = atoi(optarg);
        if (copy_settings.interleave < 1) fatal_error("interleave must be positive");
        break;
      case 'I':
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
        copy_settings.start_adjustment = copy_settings.vma_adjustment;
        break;
      case OPTION_ADJUST_SECTION_VMA: adjust_section_vma_option(optarg); break;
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
      default: print_copy_usage(stderr, 1);
    }
  }
  if (run.show_version) show_version();
  if (copy_settings.byte_index >= copy_settings.interleave)
    fatal_error("byte number must be less than interleave");
  if (optind == argc || argc - optind > 2) print_copy_usage(stderr, 1);
  const char *input = argv[optind];
  const char *output = argc - optind == 2 ? argv[optind + 1] : nullptr;
  if (output != nullptr && same_file(input, output)) output = nullptr;
  if (copy_settings.strip_mode == STRIP_UNSET && copy_settings.discard_mode == DISCARD_UNSET)
    copy_settings.strip_mode = STRIP_NONE;
  if (run.output_target == nullptr) run.output_target = run.input_target;

  if (output != nullptr) {
    // A failed copy is not left behind half written, where it would pass
    // for a finished object.
    copy_input_file(input, output, run.input_target, run.output_target);
    if (exit_status != 0 && output_created) unlink(output);
    forget_created_files();
  } else {
    int fd = -1;
    std::string temporary = open_temp_output(input, &fd);
    if (temporary.empty()) {
      exit_status = 1;
    } else {
      copy_input_file(input, temporary.c_str(), run.input_target, run.output_target, fd,
                      input);
      if (exit_status == 0)
        put_output_in_place(temporary.c_str(), input);
      else
        unlink(temporary.c_str());
      forget_created_files();
    }
  }
  if (run.show_warnings) warn_unused_rules();
}

void run_strip_mode(int argc, char **argv) {
  run_options run;
  int c;
  while ((c = getopt_long(argc, argv, "I:O:F:K:N:R:o:sSgxXVv", strip_options, nullptr)) != -1) {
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
      default: print_strip_usage(stderr, 1);
    }
  }
  if (run.show_version) show_version();
  if (copy_settings.strip_mode == STRIP_UNSET && copy_settings.discard_mode == DISCARD_UNSET &&
      copy_settings.symbol_list == nullptr)
    copy_settings.strip_mode = STRIP_ALL;
  if (run.output_target == nullptr) run.output_target = run.input_target;
  if (optind == argc || (run.output_file != nullptr && argc - optind > 1))
    print_strip_usage(stderr, 1);

  for (int i = optind; i < argc; i++) {
    const char *file = argv[i];
    if (run.output_file != nullptr && same_file(file, run.output_file)) run.output_file = nullptr;
    int remembered = exit_status;
    int fd = -1;
    std::string output = run.output_file != nullptr ? std::string(run.output_file)
                                                    : open_temp_output(file, &fd);
    if (output.empty()) {
      exit_status = 1;
      continue;
    }
    exit_status = 0;
    copy_input_file(file, output.c_str(), run.input_target, run.output_target, fd,
                    file);
    if (exit_status != 0) {
      // A -o file is only removed when this copy wrote it.
      if (run.output_file == nullptr || output_created) unlink(output.c_str());
      forget_created_files();
      continue;
    }
    if (run.output_file == nullptr) put_output_in_place(output.c_str(), file);
    forget_created_files();
    exit_status = remembered;
  }
}

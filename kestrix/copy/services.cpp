// Small services of the object copier: every report that joins the program
// name with the object library's text for its current error, the list of
// formats an ambiguous input matched, the list of targets under the usage
// text, temporary names beside the file they will replace (so the final
// rename stays on one file system), the reading of address arguments, and
// the heap's set-up at start-up.

#include "copy/services.h"

#include <libiberty/libiberty.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

const char *program_name = "kestrix";

// A copy makes many small blocks that live until the copy (or the archive)
// is written, and much of its system time went into faulting in fresh heap
// pages one at a time.  The heap is therefore grown once by `heap_reserve`,
// which costs address space only, and that range is marked for huge pages,
// so that it is faulted in 2 MiB at a time.  Blocks up to
// `heap_block_limit` come from the heap rather than from a mapping of
// their own, and freed memory stays in the heap for the next member.
static const size_t heap_reserve = size_t(256) << 20;
static const size_t heap_block_limit = size_t(32) << 20;
static const size_t huge_page = size_t(2) << 20;

void prepare_heap() {
  mallopt(M_MMAP_THRESHOLD, int(heap_block_limit));
  mallopt(M_TRIM_THRESHOLD, int(size_t(1) << 30));
  mallopt(M_TOP_PAD, int(heap_reserve));
  uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  // A block larger than what is left at the top makes the heap grow now
  // (kept through a volatile pointer: a block freed unused may be elided).
  void *volatile probe = malloc(huge_page);
  free(probe);
  uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
  mallopt(M_TOP_PAD, int(huge_page));
  uintptr_t start = (before + huge_page - 1) & ~(huge_page - 1);
  uintptr_t end = after & ~(huge_page - 1);
  // Where the heap did not grow, or huge pages are not offered, nothing
  // changes but the speed.
  if (before != uintptr_t(-1) && end > start)
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

static const char temp_template[] = "stXXXXXX";

int library_error_count = 0;

// The library's own handler, which prints its messages.
static bfd_error_handler_type library_handler = nullptr;

static void counting_error_handler(const char *format, va_list args) {
  // A warning (an empty segment left by -j, say) is only printed.
  if (strstr(format, "warning: ") == nullptr) library_error_count++;
  if (library_handler != nullptr) library_handler(format, args);
}

void install_library_error_handler() {
  bfd_error_handler_type previous = bfd_set_error_handler(counting_error_handler);
  if (previous != counting_error_handler) library_handler = previous;
}

// The created files, kept in fixed storage so that a signal handler can
// remove them.
static const int tracked_limit = 4;
static const size_t tracked_path_size = 4096;
static char tracked_paths[tracked_limit][tracked_path_size];
static volatile sig_atomic_t tracked_count = 0;

static void remove_on_signal(int signal_number) {
  remove_created_files();
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void track_created_file(const char *path) {
  static bool handlers_set = false;
  if (!handlers_set) {
    xatexit(remove_created_files);
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS})
      if (::signal(s, remove_on_signal) == SIG_IGN) ::signal(s, SIG_IGN);
    handlers_set = true;
  }
  if (tracked_count >= tracked_limit || strlen(path) >= tracked_path_size) return;
  for (int i = 0; i < tracked_count; i++)
    if (strcmp(tracked_paths[i], path) == 0) return;
  strcpy(tracked_paths[tracked_count], path);
  tracked_count = tracked_count + 1;
}

void forget_created_files() { tracked_count = 0; }

void remove_created_files() {
  for (int i = 0; i < tracked_count; i++) unlink(tracked_paths[i]);
  tracked_count = 0;
}

void report_bfd_error(const char *text) {
  const char *message = bfd_errmsg(bfd_get_error());
  if (text != nullptr)
    fprintf(stderr, "%s: %s: %s\n", program_name, text, message);
  else
    fprintf(stderr, "%s: %s\n", program_name, message);
}

void fatal_bfd_error(const char *text) {
  report_bfd_error(text);
  remove_created_files();
  xexit(1);
}

void fatal_error(const char *format, ...) {
  va_list args;
  fprintf(stderr, "%s: ", program_name);
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  putc('\n', stderr);
  remove_created_files();
  xexit(1);
}

void report_matching_formats(char **formats) {
  fprintf(stderr, "%s: Matching formats:", program_name);
  for (char **p = formats; *p != nullptr; p++) fprintf(stderr, " %s", *p);
  fputc('\n', stderr);
}

void print_supported_targets(const char *name, FILE *stream) {
  if (name != nullptr)
    fprintf(stream, "%s: supported targets:", name);
  else
    fprintf(stream, "Supported targets:");
  const char **targets = bfd_target_list();
  for (const char **t = targets; t != nullptr && *t != nullptr; t++)
    fprintf(stream, " %s", *t);
  fputc('\n', stream);
  free(targets);
}

std::string temp_name_template(const char *path) {
  const char *slash = strrchr(path, '/');
  std::string name;
  if (slash != nullptr) {
    name.assign(path, slash - path);
    name += '/';
  }
  name += temp_template;
  return name;
}

std::string make_temp_name(const char *path, int *fd) {
  std::string name = temp_name_template(path);
  int made = mkstemp(name.data());
  if (made < 0) return std::string();
  if (fd != nullptr)
    *fd = made;
  else
    close(made);
  return name;
}

bfd_vma parse_address(const char *text, const char *option) {
  const char *end = nullptr;
  bfd_vma value = bfd_scan_vma(text, &end, 0);
  if (*end != '\0') {
    fprintf(stderr, "%s: %s: bad number: %s\n", program_name, option, text);
    exit(1);
  }
  return value;
}

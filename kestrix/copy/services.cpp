// Small services of the object copier: every report that joins the program
// name with the object library's text for its current error, the list of
// formats an ambiguous input matched, the list of targets under the usage
// text, temporary names beside the file they will replace (so the final
// rename stays on one file system), and the reading of address arguments.

#include "copy/services.h"

#include <libiberty/libiberty.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

const char *program_name = "kestrix";

static const char temp_template[] = "stXXXXXX";

void report_bfd_error(const char *text) {
  const char *message = bfd_errmsg(bfd_get_error());
  if (text != nullptr)
    fprintf(stderr, "%s: %s: %s\n", program_name, text, message);
  else
    fprintf(stderr, "%s: %s\n", program_name, message);
}

void fatal_bfd_error(const char *text) {
  report_bfd_error(text);
  xexit(1);
}

void fatal_error(const char *format, ...) {
  va_list args;
  fprintf(stderr, "%s: ", program_name);
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  putc('\n', stderr);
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

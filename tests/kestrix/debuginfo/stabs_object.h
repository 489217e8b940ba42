// For the debugging-information tests: a temporary directory, running a
// tool there (gcc, as), and reading an object's debugging information into
// a printed store.
#ifndef TESTS_KESTRIX_DEBUGINFO_STABS_OBJECT_H
#define TESTS_KESTRIX_DEBUGINFO_STABS_OBJECT_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "debuginfo/rddbg.h"
#include "kestrix/debuginfo/print_writer.h"

namespace stabs_object {

// A directory that is removed with everything in it.
struct temp_dir {
  std::string path;  // the directory
  temp_dir() {
    char name[] = "/tmp/kestrix-stabs-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~temp_dir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

// Runs ARGV in DIR with its output streams discarded; true on exit status 0.
inline bool run_in(const std::string &dir, const std::vector<std::string> &argv) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Copies SOURCE and EXTRAS from SRCDIR into DIR and compiles SOURCE there
// with stabs (-gstabs, or -gstabs+ for C++; -m32 when asked) into
// DIR/input.o, with DIR mapped to "." in the file names; true on success.
inline bool compile_stabs_source(const std::string &dir, const std::string &srcdir,
                                 const std::string &source,
                                 const std::vector<std::string> &extras, bool m32) {
  std::error_code ec;
  for (const std::string &file : extras)
    if (!std::filesystem::copy_file(srcdir + file, dir + "/" + file,
                                    std::filesystem::copy_options::overwrite_existing, ec))
      return false;
  if (!std::filesystem::copy_file(srcdir + source, dir + "/" + source,
                                  std::filesystem::copy_options::overwrite_existing, ec))
    return false;
  bool cxx = source.ends_with(".cc");
  std::vector<std::string> argv = {cxx ? "g++" : "gcc", "-c", cxx ? "-gstabs+" : "-gstabs",
                                   "-O0", "-fdebug-prefix-map=" + dir + "=.",
                                   "-o", "input.o", source};
  if (m32) argv.insert(argv.begin() + 1, "-m32");
  return run_in(dir, argv);
}

// A section for write_object.
struct section_data {
  std::string name;             // section name
  std::vector<uint8_t> bytes;   // its contents
};

// Writes an object of TARGET with the sections and one global symbol per
// name in SYMBOLS (in the first section, or absolute when there is none).
inline bool write_object(const std::string &path, const char *target,
                         const std::vector<section_data> &sections,
                         const std::vector<std::string> &symbols = {}) {
  bfd *abfd = bfd_openw(path.c_str(), target);
  if (abfd == nullptr) return false;
  bool ok = bfd_set_format(abfd, bfd_object) &&
            bfd_set_arch_mach(abfd, bfd_arch_i386,
                              strstr(target, "x86-64") ? bfd_mach_x86_64
                                                       : bfd_mach_i386_i386);
  std::vector<asection *> made;
  for (const section_data &s : sections) {
    asection *sec = bfd_make_section_with_flags(
        abfd, s.name.c_str(), SEC_HAS_CONTENTS | SEC_DEBUGGING);
    ok = ok && sec && bfd_set_section_size(sec, s.bytes.size());
    made.push_back(sec);
  }
  std::vector<asymbol *> table;
  for (size_t i = 0; ok && i < symbols.size(); ++i) {
    asymbol *sym = bfd_make_empty_symbol(abfd);
    sym->name = symbols[i].c_str();
    sym->section = made.empty() ? bfd_abs_section_ptr : made[0];
    sym->value = 4 * i;
    sym->flags = BSF_GLOBAL;
    table.push_back(sym);
  }
  table.push_back(nullptr);
  ok = ok && bfd_set_symtab(abfd, table.data(), (unsigned)symbols.size());
  for (size_t i = 0; ok && i < sections.size(); ++i)
    if (!sections[i].bytes.empty())
      ok = bfd_set_section_contents(abfd, made[i], sections[i].bytes.data(), 0,
                                    sections[i].bytes.size());
  return bfd_close(abfd) && ok;
}

// What reading an object gave.
struct result {
  bool opened;           // the object could be opened
  bool ok;               // read_debugging_info returned a store
  std::string text;      // the printed store
  std::string messages;  // the standard error stream
};

// Reads PATH's debugging information (as an object of TARGET, or of any
// target when null); every occurrence of STRIP in the texts is replaced by
// "TMP".
inline result read_object(const std::string &path, const std::string &strip = "",
                          const char *target = nullptr) {
  result r{false, false, "", ""};
  bfd *abfd = bfd_openr(path.c_str(), target);
  if (abfd == nullptr) return r;
  if (!bfd_check_format(abfd, bfd_object)) {
    bfd_close(abfd);
    return r;
  }
  r.opened = true;
  long size = bfd_get_symtab_upper_bound(abfd);
  std::vector<asymbol *> symbols(size > 0 ? (size_t)size / sizeof(asymbol *) + 1 : 1);
  long count = size > 0 ? bfd_canonicalize_symtab(abfd, symbols.data()) : 0;
  if (count < 0) count = 0;
  testing::internal::CaptureStderr();
  debug_store *store = read_debugging_info(abfd, symbols.data(), count);
  r.messages = testing::internal::GetCapturedStderr();
  r.ok = store != nullptr;
  if (store) r.text = print_writer::print_store(store);
  bfd_close(abfd);
  debug_free_all();
  if (!strip.empty()) {
    for (std::string *t : {&r.text, &r.messages})
      for (size_t at; (at = t->find(strip)) != std::string::npos;)
        t->replace(at, strip.size(), "TMP");
  }
  return r;
}

}  // namespace stabs_object

#endif

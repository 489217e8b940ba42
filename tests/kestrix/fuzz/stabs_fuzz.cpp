// Fuzz entry point for the stabs reader.
//
// The input is a list of stabs, one per line: the first byte picks the stab
// type, the second the description, and the rest of the line is the stab
// string; a line starting with "z" is instead a physical name for the
// argument-type demangler.  The stabs go to the reader after an N_SO that
// opens a unit, and the store they build is written back as stabs, so the
// walk and the writer are fuzzed too (the walk's type budget keeps deeply
// shared unnamed types from taking for ever).
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed by
// tests/kestrix/debuginfo/stabs_fuzz_corpus_test.cpp.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "debuginfo/demangle.h"
#include "debuginfo/stabs.h"
#include "debuginfo/wrstabs.h"

namespace stabs_fuzz {

// Stab types by the first byte of a line ('a' onward).
const int stab_types[] = {N_SO,    N_LSYM,  N_GSYM,  N_FUN,   N_PSYM,
                          N_RSYM,  N_STSYM, N_LCSYM, N_LBRAC, N_RBRAC,
                          N_SLINE, N_SOL,   N_BINCL, N_EINCL, N_EXCL,
                          N_OPT,   N_BCOMM, N_ECOMM};
constexpr int stab_type_count = sizeof stab_types / sizeof stab_types[0];

inline int type_of(unsigned char c) {
  int i = c - 'a';
  return i >= 0 && i < stab_type_count ? stab_types[i] : N_LSYM;
}

// An object opened for writing and never written: it gives the stabs
// writer its byte order and file name.  Opened once; its file is removed
// at once.
inline bfd *output_object() {
  static bfd *output = [] {
    bfd_init();
    char dir[] = "/tmp/stabs-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) return static_cast<bfd *>(nullptr);
    std::string path = std::string(dir) + "/out.o";
    bfd *abfd = bfd_openw(path.c_str(), "elf64-x86-64");
    unlink(path.c_str());
    rmdir(dir);
    return abfd;
  }();
  return output;
}

}  // namespace stabs_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  debug_store *store = debug_init();
  stab_reader_state *state = begin_stabs(store, nullptr, true, nullptr, 0);
  bool ok = read_stab(store, state, N_SO, 0, 0, "f.c");
  size_t at = 0;
  bfd_vma value = 0;
  while (ok && at < size) {
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    int type = N_LSYM, desc = 0;
    size_t text = at;
    if (text < end) type = stabs_fuzz::type_of(data[text++]);
    if (text < end) desc = data[text++] - '0';
    std::string string(reinterpret_cast<const char *>(data) + text, end - text);
    if (data[at] == 'z') {
      bool varargs;
      demangle_argument_types(store, state, string.c_str(), &varargs);
    } else {
      ok = read_stab(store, state, type, desc, value, string.c_str());
    }
    value += 4;
    at = end + 1;
  }
  if (ok) ok = finish_stabs(store, state);
  if (ok && stabs_fuzz::output_object() != nullptr) {
    stab_bytes symbols, strings;
    write_stabs_in_sections_debugging_info(stabs_fuzz::output_object(), store,
                                           &symbols, &strings);
  }
  debug_free_all();
  return 0;
}

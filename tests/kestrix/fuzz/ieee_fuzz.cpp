// Fuzz entry point for the IEEE-695 debugging reader.
//
// The input is the contents of a ".debug" section.  It is read into a new
// store on behalf of an object with two sections (target indexes 1 and 2)
// so that section addresses in expressions can be resolved.  The store is
// not written out: a writer walk copies every unnamed type at each use, so
// a small input can describe an exponentially large text.
//
// Build with clang -fsanitize=fuzzer, for example from the repository
// with the options -std=c++20 -fsanitize=fuzzer,address,undefined
// -DHAVE_DECL_BASENAME=1 -Ikestrix, this file, kestrix/debuginfo/ieee*.cpp
// and kestrix/debuginfo/debug.cpp, linked with -lbfd -liberty.
// The corpus (tests/kestrix/fuzz/ieee_corpus) is replayed by
// tests/kestrix/debuginfo/ieee_read_fuzz_corpus_test.cpp.

#include <bfd.h>

#include <cstddef>
#include <cstdint>

#include "debuginfo/debug.h"
#include "debuginfo/ieee.h"

namespace ieee_fuzz {

// The object the records belong to, made once.
inline bfd *input_object() {
  static bfd *input = nullptr;
  if (input != nullptr) return input;
  bfd_init();
  input = bfd_openw("/dev/null", "elf32-i386");
  if (input == nullptr) return nullptr;
  bfd_set_format(input, bfd_object);
  bfd_set_arch_mach(input, bfd_arch_i386, 0);
  const struct {
    const char *name;
    bfd_vma vma;
  } sections[] = {{".text", 0x1000}, {".data", 0x8000}};
  int index = 1;
  for (const auto &s : sections) {
    asection *sec = bfd_make_section_with_flags(
        input, s.name, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    if (sec == nullptr) continue;
    bfd_set_section_vma(sec, s.vma);
    bfd_set_section_size(sec, 0x1000);
    sec->target_index = index++;
  }
  return input;
}

}  // namespace ieee_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  bfd *input = ieee_fuzz::input_object();
  if (input == nullptr) return 0;
  debug_store *store = debug_init();
  read_ieee_debugging_info(store, input, data, size);
  debug_free_all();
  return 0;
}

// Fuzz entry point for the COFF symbol-table reader.
//
// The input describes a symbol table, eight bytes per symbol:
//   0     storage class (an index into the classes below)
//   1, 2  type word
//   3     value
//   4     flags: bit 0 one auxiliary entry, bit 3 two; bits 1-2 section
//         (absolute, .text, .data, debugging); bit 4 a line table when the
//         symbol is a function; bit 5 the value moved to the top byte
//   5     tag index, 6 end index (255: far past the table)
//   7     line number, size and array dimensions of the auxiliary entry
// The table goes into a generated i386 COFF object, which the library
// opens and the reader reads.  A store that results is walked by a writer
// that stops after a fixed number of callbacks (a walk copies unnamed
// types at each use, so a small table can describe a huge text).
//
// Build with clang -fsanitize=fuzzer; the corpus is replayed, and more
// inputs are made, by tests/kestrix/debuginfo/rdcoff_fuzz_corpus_test.cpp.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debuginfo/rddbg.h"
#include "kestrix/debuginfo/coff_writer.h"

namespace coff_fuzz {

using namespace coff_writer;

// Symbols of a table, at most.
constexpr size_t MAX_SYMBOLS = 512;
// Callbacks a walk of the store may make.
constexpr long WALK_LIMIT = 20000;

// Storage classes and names by the first byte of a record.
struct class_choice {
  uint8_t sclass;    // storage class
  const char *name;  // fixed name, or null for a made-up one
};
const class_choice classes[] = {
    {C_FILE, nullptr},   {C_EXT, nullptr},    {C_STAT, nullptr},
    {C_AUTO, nullptr},   {C_REG, nullptr},    {C_ARG, nullptr},
    {C_REGPARM, nullptr}, {C_MOS, nullptr},   {C_MOU, nullptr},
    {C_FIELD, nullptr},  {C_MOE, nullptr},    {C_STRTAG, nullptr},
    {C_UNTAG, nullptr},  {C_ENTAG, nullptr},  {C_TPDEF, nullptr},
    {C_EOS, ".eos"},     {C_FCN, ".bf"},      {C_FCN, ".ef"},
    {C_BLOCK, ".bb"},    {C_BLOCK, ".eb"},    {C_LABEL, nullptr},
    {C_LINE, nullptr},   {C_EFCN, nullptr},   {C_ALIAS, nullptr},
    {C_HIDDEN, nullptr}, {C_FCN, ".lf"},      {C_BLOCK, "blk"},
};
constexpr size_t class_count = sizeof classes / sizeof classes[0];

inline uint32_t index_of(uint8_t b) { return b == 255 ? 0x7fffffffu : b; }

inline object table_of(const uint8_t *data, size_t size) {
  object o;
  section text, dat;
  text.name = ".text";
  text.bytes.assign(0x100, 0x90);
  text.flags = TEXT_FLAGS;
  dat.name = ".data";
  dat.vaddr = 0x1000;
  dat.bytes.assign(0x40, 0);
  dat.flags = DATA_FLAGS;
  o.sections = {text, dat};
  const int16_t sections[] = {N_ABS, 1, 2, N_DEBUG};
  for (size_t at = 0; at + 8 <= size && o.symbols.size() < MAX_SYMBOLS; at += 8) {
    const uint8_t *r = data + at;
    const class_choice &c = classes[r[0] % class_count];
    symbol s;
    s.sclass = c.sclass;
    s.name = c.name ? c.name : "s" + std::to_string(o.symbols.size());
    s.type = (uint16_t)(r[1] | r[2] << 8);
    s.value = (r[4] & 0x20) ? (uint32_t)r[3] << 24 : r[3];
    s.section = sections[(r[4] >> 1) & 3];
    aux_entry a = aux_object(index_of(r[5]), r[7], {(uint16_t)(r[7] & 7),
                                                    (uint16_t)((r[7] >> 3) & 7),
                                                    (uint16_t)(r[7] >> 6)});
    put16(&a[4], r[7]);
    put32(&a[12], index_of(r[6]));
    if (c.sclass == C_FILE) a = aux_file("f" + std::to_string(r[3]) + ".c");
    if (r[4] & 1) s.aux.push_back(a);
    if (r[4] & 8) s.aux.push_back(a);
    long number = o.next_number();
    if ((r[4] & 0x10) && (s.type & 0x30) == 0x20)
      o.sections[0].lines.insert(
          o.sections[0].lines.end(),
          {{(uint32_t)number, 0}, {r[3], r[7]}, {(uint32_t)r[3] + 2, r[6]}});
    o.add(std::move(s));
  }
  return o;
}

// A writer whose every callback counts and stops the walk at the limit.
template <typename F>
struct counting;
template <typename... A>
struct counting<bool (*)(void *, A...)> {
  static bool call(void *handle, A...) {
    return ++*static_cast<long *>(handle) < WALK_LIMIT;
  }
};
#define COUNTED(field) counting<decltype(debug_writer_ops::field)>::call

const debug_writer_ops counting_ops = {
    COUNTED(start_compilation_unit), COUNTED(start_source),
    COUNTED(empty_type),             COUNTED(void_type),
    COUNTED(int_type),               COUNTED(float_type),
    COUNTED(complex_type),           COUNTED(bool_type),
    COUNTED(enum_type),              COUNTED(pointer_type),
    COUNTED(function_type),          COUNTED(reference_type),
    COUNTED(range_type),             COUNTED(array_type),
    COUNTED(set_type),               COUNTED(offset_type),
    COUNTED(method_type),            COUNTED(const_type),
    COUNTED(volatile_type),          COUNTED(start_struct_type),
    COUNTED(struct_field),           COUNTED(end_struct_type),
    COUNTED(start_class_type),       COUNTED(class_static_member),
    COUNTED(class_baseclass),        COUNTED(class_start_method),
    COUNTED(class_method_variant),   COUNTED(class_static_method_variant),
    COUNTED(class_end_method),       COUNTED(end_class_type),
    COUNTED(typedef_type),           COUNTED(tag_type),
    COUNTED(typedef_name),           COUNTED(tag_name),
    COUNTED(int_constant),           COUNTED(float_constant),
    COUNTED(typed_constant),         COUNTED(variable),
    COUNTED(start_function),         COUNTED(function_parameter),
    COUNTED(start_block),            COUNTED(end_block),
    COUNTED(end_function),           COUNTED(lineno),
    nullptr,
};
#undef COUNTED

}  // namespace coff_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    bfd_init();
    started = true;
  }
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/coff-fuzz-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return 0;
  close(fd);
  if (coff_writer::write(path, coff_fuzz::table_of(data, size))) {
    bfd *abfd = bfd_openr(path.c_str(), "pe-i386");
    if (abfd != nullptr && bfd_check_format(abfd, bfd_object)) {
      long bound = bfd_get_symtab_upper_bound(abfd);
      asymbol **syms = static_cast<asymbol **>(malloc(bound > 0 ? bound : sizeof(asymbol *)));
      long count = bound > 0 ? bfd_canonicalize_symtab(abfd, syms) : 0;
      if (count > 0) {
        debug_store *store = read_debugging_info(abfd, syms, count);
        long calls = 0;
        if (store != nullptr) debug_write(store, &coff_fuzz::counting_ops, &calls);
      }
      free(syms);
      debug_free_all();
    }
    if (abfd != nullptr) bfd_close(abfd);
  }
  unlink(path.c_str());
  return 0;
}

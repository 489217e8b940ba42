// COFF objects for the COFF reader's tests, built with coff_writer.h: the
// symbol tables a C compiler of the COFF era wrote for small programs, and
// helpers to read an object back into printed text.
#ifndef TESTS_KESTRIX_DEBUGINFO_COFF_FIXTURES_H
#define TESTS_KESTRIX_DEBUGINFO_COFF_FIXTURES_H

#include <string>
#include <vector>

#include "kestrix/debuginfo/coff_writer.h"
#include "kestrix/debuginfo/stabs_object.h"

namespace coff_fixtures {

using namespace coff_writer;

inline symbol sym(const std::string &name, uint8_t sclass, uint16_t type,
                  uint32_t value, int16_t section,
                  std::vector<aux_entry> aux = {}) {
  symbol s;
  s.name = name;
  s.sclass = sclass;
  s.type = type;
  s.value = value;
  s.section = section;
  s.aux = std::move(aux);
  return s;
}

inline section text_section(std::vector<line_entry> lines = {}) {
  section s;
  s.name = ".text";
  s.bytes.assign(0x40, 0x90);
  s.flags = TEXT_FLAGS;
  s.lines = std::move(lines);
  return s;
}

inline section data_section(uint32_t vaddr = 0) {
  section s;
  s.name = ".data";
  s.vaddr = vaddr;
  s.bytes.assign(0x20, 0);
  s.flags = DATA_FLAGS;
  return s;
}

// Adds a tag with members and its .eos; MEMBERS are completed with the
// tag's number where their auxiliary tag index is -1.  Returns the tag's
// symbol number.
inline long add_aggregate(object &o, const std::string &tag, uint8_t sclass,
                          uint16_t type, uint16_t size,
                          std::vector<symbol> members) {
  long tagno = o.add(sym(tag, sclass, type, 0, N_DEBUG, {aux_tag(size, 0)}));
  for (symbol &m : members) {
    if (!m.aux.empty() && (int32_t)(m.aux[0][0] | m.aux[0][1] << 8 |
                                    m.aux[0][2] << 16 | m.aux[0][3] << 24) == -1)
      set_aux32(m, AUX_TAGNDX, (uint32_t)tagno);
    o.add(std::move(m));
  }
  o.add(sym(".eos", C_EOS, 0, size, N_ABS, {aux_object((uint32_t)tagno, size)}));
  set_aux32(o.at(tagno), AUX_ENDNDX, (uint32_t)o.next_number());
  return tagno;
}

// Two files and global symbols after them:
//
//   a.c:  struct node { int value; struct node *next; };
//         typedef struct node node_t;
//         union u { char c; long l; };
//         enum color { RED, GREEN = 5, BLUE = -1 };
//         struct bits { unsigned a : 3; unsigned b : 5; };
//         int main(int argc, char **argv)   (lines 10 to 15)
//         { register char r; { int inner; } static short st; }
//         static void helper(void)          (no auxiliary entries)
//         int grid[2][3]; static short s; struct node head;
//         struct later *forward; int (*fp)(); float f; double d;
//         unsigned char uc; unsigned long ul;
//         struct later { node_t *n; };
//   b.c:  int other;
//   after the files: int shared;
inline object sample_program() {
  object o;
  o.sections = {text_section(), data_section(0x100)};
  long file_a = o.add(sym(".file", C_FILE, 0, 0, N_DEBUG, {aux_file("a.c")}));

  long node = add_aggregate(
      o, "node", C_STRTAG, T_STRUCT, 8,
      {sym("value", C_MOS, T_INT, 0, N_ABS),
       sym("next", C_MOS, type_word(T_STRUCT, {DT_PTR}), 4, N_ABS,
           {aux_object(UINT32_MAX, 8)})});
  o.add(sym("node_t", C_TPDEF, T_STRUCT, 0, N_DEBUG,
            {aux_object((uint32_t)node, 8)}));
  add_aggregate(o, "u", C_UNTAG, T_UNION, 4,
                {sym("c", C_MOU, T_CHAR, 0, N_ABS),
                 sym("l", C_MOU, T_LONG, 0, N_ABS)});
  add_aggregate(o, "color", C_ENTAG, T_ENUM, 4,
                {sym("RED", C_MOE, T_MOE, 0, N_ABS),
                 sym("GREEN", C_MOE, T_MOE, 5, N_ABS),
                 sym("BLUE", C_MOE, T_MOE, 0xffffffff, N_ABS)});
  add_aggregate(o, "bits", C_STRTAG, T_STRUCT, 4,
                {sym("a", C_FIELD, T_UINT, 0, N_ABS, {aux_object(0, 3)}),
                 sym("b", C_FIELD, T_UINT, 3, N_ABS, {aux_object(0, 5)})});

  // int main(int argc, char **argv)
  long main_fn = o.add(sym("_main", C_EXT, type_word(T_INT, {DT_FCN}), 0, 1,
                           {aux_function(0, 0x20)}));
  long bf = o.add(sym(".bf", C_FCN, 0, 0, 1, {aux_marker(10)}));
  set_aux32(o.at(main_fn), AUX_TAGNDX, (uint32_t)bf);
  o.add(sym("argc", C_ARG, T_INT, 8, N_ABS));
  o.add(sym("argv", C_ARG, type_word(T_CHAR, {DT_PTR, DT_PTR}), 12, N_ABS));
  o.add(sym("r", C_REG, T_CHAR, 3, N_ABS));
  o.add(sym(".bb", C_BLOCK, 0, 4, 1, {aux_marker(12)}));
  o.add(sym("inner", C_AUTO, T_INT, 0xfffffffc, N_ABS));
  o.add(sym(".eb", C_BLOCK, 0, 0x10, 1, {aux_marker(13)}));
  o.add(sym("st", C_STAT, T_SHORT, 4, 2));
  o.add(sym(".ef", C_FCN, 0, 0x1c, 1, {aux_marker(15)}));
  set_aux32(o.at(main_fn), AUX_ENDNDX, (uint32_t)o.next_number());

  // static void helper(void), without auxiliary entries
  long helper = o.add(sym("_helper", C_STAT, type_word(T_VOID, {DT_FCN}), 0x20, 1));
  o.add(sym(".bf", C_FCN, 0, 0x20, 1));
  o.add(sym(".ef", C_FCN, 0, 0x24, 1));

  o.add(sym("_grid", C_EXT, type_word(T_INT, {DT_ARY, DT_ARY}), 0, 2,
            {aux_object(0, 24, {2, 3})}));
  o.add(sym("_s", C_STAT, T_SHORT, 0x18, 2));
  o.add(sym("_head", C_EXT, T_STRUCT, 0x1c, 2, {aux_object((uint32_t)node, 8)}));
  long forward = o.add(sym("_forward", C_EXT, type_word(T_STRUCT, {DT_PTR}), 0,
                           N_UNDEF, {aux_object(0, 4)}));
  o.add(sym("_fp", C_EXT, type_word(T_INT, {DT_PTR, DT_FCN}), 0, N_UNDEF));
  o.add(sym("_f", C_EXT, T_FLOAT, 0, N_UNDEF));
  o.add(sym("_d", C_EXT, T_DOUBLE, 0, N_UNDEF));
  o.add(sym("_uc", C_EXT, T_UCHAR, 0, N_UNDEF));
  o.add(sym("_ul", C_EXT, T_ULONG, 0, N_UNDEF));
  long later = add_aggregate(o, "later", C_STRTAG, T_STRUCT, 4,
                             {sym("n", C_MOS, type_word(T_STRUCT, {DT_PTR}), 0,
                                  N_ABS, {aux_object((uint32_t)node, 8)})});
  set_aux32(o.at(forward), AUX_TAGNDX, (uint32_t)later);
  // The section symbol of .text.
  o.add(sym(".text", C_STAT, 0, 0, 1, {aux_section(0x40)}));

  long file_b = o.add(sym(".file", C_FILE, 0, 0, N_DEBUG, {aux_file("b.c")}));
  o.at(file_a).value = (uint32_t)file_b;
  o.add(sym("_other", C_EXT, T_INT, 0, N_UNDEF));
  o.at(file_b).value = (uint32_t)o.next_number();
  o.add(sym("_shared", C_EXT, T_INT, 0, N_UNDEF));

  o.sections[0].lines = {{(uint32_t)main_fn, 0}, {3, 1}, {6, 2}, {0xc, 4},
                         {(uint32_t)helper, 0}, {0x22, 1}};
  return o;
}

// Symbol tables as today's PE producers lay them out: no .bf/.ef around
// functions (a function symbol with or without its auxiliary entry), statics
// without a type word, section symbols with their auxiliary entry.

// Symbols before the first file symbol, as a linker puts its own there.
inline object symbols_before_file() {
  object o;
  o.sections = {text_section(), data_section()};
  o.add(sym("_start", C_STAT, type_word(T_NULL, {DT_FCN}), 4, 1, {aux_function(0, 8)}));
  o.add(sym("_early", C_EXT, T_INT, 8, 2));
  o.add(sym(".text", C_STAT, 0, 0, 1, {aux_section(0x40)}));
  long file = o.add(sym(".file", C_FILE, 0, 0, N_DEBUG, {aux_file("a.c")}));
  o.add(sym("_late", C_EXT, T_INT, 12, 2));
  o.at(file).value = (uint32_t)o.next_number();
  return o;
}

// Three files chained by their values, the last one's value leading to
// the globals; functions without .bf, one of them without auxiliary entry.
inline object several_files() {
  object o;
  o.sections = {text_section(), data_section()};
  long prev = -1;
  const char *files[] = {"crt.c", "a.c", "b.c"};
  const char *functions[] = {"_crt_init", "_main", "_helper"};
  for (int i = 0; i < 3; ++i) {
    long file = o.add(sym(".file", C_FILE, 0, 0, N_DEBUG, {aux_file(files[i])}));
    if (prev >= 0) o.at(prev).value = (uint32_t)file;
    prev = file;
    std::vector<aux_entry> aux;
    if (i != 2) aux.push_back(aux_function(0, 0x10));
    o.add(sym(functions[i], i == 2 ? C_STAT : C_EXT, type_word(T_INT, {DT_FCN}),
              0x10 * (uint32_t)i, 1, aux));
    o.add(sym("_s" + std::to_string(i), C_STAT, 0, 4 * (uint32_t)i, 2));
  }
  o.at(prev).value = (uint32_t)o.next_number();
  o.add(sym("_global", C_EXT, 0, 0x10, 2));
  return o;
}

// Section symbols with their auxiliary entry (one of them a COMDAT
// section's), a weak external and its default, and names that only the
// long-name string table holds, a file name over several entries included.
inline object pe_symbol_kinds() {
  object o;
  o.sections = {text_section(), data_section()};
  long file = o.add(sym(".file", C_FILE, 0, 0, N_DEBUG,
                        aux_file_long("a_source_file_with_a_long_name.c")));
  o.add(sym(".text", C_STAT, 0, 0, 1, {aux_section(0x40)}));
  o.add(sym(".data", C_STAT, 0, 0, 2, {aux_section(0x20)}));
  o.add(sym(".rdata$zzz", C_STAT, 0, 0, 2, {aux_section(0x8)}));
  o.add(sym("a_function_with_a_long_name", C_EXT, type_word(T_INT, {DT_FCN}), 0x20, 1,
            {aux_function(0, 0x18)}));
  o.add(sym("a_variable_with_a_long_name", C_EXT, T_INT, 4, 2));
  long fallback = o.add(sym("_weak_default", C_EXT, type_word(T_INT, {DT_FCN}), 0x38, 1));
  o.add(sym("_weak", C_WEAKEXT, 0, 0, N_UNDEF, {aux_weak((uint32_t)fallback, 3)}));
  o.add(sym("_after", C_STAT, 0, 8, 2));
  o.at(file).value = (uint32_t)o.next_number();
  return o;
}

// Writes O to NAME in DIR and reads its debugging information as pe-i386.
inline stabs_object::result read_coff(const stabs_object::temp_dir &dir,
                                      const object &o,
                                      const std::string &name = "c.o") {
  stabs_object::result r{false, false, "", ""};
  if (!write(dir.file(name), o)) return r;
  return stabs_object::read_object(dir.file(name), dir.path, "pe-i386");
}

}  // namespace coff_fixtures

#endif

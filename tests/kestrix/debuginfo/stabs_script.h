// For the stabs reader's tests: runs a script of stabs through the reader
// and prints the store it built.
//
// A script has one stab per line: TYPE DESC VALUE STRING, where TYPE is a
// stab name without its "N_" (SO, LSYM, FUN, ...) or a number, DESC and
// VALUE are numbers in C notation, and STRING is the rest of the line.
#ifndef TESTS_KESTRIX_DEBUGINFO_STABS_SCRIPT_H
#define TESTS_KESTRIX_DEBUGINFO_STABS_SCRIPT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "debuginfo/stabs.h"
#include "kestrix/debuginfo/print_writer.h"

namespace stabs_script {

struct stab_line {
  int type;            // stab type
  int desc;            // description
  bfd_vma value;       // value
  std::string string;  // stab string
};

inline int stab_type_named(const std::string &name) {
  static const struct {
    const char *name;
    int type;
  } names[] = {
      {"SO", N_SO},       {"SLINE", N_SLINE}, {"OPT", N_OPT},
      {"LBRAC", N_LBRAC}, {"RBRAC", N_RBRAC}, {"SOL", N_SOL},
      {"BINCL", N_BINCL}, {"EINCL", N_EINCL}, {"EXCL", N_EXCL},
      {"BCOMM", N_BCOMM}, {"ECOMM", N_ECOMM}, {"FUN", N_FUN},
      {"GSYM", N_GSYM},   {"STSYM", N_STSYM}, {"LCSYM", N_LCSYM},
      {"LSYM", N_LSYM},   {"PSYM", N_PSYM},   {"RSYM", N_RSYM},
      {"MAIN", N_MAIN},
  };
  for (const auto &n : names)
    if (name == n.name) return n.type;
  return (int)strtol(name.c_str(), nullptr, 0);
}

inline std::vector<stab_line> parse(const std::string &script) {
  std::vector<stab_line> lines;
  std::istringstream in(script);
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    std::string type, desc, value;
    fields >> type >> desc >> value;
    std::string rest;
    std::getline(fields, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    lines.push_back({stab_type_named(type), (int)strtol(desc.c_str(), nullptr, 0),
                     (bfd_vma)strtoull(value.c_str(), nullptr, 0), rest});
  }
  return lines;
}

// What reading a script gave.
struct result {
  bool ok;               // every stab and the finish succeeded
  std::string text;      // the printed store
  std::string messages;  // the standard error stream
};

// Reads the script (after an N_SO for "t.c" unless it starts with its own
// N_SO) with the given symbol table.
inline result run(const std::string &script, asymbol **symbols = nullptr,
                  long symbol_count = 0) {
  std::vector<stab_line> lines = parse(script);
  if (lines.empty() || lines[0].type != N_SO)
    lines.insert(lines.begin(), {N_SO, 0, 0, "t.c"});
  debug_store *store = debug_init();
  testing::internal::CaptureStderr();
  stab_reader_state *state =
      begin_stabs(store, nullptr, true, symbols, symbol_count);
  bool ok = true;
  for (const stab_line &l : lines) {
    if (!read_stab(store, state, l.type, l.desc, l.value, l.string.c_str())) {
      ok = false;
      break;
    }
  }
  if (ok) ok = finish_stabs(store, state);
  result r{ok, "", ""};
  r.messages = testing::internal::GetCapturedStderr();
  r.text = print_writer::print_store(store);
  debug_free_all();
  return r;
}

}  // namespace stabs_script

#endif

// The IEEE-695 reader on the writer's output: a handmade store, and C and
// C++ sources compiled with stabs at run time (ours and those of the
// writer's and the stabs reader's tests), read by the stabs reader, written
// as IEEE-695 records and read back.  The printed store that comes back
// must equal the print of the store the writer was given, after the
// normalisations of `normalise` for what the records cannot carry:
//   - type definitions go to a unit "*global*" of their own and builtin
//     types come back under their builtin names, so typedef names are
//     expanded and tags compared as a set;
//   - parameters come back as local or register variables of the
//     function's outermost block;
//   - a function-static local of an inner block comes back as a file
//     static that follows the function (the records give every static
//     the same attribute, and only one in the function's outermost block
//     is read back as local);
//   - blocks and lines are not compared (the test objects are not
//     relocated, so every function starts at 0, and the writer keeps one
//     line per address);
//   - class ids, method variant types (the records carry none) and the
//     grouping of variants under equal method names are not compared;
//   - whole-byte fields lose their bit size, complex types their size,
//     arrays their index type, and a zero-based array comes back with the
//     writer's element count as its upper bound.
// A 64-bit object's 8-byte pointer members become unsigned bit fields in
// the writer's 4-byte records, so 64-bit objects are only read back (no
// message, success); the 32-bit ones compare in full.  With IEEE_READ_DUMP
// set the texts and bytes are left in /tmp/ieee_rt_* for inspection.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "debuginfo/rddbg.h"
#include "debuginfo/wrieee.h"
#include "ieee_listing.h"
#include "ieee_read_support.h"
#include "ieee_test_output.h"
#include "stabs_object.h"

namespace {

bool write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

// The end of the balanced group that opens at text[open] ('(' or '{').
size_t group_end(const std::string &text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); i++) {
    if (text[i] == '(' || text[i] == '{') depth++;
    if (text[i] == ')' || text[i] == '}') {
      if (--depth == 0) return i;
    }
  }
  return text.size();
}

// The arguments of the group that opens at text[open], split at top-level
// separators (commas unless given).
std::vector<std::string> group_args(const std::string &text, size_t open,
                                    size_t close, char separator = ',') {
  std::vector<std::string> args;
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open + 1; i < close; i++) {
    char ch = text[i];
    if (ch == '(' || ch == '{') depth++;
    if (ch == ')' || ch == '}') depth--;
    if (ch == separator && depth == 0) {
      args.push_back(text.substr(start, i - start));
      start = i + 2;
    }
  }
  args.push_back(text.substr(start, close - start));
  return args;
}

// Arrays lose their index type, and those the records give with a lower
// bound of 0 carry the number of elements as their upper bound.
std::string normalise_arrays(const std::string &text, bool from_records) {
  std::string out;
  size_t pos = 0;
  for (size_t at; (at = text.find("array(", pos)) != std::string::npos;) {
    out += text.substr(pos, at - pos);
    size_t open = at + 5, close = group_end(text, open);
    std::vector<std::string> a = group_args(text, open, close);
    if (a.size() != 4) {
      out += text.substr(at, close + 1 - at);
    } else {
      std::string upper = a[3];
      if (from_records && a[2] == "0")
        upper = std::to_string(std::stoll(upper) - 1);
      out += "array(" + normalise_arrays(a[0], from_records) + ", " + a[2] +
             ", " + upper + ")";
    }
    pos = close + 1;
  }
  return out + text.substr(pos);
}

// The methods of a class text without their variants' types (the records
// carry no method types; a variant gets the type of its function when the
// function is in the unit), with the variants of methods of one name
// merged into the first.
std::string normalise_methods(const std::string &text) {
  size_t first = text.find("; method ");
  if (first == std::string::npos) return text;
  size_t end = group_end(text, text.rfind('{', first));
  std::vector<std::pair<std::string, std::vector<std::string>>> methods;
  for (size_t at = first; at < end && text.compare(at, 9, "; method ") == 0;) {
    size_t open = text.find(" {", at);
    size_t close = group_end(text, open + 1);
    std::string name = text.substr(at + 9, open - at - 9);
    std::vector<std::string> *variants = nullptr;
    for (auto &m : methods)
      if (m.first == name) variants = &m.second;
    if (variants == nullptr) {
      methods.push_back({name, {}});
      variants = &methods.back().second;
    }
    for (const std::string &v : group_args(text, open + 1, close, ';')) {
      // "PHYSNAME: TYPE VISIBILITY..." keeps the physical name and what
      // follows the type.
      size_t visibility = 0;
      for (const char *word : {" public", " private", " protected"}) {
        size_t w = v.rfind(word);
        if (w != std::string::npos && w > visibility) visibility = w;
      }
      variants->push_back(v.substr(0, v.find(':')) + v.substr(visibility));
    }
    at = close + 1;
  }
  std::string out = text.substr(0, first);
  for (const auto &m : methods) {
    out += "; method " + m.first + " {";
    for (size_t i = 0; i < m.second.size(); i++)
      out += (i ? "; " : "") + m.second[i];
    out += "}";
  }
  return out + text.substr(end);
}

std::string replace_all(std::string text, const std::regex &re,
                        const std::string &with) {
  return std::regex_replace(text, re, with);
}

// The printed store reduced to what the records carry: global objects and
// functions with their variables in order, and the set of tags.  Typedef
// names are expanded (the records name the builtin types and place type
// definitions in a block of their own), parameters become local variables,
// blocks and lines go (the test objects are not relocated, so every
// function starts at 0 and the writer keeps one line per address), class
// ids go, methods lose their variants' types, and the bit sizes of
// whole-byte fields and the size of complex types go.
// Addresses read from relocatable objects carry their section above bit 40;
// the records hold the offset within the section.
std::string without_sections(const std::string &printed) {
  static const std::regex address("0x([0-9a-f]{11,16})\\b");
  std::string out;
  auto from = printed.cbegin();
  for (std::sregex_iterator it(printed.begin(), printed.end(), address), end;
       it != end; ++it) {
    out.append(from, (*it)[0].first);
    unsigned long long value = std::stoull((*it)[1].str(), nullptr, 16);
    char text[32];
    snprintf(text, sizeof text, "0x%llx", value & ((1ULL << 40) - 1));
    out += text;
    from = (*it)[0].second;
  }
  out.append(from, printed.cend());
  return out;
}

std::string normalise(const std::string &raw, bool from_records) {
  const std::string printed = without_sections(raw);
  std::map<std::string, std::string> typedefs;
  std::vector<std::string> lines;
  std::set<std::string> tags;
  // A function-static local in a block inside the function's outermost
  // one: the records mark every static with the same attribute, and the
  // reader takes one met in such a block as a file static, recorded with
  // the file's objects right after the function.
  static const std::regex local_static("^(variable .*) local_static (\\S+)$");
  std::vector<std::string> file_statics;
  int depth = 0;  // blocks open in the current function
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) {
    std::string t = line.substr(line.find_first_not_of(' '));
    if (t.rfind("block ", 0) == 0) depth++;
    if (t.rfind("end_block ", 0) == 0) depth--;
    if (!from_records && depth > 1 && std::regex_match(t, local_static)) {
      file_statics.push_back(
          std::regex_replace(t, local_static, "$1 static $2"));
      continue;
    }
    if (t == "end_function") {
      lines.insert(lines.end(), file_statics.begin(), file_statics.end());
      file_statics.clear();
    }
    if (t.rfind("typedef ", 0) == 0) {
      size_t eq = t.find(" = ");
      typedefs[t.substr(8, eq - 8)] = t.substr(eq + 3);
      continue;
    }
    if (t.rfind("unit ", 0) == 0 || t.rfind("source ", 0) == 0 ||
        t.rfind("line ", 0) == 0 || t.rfind("block ", 0) == 0 ||
        t.rfind("end_block ", 0) == 0 || t == "end_function")
      continue;
    lines.push_back(t);
  }
  static const std::regex param_stack("^param (.*) stack (\\S+)$");
  static const std::regex param_reg("^param (.*) reg (\\S+)$");
  static const std::regex typedef_ref("typedef\\(([^()]*)\\)");
  static const std::regex class_id(" #[0-9]+");
  static const std::regex byte_bits("/([0-9]+)([;} ])");
  static const std::regex complex_size("complex[0-9]+");
  std::string out;
  for (std::string t : lines) {
    t = std::regex_replace(t, param_stack, "variable $1 local $2");
    t = std::regex_replace(t, param_reg, "variable $1 register $2");
    for (int pass = 0; pass < 8; pass++) {
      std::smatch m;
      std::string expanded;
      std::string rest = t;
      bool changed = false;
      while (std::regex_search(rest, m, typedef_ref)) {
        auto found = typedefs.find(m[1].str());
        expanded += m.prefix().str();
        if (found != typedefs.end()) {
          expanded += found->second;
          changed = true;
        } else {
          expanded += m[0].str();
        }
        rest = m.suffix().str();
      }
      t = expanded + rest;
      if (!changed) break;
    }
    t = replace_all(t, class_id, "");
    std::string bits;
    std::string rest = t;
    std::smatch m;
    while (std::regex_search(rest, m, byte_bits)) {
      unsigned long n = std::stoul(m[1].str());
      bits +=
          m.prefix().str() + "/" + (n % 8 == 0 ? "0" : m[1].str()) + m[2].str();
      rest = m.suffix().str();
    }
    t = bits + rest;
    t = replace_all(t, complex_size, "complex");
    t = normalise_arrays(normalise_methods(t), from_records);
    if (t.rfind("tag ", 0) == 0)
      tags.insert(t);
    else
      out += t + "\n";
  }
  for (const std::string &t : tags) out += t + "\n";
  return out;
}

struct compiled_case {
  std::string dir;                  // where the source is
  std::string source;               // its file name
  std::vector<std::string> extras;  // other files of dir it needs
};

std::vector<compiled_case> compiled_cases() {
  std::string base = std::string(TEST_SOURCE_DIR) + "/kestrix/debuginfo/";
  std::vector<compiled_case> cases = {
      {base + "wrieee_inputs/", "types.c", {"helpers.h"}},
      {base + "wrieee_inputs/", "classes.cc", {}},
      {base + "wrstabs_sources/", "types.c", {"shapes.h"}},
      {base + "wrstabs_sources/", "classes.cc", {"shapes.h"}},
  };
  std::string stabs_sources = base + "stabs_sources/";
  std::vector<std::string> names, headers;
  if (DIR *d = opendir(stabs_sources.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.ends_with(".c") || name.ends_with(".cc")) names.push_back(name);
      if (name.ends_with(".h")) headers.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names)
    cases.push_back({stabs_sources, name, headers});
  return cases;
}

// A store with the forms the compiled sources lack: an array with a lower
// bound, a range, a set, qualifiers, an enumeration with gaps, register
// and reference parameters, a nested block and static locals in both.
debug_store *handmade_store() {
  debug_store *s = debug_init();
  debug_set_filename(s, "dir/prog.c");
  debug_type *i4 = debug_make_int_type(s, 4, false);
  debug_record_variable(s, "arr1",
                        debug_make_array_type(s, i4, i4, 1, 5, false),
                        DEBUG_GLOBAL, 0x1000);
  debug_record_variable(s, "rng", debug_make_range_type(s, i4, -1, 5),
                        DEBUG_GLOBAL, 0x1020);
  debug_record_variable(s, "st", debug_make_set_type(s, i4, false),
                        DEBUG_STATIC, 0x1024);
  debug_record_variable(
      s, "cv", debug_make_const_type(s, debug_make_volatile_type(s, i4)),
      DEBUG_GLOBAL, 0x1028);
  static const char *names[] = {"low", "high", nullptr};
  static bfd_signed_vma values[] = {-3, 7};
  debug_record_variable(
      s, "en", debug_tag_type(s, "gap", debug_make_enum_type(s, names, values)),
      DEBUG_GLOBAL, 0x102c);
  debug_record_function(s, "f", debug_make_pointer_type(s, i4), true, 0x10);
  debug_record_parameter(s, "x", i4, DEBUG_PARM_REG, 3);
  debug_record_parameter(s, "r", debug_make_reference_type(s, i4),
                         DEBUG_PARM_STACK, 8);
  debug_record_variable(s, "l", debug_make_float_type(s, 8), DEBUG_LOCAL_STATIC,
                        0x1030);
  debug_start_block(s, 0x14);
  debug_record_variable(s, "t", i4, DEBUG_REGISTER, 5);
  debug_record_variable(s, "inner", i4, DEBUG_LOCAL_STATIC, 0x1038);
  debug_end_block(s, 0x18);
  debug_end_function(s, 0x20);
  return s;
}

TEST(IeeeReadRoundTrip, HandmadeStore) {
  ieee_test::output_object out({{".text", 0x0, 0x100, ieee_test::CODE},
                                {".data", 0x1000, 0x100, ieee_test::DATA}});
  debug_store *original = handmade_store();
  std::string before = ieee_read_test::print(original);
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(ieee_debugging_bytes(out.get(), original, &bytes));
  ieee_read_test::read_result back =
      ieee_read_test::read_bytes(out.get(), bytes);
  ASSERT_TRUE(back.ok) << back.messages;
  EXPECT_EQ(back.messages, "");
  std::string after = ieee_read_test::print(back.store);
  if (getenv("IEEE_READ_DUMP")) {
    write_file("/tmp/ieee_rt_handmade.before", before);
    write_file("/tmp/ieee_rt_handmade.after", after);
  }
  EXPECT_EQ(normalise(after, true), normalise(before, false));
}

TEST(IeeeReadRoundTrip, CompiledSources) {
  bfd_init();
  for (const compiled_case &c : compiled_cases()) {
    for (bool m32 : {false, true}) {
      SCOPED_TRACE(c.dir + c.source + (m32 ? " -m32" : ""));
      stabs_object::temp_dir dir;
      ASSERT_FALSE(dir.path.empty());
      if (!stabs_object::compile_stabs_source(dir.path, c.dir, c.source, c.extras, m32)) {
        if (m32) continue;
        FAIL() << "cannot compile " << c.source;
      }
      std::string object = dir.path + "/input.o";
      bfd *in = bfd_openr(object.c_str(), nullptr);
      ASSERT_TRUE(in != nullptr && bfd_check_format(in, bfd_object));
      long bound = bfd_get_symtab_upper_bound(in);
      std::vector<asymbol *> symbols(bound > 0 ? bound / sizeof(asymbol *) + 1
                                               : 1);
      long count = bfd_canonicalize_symtab(in, symbols.data());
      testing::internal::CaptureStderr();
      debug_store *original = read_debugging_info(in, symbols.data(), count);
      testing::internal::GetCapturedStderr();
      if (original == nullptr) {
        bfd_close(in);
        continue;  // a source the stabs reader refuses
      }
      std::string before = ieee_read_test::print(original);
      std::vector<unsigned char> bytes;
      testing::internal::CaptureStderr();
      bool written = ieee_debugging_bytes(in, original, &bytes);
      testing::internal::GetCapturedStderr();
      ASSERT_TRUE(written);
      ieee_read_test::read_result back = ieee_read_test::read_bytes(in, bytes);
      EXPECT_TRUE(back.ok) << back.messages;
      EXPECT_EQ(back.messages, "");
      std::string after = ieee_read_test::print(back.store);
      if (getenv("IEEE_READ_DUMP")) {
        std::string stem = "/tmp/ieee_rt_" + std::to_string(c.dir.size()) +
                           c.source + (m32 ? ".32" : ".64");
        write_file(stem + ".before", before);
        write_file(stem + ".after", after);
      }
      if (getenv("IEEE_READ_DUMP")) {
        std::string stem = "/tmp/ieee_rt_" + std::to_string(c.dir.size()) +
                           c.source + (m32 ? ".32" : ".64");
        write_file(stem + ".nb", normalise(before, false));
        write_file(stem + ".na", normalise(after, true));
        write_file(stem + ".bin", std::string(bytes.begin(), bytes.end()));
      }
      if (m32) {
        EXPECT_EQ(normalise(after, true), normalise(before, false));
      }
      bfd_close(in);
    }
  }
}

}  // namespace

// The stabs writer on what the compiler writes: small C and C++ sources are
// compiled with stabs at run time, their debugging information is read,
// written into a new object (through the copy's conversion step, and
// through the program itself), and read back from that object.  Reading
// the output back must give the printed text of the input's reading, the
// input's unit becoming a source of the one unit named after the output,
// after the normalisations of `round_trip_form` and `as_written_back`.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "copy/convert.h"
#include "debuginfo/debug.h"
#include "debuginfo/rddbg.h"
#include "kestrix/debuginfo/print_writer.h"
#include "kestrix/debuginfo/wrstabs_test_support.h"

namespace {

using wrstabs_support::as_merged;
using wrstabs_support::starts_with;

// Sources of these tests and of the stabs reader's.
const std::string sources = std::string(TEST_SOURCE_DIR) + "/kestrix/debuginfo/";

struct temp_dir {
  std::string path;
  temp_dir() {
    char pattern[] = "/tmp/wrstabs-cc-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~temp_dir() {
    std::string command = "rm -rf '" + path + "'";
    if (system(command.c_str()) != 0) perror(command.c_str());
  }
};

// Compiles SOURCE with COMPILER and FLAGS into OBJECT; false when the
// compiler cannot make stabs here.
bool compile(const std::string &compiler, const std::string &flags,
             const std::string &source, const std::string &object) {
  std::string command = compiler + " " + flags + " -c '" + sources + source +
                        "' -o '" + object + "' 2>/dev/null";
  return system(command.c_str()) == 0;
}

struct opened {
  bfd *abfd = nullptr;
  std::vector<asymbol *> symbols;
  long count = 0;
};

opened open_object(const std::string &path) {
  opened o;
  o.abfd = bfd_openr(path.c_str(), nullptr);
  if (o.abfd != nullptr && !bfd_check_format(o.abfd, bfd_object)) {
    bfd_close(o.abfd);
    o.abfd = nullptr;
  }
  if (o.abfd == nullptr) return o;
  long size = bfd_get_symtab_upper_bound(o.abfd);
  if (size > 0) {
    o.symbols.resize(size / sizeof(asymbol *) + 1);
    o.count = bfd_canonicalize_symtab(o.abfd, o.symbols.data());
  }
  return o;
}

// The printed store of an object, or a line saying why there is none.
std::string read_text(const opened &o) {
  testing::internal::CaptureStderr();
  debug_store *store = read_converted_debugging(
      o.abfd, const_cast<asymbol **>(o.symbols.data()), o.count);
  std::string messages = testing::internal::GetCapturedStderr();
  if (store == nullptr) return "!! nothing read: " + messages;
  return print_writer::print_store(store) + messages;
}

// Writes the input's debugging information into a new object of the same
// target, holding nothing but the two stabs sections.
bool convert(const opened &in, const std::string &path) {
  debug_store *store = read_converted_debugging(
      in.abfd, const_cast<asymbol **>(in.symbols.data()), in.count);
  if (store == nullptr) return false;
  bfd *out = bfd_openw(path.c_str(), bfd_get_target(in.abfd));
  if (out == nullptr || !bfd_set_format(out, bfd_object) ||
      !bfd_set_arch_mach(out, bfd_get_arch(in.abfd), bfd_get_mach(in.abfd)))
    return false;
  bool ok = write_converted_debugging(out, store);
  return bfd_close(out) && ok;
}

// A printed line: its nesting (two blanks a level) and its text.
struct printed_line {
  int depth;
  std::string text;
};

std::vector<printed_line> split_lines(const std::string &text) {
  std::vector<printed_line> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t blanks = line.find_first_not_of(' ');
    if (blanks == std::string::npos) continue;
    out.push_back({(int)blanks / 2, line.substr(blanks)});
  }
  return out;
}

std::string join_lines(const std::vector<printed_line> &lines) {
  std::string out;
  for (const printed_line &l : lines)
    out += std::string(2 * l.depth, ' ') + l.text + "\n";
  return out;
}

// Where the locals of the input's reading are when the output is read
// back.  The writer writes each block's locals ahead of the block's
// N_LBRAC (the function's outermost block has none) and no compiler
// marker, so the reader keeps them until the next N_LBRAC or the end of
// the function and then gives them to the builder in their order: those
// of a function's outermost block go to its first inner block, ahead of
// that block's own.
std::string as_written_back(const std::string &text) {
  std::vector<printed_line> in = split_lines(text), out;
  for (size_t i = 0; i < in.size(); i++) {
    out.push_back(in[i]);
    if (!starts_with(in[i].text, "block ")) continue;
    int depth = in[i].depth;
    std::vector<printed_line> locals;
    while (i + 1 < in.size() && in[i + 1].depth == depth + 1 &&
           starts_with(in[i + 1].text, "variable "))
      locals.push_back(in[++i]);
    if (depth > 1) {
      out.insert(out.end(), locals.begin(), locals.end());
      continue;
    }
    // The outermost block: find its first inner block, if any.
    size_t child = i + 1;
    while (child < in.size() && in[child].depth > depth &&
           !starts_with(in[child].text, "block "))
      child++;
    if (child == in.size() || in[child].depth <= depth) {
      out.insert(out.end(), locals.begin(), locals.end());
      continue;
    }
    for (; i + 1 < child; i++) out.push_back(in[i + 1]);
    out.push_back(in[++i]);
    std::vector<printed_line> own;
    while (i + 1 < in.size() && in[i + 1].depth == depth + 2 &&
           starts_with(in[i + 1].text, "variable "))
      own.push_back(in[++i]);
    for (printed_line l : locals) {
      l.depth++;
      out.push_back(l);
    }
    out.insert(out.end(), own.begin(), own.end());
  }
  return join_lines(out);
}

// A printed store reduced by what writing and reading back may change
// for reasons other than the writer's and the reader's placing of
// locals:
//   - unit and source lines go (the unit is checked on its own): the
//     walk announces a file where its next object or line falls, and
//     lines do not stay in their blocks (below);
//   - line records leave their blocks and are compared as a sorted list,
//     their addresses modulo 2^32 (the width of a stab value): the walk
//     gives a line to whatever block is open when it reaches the line's
//     address, which depends on where functions end (next item), and in
//     an object that is not linked functions overlap; a line before its
//     function's start is written as a wrapped offset, which the reader
//     adds to the function's address in full width;
//   - the end of a function's outermost block goes: the stabs do not say
//     where a function ends, so the reader ends it at the next function
//     stab (the writer writes the functions file by file, which need not
//     be the compiler's order) or, for the last, at the closing N_SO,
//     which the writer gives the highest address it has seen;
//   - tags and typedefs are compared as a sorted set: the writer defines
//     a type where it first needs it, and the reader records it there;
//   - class ids go (numbered in walk order), and for a C++ class that has
//     a typedef of its own name references go through the tag (the
//     compiler writes some references through the typedef, the writer
//     writes all through the tag).
std::string round_trip_form(const std::string &raw) {
  // A one-byte bool is written as the builtin number -21, which reads back
  // under the builtin's name; g++'s sized -16 leaves the builtin's own name
  // behind.  Builtin names are the reader's, not the program's.
  std::string text = std::regex_replace(
      std::regex_replace(raw, std::regex("typedef\\(logical\\*1\\)"), "bool1"),
      std::regex("(^|\n)typedef (boolean|logical\\*1) = bool[14]\n"), "$1");
  std::vector<printed_line> objects;
  std::vector<std::string> lines;
  std::set<std::string> classes, typedefs;
  std::multiset<std::string> types;
  for (printed_line l : split_lines(text)) {
    std::string &line = l.text;
    if (starts_with(line, "unit ") || starts_with(line, "source ")) continue;
    if (starts_with(line, "tag ")) {
      std::string name = line.substr(4, line.find(' ', 4) - 4);
      if (line.compare(4 + name.size(), 9 + name.size(),
                       " = class " + name) == 0)
        classes.insert(name);
    }
    if (starts_with(line, "typedef "))
      typedefs.insert(line.substr(8, line.find(' ', 8) - 8));
    for (size_t p = line.find(" #"); p != std::string::npos;
         p = line.find(" #", p)) {
      size_t q = p + 2;
      while (q < line.size() && isdigit((unsigned char)line[q])) ++q;
      if (q > p + 2)
        line.erase(p, q - p);
      else
        p += 2;
    }
    if (starts_with(line, "line ")) {
      size_t space = line.rfind(' ');
      unsigned long long addr =
          strtoull(line.c_str() + space + 1, nullptr, 16);
      char low[24];
      snprintf(low, sizeof low, "0x%llx", addr & 0xffffffffULL);
      lines.push_back(line.substr(0, space + 1) + low);
      continue;
    }
    if (l.depth == 1 && starts_with(line, "end_block ")) line = "end_block";
    objects.push_back(l);
  }
  std::string out;
  for (printed_line &l : objects) {
    for (const std::string &name : classes) {
      if (typedefs.count(name) == 0) continue;
      std::string from = "typedef(" + name + ")", to = "tag(class " + name + ")";
      for (size_t p = l.text.find(from); p != std::string::npos;
           p = l.text.find(from, p + to.size()))
        l.text.replace(p, from.size(), to);
    }
    if (starts_with(l.text, "tag ") || starts_with(l.text, "typedef "))
      types.insert(l.text);
    else
      out += std::string(2 * l.depth, ' ') + l.text + "\n";
  }
  for (const std::string &t : types) out += t + "\n";
  std::sort(lines.begin(), lines.end());
  for (const std::string &line : lines) out += line + "\n";
  return out;
}

// Addresses read from a relocatable object carry their section above bit
// 40; a converted object without the input's sections holds the offsets
// alone.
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

// The converted reading, checked against the input's: the unit is named
// by its source (compiled by its full name, so no directory comes first).
void expect_same_information(const std::string &before, const std::string &after,
                             const std::string &) {
  std::string unit = before.substr(5, before.find('\n') - 5);
  EXPECT_EQ(after.substr(0, after.find('\n') + 1), "unit " + unit + "\n");
  EXPECT_EQ(round_trip_form(without_sections(after)),
            round_trip_form(without_sections(as_written_back(as_merged(before)))));
  EXPECT_EQ(after.find("!!"), std::string::npos) << after;
}

// The program under test: $KESTRIX, else beside this test's build directory.
std::string kestrix_program() {
  if (const char *path = getenv("KESTRIX")) return path;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, n);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/kestrix/kestrix";
}

struct compiled_case {
  const char *name;
  const char *compiler;
  const char *flags;
  const char *source;
};

const compiled_case compiled_cases[] = {
    {"C64", "gcc", "-gstabs -O0", "wrstabs_sources/types.c"},
    {"C32", "gcc", "-m32 -gstabs -O0", "wrstabs_sources/types.c"},
    {"C64Optimised", "gcc", "-gstabs -O2", "wrstabs_sources/types.c"},
    {"Cxx64", "g++", "-gstabs+ -O0", "wrstabs_sources/classes.cc"},
    {"Cxx32", "g++", "-m32 -gstabs+ -O0", "wrstabs_sources/classes.cc"},
    {"ReaderC64", "gcc", "-gstabs -O0", "stabs_sources/c_types.c"},
    {"ReaderC32", "gcc", "-m32 -gstabs -O0", "stabs_sources/c_types.c"},
    {"ReaderCGnu64", "gcc", "-gstabs+ -O0", "stabs_sources/c_types.c"},
    {"ReaderCxx64", "g++", "-gstabs+ -O0", "stabs_sources/cxx_classes.cc"},
    {"ReaderCxx32", "g++", "-m32 -gstabs+ -O0", "stabs_sources/cxx_classes.cc"},
};

class compiled : public testing::TestWithParam<compiled_case> {
 protected:
  void SetUp() override { bfd_init(); }
  void TearDown() override { debug_free_all(); }
};

TEST_P(compiled, ReadsBackAsTheInputRead) {
  const compiled_case &c = GetParam();
  temp_dir dir;
  std::string input = dir.path + "/in.o", output = dir.path + "/out.o";
  if (!compile(c.compiler, c.flags, c.source, input))
    GTEST_SKIP() << c.compiler << " " << c.flags << " cannot compile here";
  opened in = open_object(input);
  ASSERT_NE(in.abfd, nullptr);
  std::string before = read_text(in);
  ASSERT_EQ(before.find("!!"), std::string::npos) << before;
  testing::internal::CaptureStderr();
  bool converted = convert(in, output);
  std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(converted) << messages;
  EXPECT_EQ(messages, "");
  opened out = open_object(output);
  ASSERT_NE(out.abfd, nullptr);
  expect_same_information(before, read_text(out), output);
  bfd_close(in.abfd);
  bfd_close(out.abfd);
}

TEST_P(compiled, ProgramOutputReadsBackAsTheInputRead) {
  const compiled_case &c = GetParam();
  std::string program = kestrix_program();
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << program;
  temp_dir dir;
  std::string input = dir.path + "/in", output = dir.path + "/out";
  // An executable where the source has a main, so that addresses are final.
  std::string command = std::string(c.compiler) + " " + c.flags +
                        " -DWITH_MAIN '" + sources + c.source + "' -o '" +
                        input + "' 2>/dev/null";
  if (system(command.c_str()) != 0 && !compile(c.compiler, c.flags, c.source, input))
    GTEST_SKIP() << c.compiler << " " << c.flags << " cannot compile here";
  command = "'" + program + "' --debugging '" + input + "' '" + output + "'";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  opened in = open_object(input), out = open_object(output);
  ASSERT_NE(in.abfd, nullptr);
  if (out.abfd == nullptr) {
    // Not this conversion's doing when a copy that only drops the
    // debugging sections cannot be read either.
    std::string stripped = dir.path + "/stripped";
    command = "'" + program + "' --strip-debug '" + input + "' '" + stripped + "'";
    opened plain = system(command.c_str()) == 0 ? open_object(stripped) : opened();
    if (plain.abfd == nullptr)
      GTEST_SKIP() << "a --strip-debug copy of this object is unreadable too";
    bfd_close(plain.abfd);
    FAIL() << output << " is not an object";
  }
  expect_same_information(read_text(in), read_text(out), output);
  bfd_close(in.abfd);
  bfd_close(out.abfd);
}

INSTANTIATE_TEST_SUITE_P(sources, compiled, testing::ValuesIn(compiled_cases),
                         [](const auto &info) { return info.param.name; });

}  // namespace

namespace {

// Once the output's contents have begun, no section can be added: the
// conversion says so and fails.
TEST(conversion, SectionsRefusedByTheOutputFail) {
  bfd_init();
  temp_dir dir;
  std::string path = dir.path + "/late.o";
  bfd *out = bfd_openw(path.c_str(), "elf64-x86-64");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(bfd_set_format(out, bfd_object));
  asection *data = bfd_make_section_with_flags(out, ".data", SEC_HAS_CONTENTS);
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(bfd_set_section_size(data, 4));
  const bfd_byte bytes[4] = {1, 2, 3, 4};
  ASSERT_TRUE(bfd_set_section_contents(out, data, bytes, 0, 4));
  debug_store *store = debug_init();
  ASSERT_TRUE(debug_set_filename(store, "a.c"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_converted_debugging(out, store));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrix: " + path + ": can't create debugging section: " +
                bfd_errmsg(bfd_error_invalid_operation) + "\n");
  bfd_close_all_done(out);
  debug_free_all();
}

}  // namespace

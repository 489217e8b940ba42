// The copier's --debugging on real PE programs and objects: the sample
// program that Debian's linux-perf installs, and programs and objects the
// installed mingw-w64 cross compilers build at run time.  Each converts
// without a message, and reading the written stabs back with our own
// reader gives the files, functions and variables that the COFF symbol
// table names, at their addresses; the table is listed here on its own,
// from the published PE/COFF format, not through the object library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kestrix/debuginfo/run_copier.h"
#include "kestrix/debuginfo/stabs_object.h"

namespace {

// ---------------------------------------------------------------------------
// An independent listing of a PE/COFF symbol table
// ---------------------------------------------------------------------------

uint32_t le(const std::string &b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint32_t((unsigned char)b.at(at + i)) << (8 * i);
  return v;
}

// What the table names: file names in order, and functions and variables
// as "name@address" (address in hex), sorted.
struct listing {
  bool ok = false;
  std::vector<std::string> files;
  std::vector<std::string> functions;
  std::vector<std::string> variables;
};

// A stab's value has 32 bits: the images of 64-bit programs lie above
// 4 GiB, and their stabs keep the low half of each address.
std::string at_address(const std::string &name, uint64_t address) {
  std::ostringstream text;
  text << name << "@0x" << std::hex << (address & 0xffffffffu);
  return text.str();
}

listing list_symbols(const std::string &path) {
  listing out;
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 64) return out;
  size_t coff = 0;
  uint64_t image_base = 0;
  if (b.compare(0, 2, "MZ") == 0) {
    coff = le(b, 0x3c, 4);
    if (b.compare(coff, 4, std::string("PE\0\0", 4)) != 0) return out;
    coff += 4;
  }
  uint32_t nsections = le(b, coff + 2, 2), symptr = le(b, coff + 8, 4),
           nsyms = le(b, coff + 12, 4), optsize = le(b, coff + 16, 2);
  size_t opt = coff + 20;
  if (optsize > 0) {
    uint32_t magic = le(b, opt, 2);
    image_base = magic == 0x20b ? (uint64_t)le(b, opt + 24, 4) | (uint64_t)le(b, opt + 28, 4) << 32
                                : le(b, opt + 28, 4);
  }
  std::vector<uint64_t> section_address;
  std::vector<std::string> section_name;
  for (uint32_t i = 0; i < nsections; ++i) {
    size_t header = opt + optsize + 40 * i;
    section_address.push_back(image_base + le(b, header + 12, 4));
    section_name.push_back(b.substr(header, std::min(b.find('\0', header), header + 8) - header));
  }
  size_t strings = symptr + 18 * (size_t)nsyms;
  auto string_at = [&](size_t offset) {
    size_t from = strings + offset;
    return b.substr(from, b.find('\0', from) - from);
  };
  for (uint32_t i = 0; i < nsyms;) {
    size_t e = symptr + 18 * (size_t)i;
    std::string name = le(b, e, 4) == 0 ? string_at(le(b, e + 4, 4))
                                        : b.substr(e, std::min(b.find('\0', e), e + 8) - e);
    uint32_t value = le(b, e + 8, 4);
    int16_t section = (int16_t)le(b, e + 12, 2);
    uint32_t type = le(b, e + 14, 2), sclass = le(b, e + 16, 1), numaux = le(b, e + 17, 1);
    uint64_t address = section > 0 && (size_t)section <= section_address.size()
                           ? section_address[section - 1] + value
                           : value;
    bool function = (type & 0x30) == 0x20;
    if (sclass == 103 && numaux > 0) {
      std::string aux = b.substr(e + 18, 18 * numaux);
      out.files.push_back(le(aux, 0, 4) == 0 ? string_at(le(aux, 4, 4))
                                             : aux.substr(0, aux.find('\0')));
    } else if ((sclass == 2 || sclass == 3) && function) {
      out.functions.push_back(at_address(name, address));
    } else if (sclass == 2 || (sclass == 3 && type != 0)) {
      out.variables.push_back(at_address(name, address));
    } else if (sclass == 3 && numaux == 0 &&
               !(section > 0 && (size_t)section <= section_name.size() &&
                 section_name[section - 1] == name)) {
      // A static without type word is a variable, unless an auxiliary
      // entry or its name makes it the symbol of a section.
      out.variables.push_back(at_address(name, address));
    }
    i += 1 + numaux;
  }
  std::sort(out.functions.begin(), out.functions.end());
  std::sort(out.variables.begin(), out.variables.end());
  out.ok = true;
  return out;
}

// The same from the printed store of the written stabs: units and sources,
// functions with the start of their outermost block, file-level variables.
listing list_store(const std::string &text) {
  listing out;
  std::istringstream lines(text);
  std::string line, function;
  const std::regex file_line("^(unit|source) (.*)$");
  const std::regex function_line("^function (\\S+) (global|static): .*$");
  const std::regex block_line("^  block 0x([0-9a-f]+)$");
  const std::regex variable_line("^variable (\\S+): .* (global|static) 0x([0-9a-f]+)$");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, file_line)) {
      out.files.push_back(m[2]);
    } else if (std::regex_match(line, m, function_line)) {
      function = m[1];
    } else if (!function.empty() && std::regex_match(line, m, block_line)) {
      out.functions.push_back(at_address(function, std::stoull(m[1].str(), nullptr, 16)));
      function.clear();
    } else if (std::regex_match(line, m, variable_line)) {
      // (Globals take their address from the symbol table, in full.)
      out.variables.push_back(at_address(m[1].str(), std::stoull(m[3].str(), nullptr, 16)));
    }
  }
  std::sort(out.functions.begin(), out.functions.end());
  std::sort(out.variables.begin(), out.variables.end());
  out.ok = true;
  return out;
}

// ---------------------------------------------------------------------------
// The corpus
// ---------------------------------------------------------------------------

const char *const PROGRAM = R"(#include <stdio.h>
struct point { int x, y; };
int global_counter = 3;
static double scale = 1.5;
struct point origin;
const char *a_greeting_with_a_long_name = "hello";
int second_fn(int);
__attribute__((weak)) int weak_hook(int x) { return x; }
static int helper(int a) { return a * 2 + global_counter; }
int compute(int n) { static int calls; calls++; return helper(n) + (int)scale + calls; }
int main(void) {
  printf("%s %d\n", a_greeting_with_a_long_name, compute(origin.x) + second_fn(1) + weak_hook(2));
  return 0;
}
)";

const char *const SECOND = R"(int second_var = 7;
static int second_static;
int second_fn(int x) { second_static += x; return x + second_var + second_static; }
)";

bool write_text(const std::string &path, const char *text) {
  std::ofstream out(path);
  out << text;
  return bool(out);
}

bool have(const std::string &program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The files of the corpus that are here: the installed sample program,
// and an object and a program from each cross compiler found.
std::vector<std::string> corpus(const stabs_object::temp_dir &dir) {
  std::vector<std::string> files;
  const std::string sample = "/usr/lib/perf-core/tests/pe-file.exe";
  if (std::ifstream(sample)) files.push_back(sample);
  if (!write_text(dir.file("prog.c"), PROGRAM) || !write_text(dir.file("second.c"), SECOND))
    return files;
  for (const char *cc : {"x86_64-w64-mingw32-gcc", "i686-w64-mingw32-gcc"}) {
    if (!have(cc)) continue;
    std::string object = dir.file(std::string(cc) + ".o"),
                program = dir.file(std::string(cc) + ".exe");
    std::string quiet = " 2>/dev/null";
    if (std::system((std::string(cc) + " -O0 -c " + dir.file("prog.c") + " -o " + object + quiet)
                        .c_str()) == 0)
      files.push_back(object);
    if (std::system((std::string(cc) + " -O0 " + dir.file("prog.c") + " " + dir.file("second.c") +
                     " -o " + program + quiet)
                        .c_str()) == 0)
      files.push_back(program);
  }
  return files;
}

// What one sorted list has that the other has not, for the messages.
std::string difference(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  std::vector<std::string> only;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
  std::string text;
  for (const std::string &s : only) text += s + " ";
  return text;
}

TEST(CoffCorpus, RealProgramsConvertToWhatTheirTablesName) {
  stabs_object::temp_dir dir;
  std::vector<std::string> files = corpus(dir);
  if (files.empty()) GTEST_SKIP() << "no PE programs or cross compilers here";
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    std::string out = dir.file("out");
    std::remove(out.c_str());
    run_result run = run_kestrix(dir, {"--debugging", file, out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, "");
    listing table = list_symbols(file);
    ASSERT_TRUE(table.ok);
    EXPECT_FALSE(table.functions.empty());
    stabs_object::result back = stabs_object::read_object(out);
    ASSERT_TRUE(back.ok) << back.messages;
    EXPECT_EQ(back.messages, "");
    listing written = list_store(back.text);
    // One unit, named by the first file the store has, then a source per
    // further file of the table (and one for what comes before the first
    // file or after the last).
    ASSERT_FALSE(written.files.empty());
    EXPECT_NE(written.files[0], out);
    for (const std::string &name : table.files)
      EXPECT_NE(std::find(written.files.begin(), written.files.end(), name), written.files.end())
          << name;
    EXPECT_EQ(difference(table.functions, written.functions), "");
    EXPECT_EQ(difference(written.functions, table.functions), "");
    EXPECT_EQ(difference(table.variables, written.variables), "");
    EXPECT_EQ(difference(written.variables, table.variables), "");
  }
}

}  // namespace

// The stabs reader on real compiler output: small C and C++ sources of our
// own are compiled with stabs at run time, for x86-64 and for 32-bit x86,
// and the printed store (or, for a source the reader cannot take, the
// messages) is compared with the expected text beside the source.
//
// With KESTRIX_STABS_REGENERATE=1 in the environment the expected files
// are rewritten from what the reader gives (review the differences).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kestrix/debuginfo/stabs_object.h"

namespace {

const std::string sources = std::string(TEST_SOURCE_DIR) +
                            "/kestrix/debuginfo/stabs_sources/";

struct compiled_case {
  const char *source;    // file in stabs_sources
  const char *compiler;  // gcc or g++
  const char *debug;     // -gstabs or -gstabs+
  const char *arch;      // "" for x86-64, or "-m32"
};

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The expected file: the printed store, or "FAILS" and the messages.
std::string outcome(const stabs_object::result &r) {
  if (r.ok) return r.messages + r.text;
  return "FAILS\n" + r.messages;
}

bool can_compile(const stabs_object::temp_dir &dir, const char *arch) {
  std::ofstream(dir.file("probe.c")) << "int probe;\n";
  std::vector<std::string> argv = {"gcc", "-c", "-gstabs", "probe.c"};
  if (*arch) argv.push_back(arch);
  return stabs_object::run_in(dir.path, argv);
}

TEST(StabsRealObjects, CompiledSourcesReadAsExpected) {
  const compiled_case cases[] = {
      {"c_types.c", "gcc", "-gstabs", ""},
      {"c_types.c", "gcc", "-gstabs", "-m32"},
      {"c_types.c", "gcc", "-gstabs+", ""},
      {"cxx_classes.cc", "g++", "-gstabs+", ""},
      {"cxx_classes.cc", "g++", "-gstabs+", "-m32"},
      {"cxx_bool.cc", "g++", "-gstabs+", ""},
  };
  bool regenerate = getenv("KESTRIX_STABS_REGENERATE") != nullptr;
  for (const compiled_case &c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.arch);
    stabs_object::temp_dir dir;
    if (!can_compile(dir, c.arch)) {
      ADD_FAILURE() << "cannot compile with stabs" << c.arch;
      continue;
    }
    std::ofstream(dir.file(c.source)) << read_file(sources + c.source);
    std::ofstream(dir.file("c_types.h")) << read_file(sources + "c_types.h");
    std::vector<std::string> argv = {c.compiler, "-c", c.debug, "-O0",
                                     c.source, "-o", "t.o"};
    if (*c.arch) argv.push_back(c.arch);
    ASSERT_TRUE(stabs_object::run_in(dir.path, argv));
    stabs_object::result r = stabs_object::read_object(dir.file("t.o"), dir.path);
    ASSERT_TRUE(r.opened);
    std::string expected_file = sources + c.source +
                                (*c.arch ? ".m32" : ".x86-64") +
                                (strchr(c.debug, '+') && c.compiler[1] == 'c'
                                     ? ".gnu"
                                     : "") +
                                ".expected";
    if (regenerate) std::ofstream(expected_file) << outcome(r);
    EXPECT_EQ(outcome(r), read_file(expected_file));
  }
}

}  // namespace

// The IEEE-695 writer on real input: small C and C++ sources (our own and
// those of the stabs reader's tests) compiled with stabs at run time for
// x86-64 and i386, read by the stabs reader, written as IEEE-695 records
// and listed by the tests' own decoder.  The listings are compared with the
// expected ones in wrieee_inputs/; when a source or the reader changes, run
// the test with KESTRIX_UPDATE_EXPECTED set to write them anew, and review
// the difference.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debuginfo/rddbg.h"
#include "debuginfo/wrieee.h"
#include "ieee_listing.h"
#include "stabs_object.h"

namespace {

const std::string inputs =
    std::string(TEST_SOURCE_DIR) + "/kestrix/debuginfo/wrieee_inputs/";

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

// The listing of the records written for the store read from `object`.
std::string listing_of_object(const std::string &object) {
  bfd *in = bfd_openr(object.c_str(), nullptr);
  if (in == nullptr || !bfd_check_format(in, bfd_object)) return "cannot open";
  long bound = bfd_get_symtab_upper_bound(in);
  std::vector<asymbol *> symbols(bound > 0 ? bound / sizeof(asymbol *) + 1 : 1);
  long count = bfd_canonicalize_symtab(in, symbols.data());
  debug_store *store = read_debugging_info(in, symbols.data(), count);
  std::string listing;
  std::vector<unsigned char> bytes;
  if (store == nullptr)
    listing = "no debugging information";
  else if (!ieee_debugging_bytes(in, store, &bytes))
    listing = "writer failed";
  else
    listing = ieee_listing::list_records(bytes);
  bfd_close(in);
  return listing;
}

struct compiled_case {
  std::string dir;                  // where the source is
  std::string source;               // its file name
  std::vector<std::string> extras;  // other files of dir it needs
};

// Our own sources, and those of the stabs reader's tests.
std::vector<compiled_case> compiled_cases() {
  std::vector<compiled_case> cases = {
      {inputs, "types.c", {"helpers.h"}},
      {inputs, "classes.cc", {}},
  };
  std::string stabs_sources =
      std::string(TEST_SOURCE_DIR) + "/kestrix/debuginfo/stabs_sources/";
  std::vector<std::string> names;
  std::vector<std::string> headers;  // copied beside every source
  if (DIR *d = opendir(stabs_sources.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 2 && (name.ends_with(".c") || name.ends_with(".cc")))
        names.push_back(name);
      else if (name.size() > 2 && name.ends_with(".h"))
        headers.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names)
    cases.push_back({stabs_sources, name, headers});
  return cases;
}

TEST(WrieeeStabs, CompiledSourcesGiveTheExpectedRecords) {
  bfd_init();
  bool update = getenv("KESTRIX_UPDATE_EXPECTED") != nullptr;
  for (const compiled_case &c : compiled_cases()) {
    for (bool m32 : {false, true}) {
      std::string expected = (c.dir == inputs ? "" : "stabs_sources.") +
                             c.source + (m32 ? ".i386" : ".x86-64") +
                             ".listing";
      SCOPED_TRACE(expected);
      stabs_object::temp_dir dir;
      ASSERT_FALSE(dir.path.empty());
      if (!stabs_object::compile_stabs_source(dir.path, c.dir, c.source, c.extras, m32)) {
        // Without the 32-bit libraries only the native cases run.
        if (m32) continue;
        FAIL() << "cannot compile " << c.source;
      }
      testing::internal::CaptureStderr();
      std::string listing = listing_of_object(dir.path + "/input.o");
      testing::internal::GetCapturedStderr();
      // A decoding error shows instead of a block; a source the reader
      // refuses lists as "no debugging information".
      if (listing != "no debugging information") {
        ASSERT_EQ(listing.rfind("BB", 0), 0u) << listing;
      }
      if (update) {
        ASSERT_TRUE(write_file(inputs + expected, listing));
        continue;
      }
      EXPECT_EQ(listing, read_file(inputs + expected));
    }
  }
}

}  // namespace

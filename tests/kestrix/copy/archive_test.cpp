// Archive member headers: the fixed time and the zeroing policy.

#include "copy/archive.h"
#include "copy/cmdline.h"
#include "copy/engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

TEST(ArchiveTime, SourceDateEpochOrZero) {
  struct {
    const char *value;  // null: unset
    long long want;
  } cases[] = {
      {nullptr, 0}, {"1700000000", 1700000000}, {"", 0}, {"12x", 0}, {"-5", 0},
      {"99999999999999999999", 0},
  };
  for (auto &c : cases) {
    if (c.value == nullptr)
      unsetenv("SOURCE_DATE_EPOCH");
    else
      setenv("SOURCE_DATE_EPOCH", c.value, 1);
    EXPECT_EQ(archive_fixed_time(), c.want) << (c.value ? c.value : "(unset)");
  }
  unsetenv("SOURCE_DATE_EPOCH");
}

TEST(ArchiveHeaders, ZeroPolicyClearsEveryMemberHeader) {
  const char *source = "/usr/lib/x86_64-linux-gnu/libz.a";
  if (access(source, R_OK) != 0) GTEST_SKIP() << source;
  start_program("kestrix");
  copy_settings.strip_mode = STRIP_NONE;
  copy_settings.member_headers = MEMBER_HEADERS_ZERO;
  char path[] = "/tmp/kestrix-archive-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  exit_status = 0;
  copy_input_file(source, path, nullptr, nullptr, fd);
  EXPECT_EQ(exit_status, 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  unlink(path);
  std::string data = bytes.str();
  ASSERT_EQ(data.compare(0, 8, "!<arch>\n"), 0);
  int members = 0;
  for (size_t at = 8; at + 60 <= data.size();) {
    std::string header = data.substr(at, 60);
    size_t size = std::stoul(header.substr(48, 10));
    // Names starting with '/' are the symbol index, the long-name table or references into that
    // table, so only members with short names are checked and counted.
    if (header[0] != '/') {
      members++;
      EXPECT_EQ(header.substr(16, 12), "0           ");
      EXPECT_EQ(header.substr(28, 12), "0     0     ");
      EXPECT_EQ(header.substr(40, 8), "100644  ");
    }
    // Member data is padded to an even length: a size of 7 advances 60 + 7 + 1 = 68 bytes.
    at += 60 + size + (size & 1);
  }
  EXPECT_GT(members, 5);
  reset_copy_settings();
}

}  // namespace

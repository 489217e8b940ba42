// Reports, temporary names and address arguments of the copier.

#include "copy/services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the copier's messages on stderr, the temporary names it makes beside a file, and how it
// reads address arguments. SetUp runs before each test, initialising BFD and setting the global
// program_name to "kx", the prefix that the expected messages carry. Calls that print and return
// are read back through gtest's stderr capture. Calls that end the process run inside EXPECT_EXIT,
// which checks exit status 1 and the message in a child, so the test itself goes on.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    bfd_init();
    program_name = "kx";
  }
};

TEST_F(Services, ReportBfdErrorJoinsNameAndLibraryMessage) {
  // The failed open leaves the error state that the first report prints, so it has to come before
  // that report with no other BFD call in between.
  EXPECT_EQ(bfd_openr("/no/such/file.o", nullptr), nullptr);
  testing::internal::CaptureStderr();
  report_bfd_error("/no/such/file.o");
  bfd_set_error(bfd_error_file_not_recognized);
  report_bfd_error(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kx: /no/such/file.o: No such file or directory\n"
            "kx: file format not recognized\n");
}

TEST_F(Services, MatchingFormatsOnOneLine) {
  char a[] = "elf32-one", b[] = "elf32-two";
  char *list[] = {a, b, nullptr};
  testing::internal::CaptureStderr();
  report_matching_formats(list);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kx: Matching formats: elf32-one elf32-two\n");
}

TEST_F(Services, SupportedTargetsWithAndWithoutName) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  print_supported_targets(nullptr, stream);
  print_supported_targets("kx", stream);
  fclose(stream);
  std::string out(text, size);
  free(text);
  ASSERT_EQ(out.rfind("Supported targets: elf64-x86-64 ", 0), 0u) << out;
  size_t second = out.find('\n') + 1;
  EXPECT_EQ(out.substr(second).rfind("kx: supported targets: elf64-x86-64 ", 0), 0u);
  // Skipping the four characters of "kx: " on the second line must leave the first line with its
  // capital S lowered, so both forms list the same targets in the same order.
  EXPECT_EQ(out.substr(second + 4), out.substr(0, second).replace(0, 1, "s"));
  EXPECT_NE(out.find(" srec "), std::string::npos);
  EXPECT_NE(out.find(" binary"), std::string::npos);
}

TEST_F(Services, TemporaryNamesLiveBesideTheFile) {
  char dir[] = "/tmp/kxtestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/object.o";
  int fd = -1;
  std::string name = make_temp_name(path.c_str(), &fd);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(name.substr(0, strlen(dir) + 3), std::string(dir) + "/st");
  // The nine characters are "/st" and the six that replace the X's.
  EXPECT_EQ(name.size(), strlen(dir) + 9);
  struct stat info;
  EXPECT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The first file still exists here, so the second call has to settle on another name.
  std::string other = make_temp_name(path.c_str());
  EXPECT_NE(other, name);
  unlink(name.c_str());
  unlink(other.c_str());
  EXPECT_EQ(temp_name_template("bare.o"), "stXXXXXX");
  EXPECT_EQ(temp_name_template("/a/b/c.o"), "/a/b/stXXXXXX");
  EXPECT_EQ(temp_name_template("/top.o"), "/stXXXXXX");
  chmod(dir, 0500);
  // Root ignores the directory's missing write permission and would create the file, so the EACCES
  // case is left out for it.
  if (geteuid() != 0) {
    errno = 0;
    EXPECT_EQ(make_temp_name(path.c_str()), "");
    EXPECT_EQ(errno, EACCES);
  }
  chmod(dir, 0700);
  rmdir(dir);
}

TEST_F(Services, ParseAddressBases) {
  EXPECT_EQ(parse_address("0x10", "--x"), 16u);
  EXPECT_EQ(parse_address("010", "--x"), 8u);
  EXPECT_EQ(parse_address("12", "--x"), 12u);
  EXPECT_EQ(parse_address("0xffffffffffffffff", "--x"), ~bfd_vma(0));
  EXPECT_EXIT(parse_address("12ab", "--pad-to"), testing::ExitedWithCode(1),
              "^kx: --pad-to: bad number: 12ab\n$");
}

TEST_F(Services, FatalErrorFormatsAndExits) {
  EXPECT_EXIT(fatal_error("cannot %s %d", "do", 3), testing::ExitedWithCode(1),
              "^kx: cannot do 3\n$");
  bfd_set_error(bfd_error_malformed_archive);
  EXPECT_EXIT(fatal_bfd_error("lib.a"), testing::ExitedWithCode(1),
              "^kx: lib.a: malformed archive\n$");
}

}  // namespace

// Safe replacement: rename for plain files, copying through links, and the
// finished copy kept when a linked destination cannot be rewritten.

#include "copy/replace.h"
#include "copy/services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs put_output_in_place and simple_copy on real files in a temporary directory made for the
// test and deleted after it. A typical test writes a destination and a finished temporary with
// file, replaces one by the other, then checks contents, mode or whether the temporary survived.
// program_name is set to kx because the error messages compared here begin with it.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    program_name = "kx";
    // mkdtemp overwrites the X characters in place, so the template must be a writable array.
    char templ[] = "/tmp/kxreplXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0); }
  std::string file(const std::string &name, const std::string &contents) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << contents;
    return path;
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir;
};

TEST_F(Replace, RenameKeepsPermissionBits) {
  std::string dest = file("dest", "old");
  std::string temp = file("stAAAAAA", "new");
  // Mode 04751 carries the set-user-ID bit and differs from the temporary's 0600, so the check
  // below fails if the new file keeps its own mode or loses the special bits.
  chmod(dest.c_str(), 04751);
  chmod(temp.c_str(), 0600);
  ASSERT_EQ(put_output_in_place(temp.c_str(), dest.c_str()), 0);
  EXPECT_EQ(read(dest), "new");
  struct stat info;
  ASSERT_EQ(stat(dest.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 04751u);
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
}

TEST_F(Replace, SymbolicLinkIsWrittenThrough) {
  // The old text is longer than the new, so a copy that did not truncate would leave a tail
  // behind.
  std::string real = file("real", "old contents that are longer");
  std::string link = dir + "/link";
  ASSERT_EQ(symlink("real", link.c_str()), 0);
  std::string temp = file("stBBBBBB", "new");
  ASSERT_EQ(put_output_in_place(temp.c_str(), link.c_str()), 0);
  struct stat info;
  // lstat looks at the link itself; stat would follow it to real and S_ISLNK could not hold.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read(real), "new");
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
}

TEST_F(Replace, MissingDestinationFailsQuietly) {
  std::string temp = file("stCCCCCC", "new");
  testing::internal::CaptureStderr();
  EXPECT_EQ(put_output_in_place(temp.c_str(), (dir + "/gone").c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Replace, FailedRewriteThroughLinkKeepsTheFinishedCopy) {
  // The link points at a device that takes no data: the destination is
  // opened (and truncated) and then the writes fail.
  std::string link = dir + "/full";
  ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
  std::string temp = file("stDDDDDD", std::string(20000, 'x'));
  testing::internal::CaptureStderr();
  EXPECT_EQ(put_output_in_place(temp.c_str(), link.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kx: " + link + ": simple_copy: No space left on device\n" + "kx: " + link +
                ": output kept in " + temp + "\n");
  // The rewrite had already begun when it failed, so the temporary holds the only complete output
  // and must survive.
  EXPECT_EQ(read(temp), std::string(20000, 'x'));
}

TEST_F(Replace, FailedOpenThroughLinkRemovesTheCopy) {
  std::string link = dir + "/dangling";
  // The target's directory is missing, so the destination can be neither opened nor created.
  // Nothing was written, and the temporary is removed, unlike after a failed write.
  ASSERT_EQ(symlink("no-such-dir/file", link.c_str()), 0);
  std::string temp = file("stEEEEEE", "new");
  testing::internal::CaptureStderr();
  EXPECT_EQ(put_output_in_place(temp.c_str(), link.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kx: " + link + ": simple_copy: No such file or directory\n");
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
}

TEST_F(Replace, SimpleCopyKeepsErrno) {
  std::string src = file("src", std::string(9000, 'y'));
  std::string dst = file("dst", "short");
  bool touched = false;
  EXPECT_EQ(simple_copy(src.c_str(), dst.c_str(), &touched), 0);
  EXPECT_TRUE(touched);
  EXPECT_EQ(read(dst), std::string(9000, 'y'));
  // Cleared so that the ENOENT below can only come from simple_copy.
  errno = 0;
  EXPECT_EQ(simple_copy((dir + "/nothing").c_str(), dst.c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  touched = false;
  EXPECT_EQ(simple_copy(src.c_str(), "/dev/full", &touched), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(touched);
}

TEST_F(Replace, RenameFailureIsReportedAndTheTemporaryRemoved) {
  std::string dest = file("d", "old");
  std::string temp = dir + "/sub/stFFFFFF";  // no such directory
  testing::internal::CaptureStderr();
  // The destination exists but the temporary does not, so rename itself fails; the message names
  // the destination, whose old contents must remain.
  EXPECT_EQ(put_output_in_place(temp.c_str(), dest.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kx: " + dest + ": rename: No such file or directory\n");
  EXPECT_EQ(read(dest), "old");
}

}  // namespace

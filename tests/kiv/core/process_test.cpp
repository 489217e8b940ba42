// Process services: command lines that keep outside text as one argument,
// file replacement that never loses the old file, stream copying, the exit
// path, the assertion report and the mail check.

#include "core/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/util.h"
#include "core/options.h"
#include "stdin_feed.h"

namespace {

// A missing file gives an empty string, so a later comparison with the expected text fails instead
// of stopping the test program.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cuts an existing file to nothing first. The stream is closed when the function returns, so a
// command or call that follows sees the full text, zero bytes included.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// True for directories as well as files. It follows symbolic links, so a dangling link counts as
// absent.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A scratch directory that goes away with the test.
class TempDir : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/kiv_process_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        // Tests run without the screen by default; the catch-up test sets this to 0, but only
        // inside its child processes.
        plain_output = 1;
    }
    void TearDown() override {
        // Single quotes are enough here because dir holds just the fixed prefix and the characters
        // mkdtemp chose. Hostile file names lie below dir and never become part of this command.
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Number of entries in the directory (to see that no temporary file is left).
    int entries() const {
        // The result is 0 when the listing can't be started and -1 when its output is no number.
        // Both differ from the 1 that callers expect, so a broken count can't pass for a tidy
        // directory.
        int n = 0;
        std::string command = "ls -A '" + dir + "' | wc -l";
        FILE *p = popen(command.c_str(), "r");
        if (p && fscanf(p, "%d", &n) != 1) n = -1;
        if (p) pclose(p);
        return n;
    }
};

// A file name built to break out of a shell command line in every way.
const std::string hostile_name = "a b'c\"d;touch PWNED1 $(touch PWNED2) `touch PWNED3` & touch PWNED4";

// The recorder stands in for the editor and the spelling checker: it writes
// its argument count and arguments, one per line, to the log.
std::string make_recorder(const std::string &dir) {
    // The script finds its log through its own path, so the log lies in dir whatever the current
    // directory is. The first write uses > and starts the log afresh, so each check sees the
    // latest run only.
    std::string script = dir + "/recorder";
    write_file(script, "#!/bin/sh\nlog=\"$(dirname \"$0\")/log\"\necho \"$#\" > \"$log\"\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\n");
    // The stream creates the file without execute permission, and it could not be started as a
    // program without this.
    chmod(script.c_str(), 0755);
    return script;
}

TEST_F(TempDir, OutsideTextStaysOneArgument) {
    std::string recorder = make_recorder(dir);
    setenv("VISUAL", recorder.c_str(), 1);
    setenv("ISPELL", recorder.c_str(), 1);
    std::string file = path(hostile_name);
    write_file(file, "text\n");
    // The markers in the hostile name are relative, so a touch that did run would create them in
    // the current directory. Making that dir puts them where the loop below looks.
    ASSERT_EQ(chdir(dir.c_str()), 0);

    start_editor_offset = true;
    default_editor_format[0] = '\0';
    EXPECT_EQ(start_editor(file.c_str(), 7), 1);
    // The log holds the count, then one argument per line: 2, then +7, then the whole path. Had a
    // shell split the name at its blanks, the count would be higher and the path spread over
    // several lines.
    EXPECT_EQ(read_file(path("log")), "2\n+7\n" + file + "\n");

    start_spell_checker(file.c_str());
    EXPECT_EQ(read_file(path("log")), "1\n" + file + "\n");

    // With the offset switched off the +7 must vanish entirely, leaving a count of 1 and not an
    // empty first argument.
    start_editor_offset = false;
    EXPECT_EQ(start_editor(file.c_str(), 7), 1);
    EXPECT_EQ(read_file(path("log")), "1\n" + file + "\n");
    start_editor_offset = true;

    for (const char *marker : {"PWNED1", "PWNED2", "PWNED3", "PWNED4"})
        EXPECT_FALSE(exists(path(marker))) << marker << " was created: a second command ran";
    // Step out before TearDown deletes the directory, or the tests that follow would run in one
    // that no longer exists.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(RunCommand, ResultIsOneOnlyForExitStatusZero) {
    plain_output = 1;
    EXPECT_EQ(run_command("true"), 1);
    EXPECT_EQ(run_command("false"), 0);
    EXPECT_EQ(run_command("exit 3"), 0);
    // $$ is the shell's own process number, so the shell dies from a signal and has no exit status
    // at all. That must count as failure just like statuses 1 and 3.
    EXPECT_EQ(run_command("kill -9 $$"), 0);
}

TEST_F(TempDir, ReplaceFileOnOneFileSystem) {
    write_file(path("to"), "old\n");
    write_file(path("from"), "new\n");
    EXPECT_EQ(replace_file(path("from").c_str(), path("to").c_str()), 1);
    EXPECT_EQ(read_file(path("to")), "new\n");
    EXPECT_FALSE(exists(path("from")));
}

TEST_F(TempDir, ReplaceFileFailureKeepsTheOldFile) {
    write_file(path("to"), "old\n");
    // The source is never created, so the rename itself fails. Both names must appear in the
    // message, and the target must be untouched.
    std::string from = path("missing"), to = path("to");
    testing::internal::CaptureStderr();
    EXPECT_EQ(replace_file(from.c_str(), to.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: rename " + from + " to " + to + ": No such file or directory\n");
    EXPECT_EQ(read_file(to), "old\n");
}

// The copy path needs two file systems: /dev/shm is a separate tmpfs on
// the machines we run on.
class CrossDevice : public TempDir {
protected:
    // Stays empty when SetUp skips or fails early, which tells TearDown that there is no second
    // directory to remove.
    std::string other;
    void SetUp() override {
        TempDir::SetUp();
        struct stat a, b;
        // Equal device numbers mean a plain rename would succeed and the copying would never run,
        // so the test is skipped. The comparison comes last because a and b are filled only once
        // both stat calls have succeeded.
        if (stat("/dev/shm", &b) != 0 || stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev)
            GTEST_SKIP() << "no second file system";
        char name[] = "/dev/shm/kiv_process_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        other = name;
    }
    void TearDown() override {
        if (!other.empty()) {
            std::string command = "rm -rf '" + other + "'";
            ASSERT_EQ(system(command.c_str()), 0);
        }
        // The base part has to run even after a skip, since the directory below /tmp was made
        // before the check.
        TempDir::TearDown();
    }
};

TEST_F(CrossDevice, ReplaceFileCopiesEveryByte) {
    // Mixes what a copy by lines or C strings tends to damage: an empty line, a very long line, a
    // zero byte and a missing final newline. The length 11 counts 3 letters, the zero byte, 6
    // letters and the newline; without it the string would end after "nul".
    std::string content = "line one\n\n" + std::string(20000, 'x') + "\n" +
                          std::string("nul\0inside\n", 11) + "no newline at end";
    std::string from = other + "/from", to = path("to");
    write_file(from, content);
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so the check
    // below shows that the mode was carried over.
    chmod(from.c_str(), 0640);
    write_file(to, "old\n");
    EXPECT_EQ(replace_file(from.c_str(), to.c_str()), 1);
    EXPECT_EQ(read_file(to), content);
    EXPECT_FALSE(exists(from));
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), 1);   // no temporary file left beside the target
}

TEST_F(CrossDevice, ReplaceFileOnAFullDiskKeepsTheOldFile) {
    std::string from = other + "/from", to = path("to");
    // The source is written before the limit is set, and at 100000 bytes it is well past the 4096
    // allowed, so the copy breaks off partway.
    write_file(from, std::string(100000, 'n'));
    write_file(to, "old contents\n");

    // A file-size limit makes every write past 4096 bytes fail as on a full disk.
    struct rlimit saved, limit;
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    // Only the soft limit is lowered. An ordinary process could not raise a lowered hard limit
    // again, and the restore below would fail.
    limit.rlim_cur = 4096;
    // By default SIGXFSZ kills the process. Ignored, it lets the write return with errno 27
    // instead, so it must be set before the limit takes effect.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    testing::internal::CaptureStderr();
    int result = replace_file(from.c_str(), to.c_str());
    // The limit goes back before anything else is done, because it applies to every file this
    // process writes, including those of later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Failed copy_fp(). errno=27: File too large\n");
    EXPECT_EQ(read_file(to), "old contents\n");
    EXPECT_TRUE(exists(from));
    // Just the old target is left, so the partly written copy has been removed.
    EXPECT_EQ(entries(), 1);
}

TEST_F(CrossDevice, ReplaceFileIntoAMissingDirectoryKeepsFrom) {
    std::string from = other + "/from", to = path("nodir/to");
    write_file(from, "new\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(replace_file(from.c_str(), to.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // Checks only the end of the message and leaves the text before it open.
    EXPECT_NE(err.find(": No such file or directory\n"), std::string::npos) << err;
    EXPECT_TRUE(exists(from));
}

TEST_F(TempDir, CopyFpPrefixesAllButEmptyLines) {
    write_file(path("in"), "a\n\nb\n  \nc");
    FILE *in = fopen(path("in").c_str(), "r");
    FILE *out = fopen(path("out").c_str(), "w");
    EXPECT_EQ(copy_fp(in, out, ": "), 1);
    fclose(in);
    fclose(out);
    // The empty second line gets no prefix, but the line of two blanks does and becomes a colon
    // and three blanks. The final c keeps its missing newline.
    EXPECT_EQ(read_file(path("out")), ": a\n\n: b\n:   \n: c");
}

TEST_F(TempDir, CopyFpReportsAWriteError) {
    write_file(path("in"), "a\n");
    FILE *in = fopen(path("in").c_str(), "r");
    // /dev/full can be opened, but writes to it fail with errno 28. Two bytes normally wait in the
    // stream's buffer, so a result of 0 requires that they reach the device before copy_fp returns
    // and not first in fclose.
    FILE *out = fopen("/dev/full", "w");
    ASSERT_NE(out, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(copy_fp(in, out, ""), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed copy_fp(). errno=28: No space left on device\n");
    fclose(in);
    fclose(out);
}

TEST_F(TempDir, MakeTempFileIsPrivateAndUnique) {
    // Both strings start as the same template, and each call writes the final name into its own
    // string. The comparison below is thus between the names really used.
    std::string a = path("tmpXXXXXX"), b = a;
    FILE *fa = make_temp_file(a.data(), "w");
    FILE *fb = make_temp_file(b.data(), "w");
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_NE(a, b);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fclose(fa);
    fclose(fb);
}

// The hook takes no arguments, so the path comes through the environment, which the child process
// inherits. The variable must be set before the hook runs.
void close_server_marker() { write_file(getenv("KIV_TEST_MARKER"), "closed"); }

TEST_F(TempDir, ExitProgramClosesTheServerAndRemovesTemporaryFiles) {
    write_file(path("newsgroups"), "copy");
    copy_text(lock_path, path("lock").c_str(), sizeof lock_path);
    copy_text(local_newsgroups_path, path("newsgroups").c_str(), sizeof local_newsgroups_path);
    setenv("KIV_TEST_MARKER", path("marker").c_str(), 1);
    close_server_hook = close_server_marker;
    // The statement runs in a child process, and the checks below look at the files it left. The
    // lock is made in the child so that the process that exits is also the one that holds it.
    EXPECT_EXIT((create_lock(lock_path), exit_program(3)), ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(exists(path("lock")));
    EXPECT_FALSE(exists(path("newsgroups")));
    EXPECT_EQ(read_file(path("marker")), "closed");

    // Another run's lock file stays.
    write_file(path("lock"), " 4242  Sun Dec 20 02:00:00 2026\n");
    EXPECT_EXIT(exit_program(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(exists(path("lock")));
    // The hook and paths are globals shared by the whole test program; clearing them keeps later
    // tests from acting on files of this one.
    close_server_hook = nullptr;
    lock_path[0] = local_newsgroups_path[0] = '\0';
}

// Appends, so the file shows the calls in order and a further call would make it longer. The
// suffix reveals whether thread_articles was still set when the hook ran.
void record_catchup(int group) {
    std::ofstream out(getenv("KIV_TEST_MARKER"), std::ios::app);
    out << group_table[group].name << (thread_articles ? " threaded" : "") << "\n";
}

// Three groups of which the first and the last were entered.
void entered_groups() {
    if (group_table == nullptr) init_tables();
    const char *names[] = {"a.one", "b.two", "c.three"};
    for (int i = 0; i < 3; i++) {
        group_table[i].name = must_strdup(names[i]);
        // True for 0 and 2, false for 1, so b.two is the group that must not be offered.
        group_table[i].attribute.entered_this_run = i != 1;
        selection_list[i] = i;
    }
    group_count = selection_count = 3;
}

TEST_F(TempDir, ExitOffersToCatchUpTheGroupsEntered) {
    entered_groups();
    setenv("KIV_TEST_MARKER", path("caught").c_str(), 1);
    catchup_group_hook = record_catchup;
    catchup_read_groups = true;
    thread_articles = true;
    lock_path[0] = local_newsgroups_path[0] = '\0';
    // The offer needs the screen; in the child only.
    EXPECT_EXIT((plain_output = 0, feed_stdin("y"), exit_program(0)), ::testing::ExitedWithCode(0),
                "");
    // b.two is absent because it was not entered. No line ends in " threaded" although the flag
    // was set above, so it is off by the time the hook is called.
    EXPECT_EQ(read_file(path("caught")), "a.one\nc.three\n");
    EXPECT_EXIT((plain_output = 0, feed_stdin("n"), exit_program(0)), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EQ(read_file(path("caught")), "a.one\nc.three\n");   // nothing more
    catchup_read_groups = false;
    catchup_group_hook = nullptr;
    selection_count = 0;
}

TEST_F(TempDir, ShellEscapeRunsTheUsersCommandAndRemembersIt) {
    // feed_stdin replaces standard input, so a duplicate is kept and put back at the end for the
    // tests that follow.
    int saved = dup(0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    default_shell_command[0] = '\0';
    testing::internal::CaptureStdout();
    feed_stdin("  touch ran_it\nx");
    run_shell_command();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(exists(path("ran_it")));
    // The two leading blanks typed above are gone from the remembered command.
    EXPECT_STREQ(default_shell_command, "touch ran_it");

    // Removed so that finding the file again proves the command ran a second time.
    unlink(path("ran_it").c_str());
    testing::internal::CaptureStdout();
    feed_stdin("\nx");   // an empty answer repeats the last command
    run_shell_command();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(exists(path("ran_it")));
    dup2(saved, 0);
    close(saved);
    ASSERT_EQ(chdir("/"), 0);
    default_shell_command[0] = '\0';
}

TEST(ReportAssertion, PrintsAndAborts) {
    copy_text(program_name, "kiv", sizeof program_name);
    // The pattern is matched against the child's error output and is anchored at both ends, so
    // nothing else may be printed. The parentheses are escaped because it is a regular expression.
    EXPECT_EXIT(report_assertion("thread.cpp", 42, "root >= 0"),
                ::testing::KilledBySignal(SIGABRT),
                "^kiv: assertion failure: thread.cpp \\(42\\): root >= 0\n$");
}

TEST_F(TempDir, MailArrivesWhenTheMailboxGrows) {
    std::string box = path("mbox");
    setenv("MAIL", box.c_str(), 1);
    // Records the present size, against which mail_arrived compares. The box goes from absent to 7
    // bytes, which is new mail; after 7 is recorded nothing is new, and a drop to 1 byte isn't
    // either.
    check_mail_size();
    EXPECT_EQ(mail_arrived(), 0);   // no mailbox yet
    write_file(box, "From a\n");
    EXPECT_EQ(mail_arrived(), 1);
    check_mail_size();
    EXPECT_EQ(mail_arrived(), 0);
    write_file(box, "F");
    EXPECT_EQ(mail_arrived(), 0);   // smaller is not new mail
    unsetenv("MAIL");
}

TEST(Ids, SameIdsMakeSwitchingANoOp) {
    same_ids = 1;
    // umask can be read only by setting it, so a value is set and the old one put back at once.
    // The last call does the same to read the mask after the two switches.
    mode_t before = umask(022);
    umask(before);
    use_effective_ids();
    use_real_ids();
    mode_t after = umask(before);
    EXPECT_EQ(after, before);
}

}  // namespace

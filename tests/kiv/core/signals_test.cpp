// Signal handling: the fatal-signal messages and status, Ctrl-C outside
// batch runs, the re-read alarm with its stop and resume around prompts,
// and the collection of finished children.

#include "core/signals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/options.h"

namespace {

// Starts each test from the same state: main spool alias, no batch run, a 600-second interval and
// freshly installed handlers. The last undoes what a test did to the SIGCHLD action.
class SignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        snprintf(program_name, sizeof program_name, "kiv");
        snprintf(default_spooldir_alias, sizeof default_spooldir_alias, "news");
        add_address[0] = '\0';
        batch_mode = 0;
        plain_output = 1;
        reread_active_file_secs = 600;
        install_signal_handlers();
    }
    // A death test waits for its own child: the collector must not get it first.
    static void leave_children_to_the_test() {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        // Changes the test process itself. The child statements call install_signal_handlers
        // again, so the program's own handlers are in force there.
        sigaction(SIGCHLD, &action, nullptr);
    }
    void TearDown() override {
        // Cancels a timer still running, which could otherwise go off in the middle of a later
        // test. The saved seconds are global and would outlive the test too.
        alarm(0);
        saved_alarm_secs = 0;
    }
};

TEST_F(SignalsTest, FatalSignalsEndWithTheirNameAndStatusOne) {
    // SIGTERM and SIGILL have no name in the message, just the number. SIGSEGV and SIGBUS add the
    // line that asks for a bug report. The exit(0) in the child is reached only if nothing ended
    // the run, and its status then fails the check.
    struct {
        int sig;
        const char *message;
    } cases[] = {
        {SIGHUP, "\nkiv: signal handler caught signal SIGHUP \\(1\\)\\.\n$"},
        {SIGQUIT, "\nkiv: signal handler caught signal SIGQUIT \\(3\\)\\.\n$"},
        {SIGTERM, "\nkiv: signal handler caught signal \\(15\\)\\.\n$"},
        {SIGILL, "\nkiv: signal handler caught signal \\(4\\)\\.\n$"},
        {SIGSEGV,
         "\nkiv: signal handler caught signal SIGSEGV \\(11\\)\\.\n"
         "kiv: send a bug report to kiv-bugs@localhost\n$"},
        {SIGBUS,
         "\nkiv: signal handler caught signal SIGBUS \\(7\\)\\.\n"
         "kiv: send a bug report to kiv-bugs@localhost\n$"},
    };
    leave_children_to_the_test();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sig);
        // Hang-up and termination only take note; the run ends where the
        // program looks (after saving what the user read).
        EXPECT_EXIT(
            {
                install_signal_handlers();
                raise(c.sig);
                leave_if_signalled();
                exit(0);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
    // A second one ends the run at once.
    EXPECT_EXIT(
        {
            install_signal_handlers();
            raise(SIGTERM);
            raise(SIGTERM);
            exit(0);
        },
        ::testing::ExitedWithCode(1), "\nkiv: signal handler caught signal \\(15\\)\\.\n$");
}

TEST_F(SignalsTest, BugReportLineCarriesTheAddedAddress) {
    leave_children_to_the_test();
    // The added text follows the address directly, with no separator put in, which is why it
    // starts with its own dot. It is set in the child only.
    EXPECT_EXIT(
        {
            install_signal_handlers();
            snprintf(add_address, sizeof add_address, ".example.org");
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "send a bug report to kiv-bugs@localhost\\.example\\.org\n$");
}

TEST_F(SignalsTest, InterruptIsIgnoredOutsideBatchAndFatalInBatch) {
    // Reaching the next statement is the proof: an unhandled SIGINT would end the whole test
    // program.
    raise(SIGINT);   // survives
    leave_children_to_the_test();
    EXPECT_EXIT(
        {
            install_signal_handlers();
            batch_mode = 1;
            raise(SIGINT);
            leave_if_signalled();
        },
        ::testing::ExitedWithCode(1), "\nkiv: signal handler caught signal SIGINT \\(2\\)\\.\n$");
}

TEST_F(SignalsTest, HandlersAreInstalledAsTheLevelsHooks) {
    EXPECT_EQ(start_alarm_hook, set_alarm);
    EXPECT_EQ(stop_alarm_hook, stop_alarm);
    EXPECT_EQ(resume_alarm_hook, resume_alarm);
    EXPECT_TRUE(job_control);   // the test runs with suspend at its default
    struct sigaction pipe_action;
    // A null new action only reads the present one. With SIGPIPE ignored, writing to a closed pipe
    // returns an error instead of ending the program.
    sigaction(SIGPIPE, nullptr, &pipe_action);
    EXPECT_EQ(pipe_action.sa_handler, SIG_IGN);
}

TEST_F(SignalsTest, SetAlarmStartsOnlyOnTheMainSpoolAndClearsTheFlag) {
    reread_active_due = 1;
    set_alarm();
    EXPECT_EQ(reread_active_due, 0);
    // alarm(0) cancels the timer and returns the seconds it had left, so it serves here both as
    // check and as cleanup.
    EXPECT_EQ(alarm(0), 600u);

    snprintf(default_spooldir_alias, sizeof default_spooldir_alias, "other");
    reread_active_due = 1;
    set_alarm();
    // On another spool no timer starts, yet the flag is still cleared.
    EXPECT_EQ(reread_active_due, 0);
    EXPECT_EQ(alarm(0), 0u);
}

TEST_F(SignalsTest, AlarmRaisesTheReReadFlagAndStartsAgain) {
    reread_active_file_secs = 1;
    set_alarm();
    // Waits at most 40 times 50 ms, or 2 seconds, for a 1-second alarm, and leaves as soon as the
    // flag is up.
    for (int i = 0; i < 40 && !reread_active_due; ++i)
        usleep(50000);
    EXPECT_EQ(reread_active_due, 1);
    EXPECT_GT(alarm(0), 0u);   // the next alarm is already running
}

TEST_F(SignalsTest, StopKeepsTheSecondsLeftAndResumeRunsThemOn) {
    set_alarm();
    stop_alarm();
    EXPECT_EQ(saved_alarm_secs, 600);
    EXPECT_EQ(alarm(0), 0u);   // stopped
    // No timer runs now, so storing the remaining time blindly would replace the saved 600 with 0
    // and the resume would start nothing.
    stop_alarm();              // a prompt inside the stopped span
    EXPECT_EQ(saved_alarm_secs, 600);
    resume_alarm();
    EXPECT_EQ(alarm(0), 600u);

    saved_alarm_secs = 0;
    resume_alarm();
    EXPECT_EQ(alarm(0), 0u);   // nothing was left: none started
}

TEST_F(SignalsTest, ResumeStartsNothingAfterSwitchingToAnotherSpool) {
    set_alarm();
    stop_alarm();
    // The alias changes between stop and resume, so 600 seconds are still saved. Resuming must
    // look at the spool as well as at the saved time.
    snprintf(default_spooldir_alias, sizeof default_spooldir_alias, "other");
    resume_alarm();
    EXPECT_EQ(alarm(0), 0u);
}

TEST_F(SignalsTest, FinishedChildrenAreCollected) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    std::string proc = "/proc/" + std::to_string(child);
    struct stat st;
    // A finished child keeps its /proc entry until it is collected. The test only watches for up
    // to 2 seconds, since a waitpid here would collect the child itself and prove nothing.
    for (int i = 0; i < 100 && stat(proc.c_str(), &st) == 0; ++i)
        usleep(20000);
    EXPECT_NE(stat(proc.c_str(), &st), 0) << "the child was left as a zombie";
    // The error ECHILD confirms that there is no child left to wait for.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(SignalLabel, NamesOnlyTheListedSignals) {
    // The label carries its own trailing blank, so the message has one space before the number
    // with a name and without: "signal SIGHUP (1)" and "signal (4)".
    EXPECT_STREQ(signal_label(SIGPWR), "SIGPWR ");
    EXPECT_STREQ(signal_label(SIGFPE), "SIGFPE ");
    EXPECT_STREQ(signal_label(SIGILL), "");
    EXPECT_STREQ(signal_label(SIGTERM), "");
}

}  // namespace

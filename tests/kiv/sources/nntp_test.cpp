// The NNTP client against a small scripted peer on a loopback port: the
// greeting, capabilities and probes, reply lines that are too long, a
// server that hangs up in the middle of a reply or does not answer in
// time, STARTTLS refusals and the login a 480 starts.

#include "sources/nntp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "articles/index.h"
#include "screen/spooldir.h"
#include "kiv/core/stdin_feed.h"
#include "kiv/sources/peer_fixture.h"

namespace {

// Holds the settings for tests that talk to a scripted peer. Tests change several globals, so
// SetUp resets those and TearDown undoes what was done to the connection, stdin and the home
// directory.
class NntpTest : public ::testing::Test {
protected:
    // gtest runs this once for NntpTest and again for NntpLoginTest, which inherits it. The static
    // flag keeps init_tables to one call, while the assignments can be repeated without effect.
    static void SetUpTestSuite() {
        static bool tables_made = false;   // both suites below share them
        if (!tables_made)
            init_tables();
        tables_made = true;
        // A refused reconnect offer: the prompt meets end of input.
        ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
        read_news_via_nntp = 1;
        batch_mode = 1;
        // A home directory that does not exist keeps the password files of the account running the
        // tests out of the results.
        snprintf(home_dir, sizeof home_dir, "%s", "/nonexistent");
        snprintf(user_name, sizeof user_name, "%s", "tester");
        // What connecting starts, as start-up installs it.
        check_overview_format_hook = check_overview_format;
        // The two hooks account for "list overview.fmt" and "spooldir list" in the command lists
        // expected below.
        init_spooldir_hook = init_spooldir;
    }
    // Undoes what single tests set: the one-second limit, STARTTLS and the group name. A group
    // name left over would make a later reconnect select that group.
    void SetUp() override {
        nntp_read_timeout_secs = 60;
        nntp_use_starttls = false;
        nntp_compression = 1;
        current_group_name[0] = '\0';
    }
    // feed_stdin may have left an answer on stdin, so it goes back to /dev/null, where a reconnect
    // offer counts as refused. home_dir is reset because the login tests point it at a directory
    // they are about to remove.
    void TearDown() override {
        nntp_close();
        snprintf(home_dir, sizeof home_dir, "%s", "/nonexistent");
        ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
    }
    void connect_to(const ScriptedPeer &peer) {
        std::string name = "127.0.0.1:" + std::to_string(peer.port());
        setenv("NNTPSERVER", name.c_str(), 1);
    }
};

// An older server without a capability list, so the client has to find out by probing. The 412 to
// "xover" complains of a missing group and not of the command, so it counts as having XOVER;
// "Xref:full" sets overview_has_full_xref.
const Script plain_server = {
    {"mode reader", "200 reader\r\n"},
    {"xover", "412 no group\r\n"},
    {"list overview.fmt", "215 order\r\nSubject:\r\nFrom:\r\nXref:full\r\n.\r\n"},
    {"quit", "205 bye\r\n"},
};

TEST_F(NntpTest, SplitServerName) {
    // A name with several colons and no brackets, such as "::1", is taken whole as an address; a
    // port after such an address needs the brackets. No port at all is fine and gives "", but
    // "host:" with nothing after the colon is refused.
    struct Case {
        const char *name, *host, *port;
        bool ok;
    } cases[] = {
        {"news.example.org", "news.example.org", "", true},
        {"news.example.org:1190", "news.example.org", "1190", true},
        {"127.0.0.1:119", "127.0.0.1", "119", true},
        {"[::1]:1190", "::1", "1190", true},
        {"[::1]", "::1", "", true},
        {"::1", "::1", "", true},
        {"host:", "", "", false},
        {"host:12x", "", "", false},
        {"[::1", "", "", false},
        {"[::1]x", "", "", false},
        {":119", "", "", false},
    };
    for (const Case &c : cases) {
        char host[SERVER_NAME_LEN], port[32];
        bool ok = split_server_name(c.name, host, sizeof host, port, sizeof port);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Host and port are compared for accepted names only; the test expects nothing of the
        // buffers after a refusal.
        if (ok && c.ok) {
            EXPECT_STREQ(host, c.host) << c.name;
            EXPECT_STREQ(port, c.port) << c.name;
        }
    }
}

TEST_F(NntpTest, ReplyTexts) {
    // With no status line kept, reply_text has to fall back on its own texts. Those have two
    // spaces after the code, which shows below where a text came from.
    last_status_line[0] = '\0';
    EXPECT_STREQ(reply_text(999), "Unknown NNTP response code");
    EXPECT_STREQ(reply_text(0), "");
    EXPECT_STREQ(reply_text(440), "440  Posting not allowed");
    // The server's own words are used when the kept line has the code asked for: 502 returns this
    // line, while 411 still gets the built-in text.
    snprintf(last_status_line, sizeof last_status_line, "%s", "502 You have no permission");
    EXPECT_STREQ(reply_text(502), "502 You have no permission");
    EXPECT_STREQ(reply_text(411), "411  No such newsgroup");
    // The buffer is global, so it is emptied again for the tests that follow.
    last_status_line[0] = '\0';
}

TEST_F(NntpTest, GreetingAndProbes) {
    ScriptedPeer peer("201 no posting here\r\n", plain_server);
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    // The greeting was 201, which means that posting is not allowed; 200 would allow it.
    EXPECT_EQ(can_post, 0);
    EXPECT_EQ(reader_mode_accepted, 1);
    EXPECT_EQ(server_has_xover, 1);
    EXPECT_EQ(server_indexes, 1);
    EXPECT_EQ(server_has_xuser, 0);
    EXPECT_EQ(overview_has_full_xref, 1);
    nntp_close();
    // nntp_close reads the answer to its QUIT, so that answer is the last status line kept.
    EXPECT_STREQ(last_status_line, "205 bye");
    // The whole conversation in order. The client sends QUIT in capitals and the script has
    // "quit", so the peer matches without regard to case.
    const std::vector<std::string> expected = {"capabilities", "mode reader", "xover", "xindex", "xuser", "authinfo",
                                               "list overview.fmt", "spooldir list", "QUIT"};
    EXPECT_EQ(peer.commands(), expected);
}

TEST_F(NntpTest, OverlongLinesAreCutAndConsumed) {
    // Four characters, 3000 of filler and the line end make 3006 bytes, more than a reply buffer
    // of NNTP_LINE_LEN takes.
    std::string longline = "211 " + std::string(3000, 'x') + "\r\n";
    Script script = plain_server;
    // Both lines go out as one reply to one command, so the second is waiting right behind the
    // part of the first that does not fit.
    script.insert(script.begin(), {"group big", longline + "223 next\r\n"});
    ScriptedPeer peer("200 ok\r\n", script);
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    send_command("group big");
    char line[NNTP_LINE_LEN];
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    // The buffer is filled to its last byte but one, which holds the terminating null.
    EXPECT_EQ(strlen(line), sizeof line - 1);
    EXPECT_EQ(std::string(line, 4), "211 ");
    // Were the rest of the long line not consumed, this read would return a run of x instead of
    // the next reply.
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    EXPECT_STREQ(line, "223 next");
    nntp_close();
}

TEST_F(NntpTest, HangupMidReplyOffersReconnect) {
    Script script = plain_server;
    // "misc.te" has no line end, so the client holds half a line when the connection goes; that
    // half must not reach the caller as a line.
    script.insert(script.begin(), {"list active", "215 list\r\ncomp.lang.c 10 1 y\r\nmisc.te"});
    script.insert(script.begin(), {"stat", "<close>"});
    ScriptedPeer peer("200 ok\r\n", script);
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    send_command("list active");
    char line[NNTP_LINE_LEN];
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    EXPECT_STREQ(line, "215 list");
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    EXPECT_STREQ(line, "comp.lang.c 10 1 y");
    // The peer sends half a line and, at the next command, hangs up.
    send_command("stat");
    // The offer to reconnect is printed on stdout. Reading its answer meets end of input, which
    // counts as no, so the read returns -1.
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_reply_line(line, sizeof line), -1);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("Connection to news server has timed out. Reconnect? (y/n): "), std::string::npos)
        << shown;
    // Refusing the offer leaves the client unconnected, not holding a dead socket.
    EXPECT_FALSE(nntp_connected());
}

TEST_F(NntpTest, UnreachableServer) {
    // A port nobody listens on.
    int port = 0;
    // Binding yields a port number that is free. Once the descriptor is closed nobody listens
    // there, and connecting is refused at once instead of running into the time limit.
    int fd = bind_loopback(&port);
    std::string name = "127.0.0.1:" + std::to_string(port);
    close(fd);
    setenv("NNTPSERVER", name.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(server_init(name.c_str(), "nntp"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    // The message names the host without its port, followed by the system's reason.
    EXPECT_NE(err.find("\nConnection to 127.0.0.1: Connection refused\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Giving up...\n"), std::string::npos) << err;
}

TEST_F(NntpTest, ServerNameFromFile) {
    // connect_to in earlier tests leaves this variable set, and it takes precedence over the file.
    unsetenv("NNTPSERVER");
    char path[] = "/tmp/kivsrvXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "# comment\n\n#another\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    // The file so far has comments and an empty line only, so it gives no name. The descriptor
    // stays open, and the next write continues after this text.
    EXPECT_EQ(find_server_name(path), nullptr);
    const char more[] = "news.example.org\nother\n";
    ASSERT_EQ(write(fd, more, sizeof more - 1), static_cast<ssize_t>(sizeof more - 1));
    close(fd);
    // The first line that is neither empty nor a comment is the name; "other" below it is ignored.
    EXPECT_STREQ(find_server_name(path), "news.example.org");
    // The file still has a name in it, so this shows that the environment comes first.
    setenv("NNTPSERVER", "env.example.org", 1);
    EXPECT_STREQ(find_server_name(path), "env.example.org");
    unlink(path);
    unsetenv("NNTPSERVER");
    EXPECT_EQ(find_server_name("/nonexistent/file"), nullptr);
}

// Every way a server can fail to finish a line ends within the time
// limit: at the greeting with a message, in a reply with the offer to
// reconnect (refused here).
TEST_F(NntpTest, SlowAndSilentServersTimeOut) {
    nntp_read_timeout_secs = 1;
    // A null reply puts the fault in the greeting; otherwise the greeting is good and the fault is
    // in the reply to "group". The CR-only row shows that a CR does not end a line. The trickle
    // rows keep sending bytes, so a limit that starts anew with every byte would not stop them; it
    // has to cover the whole line.
    struct Case {
        const char *what, *greeting, *reply;
    } cases[] = {
        {"silent", "<silent>", nullptr},
        {"no line end", "200 no line end", nullptr},
        {"CR-only lines", "200 hello\r201 more\r", nullptr},
        {"trickle", "<trickle>200 one byte a second\r\n", nullptr},
        {"silent reply", "200 ok\r\n", "<silent>"},
        {"trickled reply", "200 ok\r\n", "<trickle>211 5 1 5 alt.test\r\n"},
    };
    for (const Case &c : cases) {
        Script script = plain_server;
        if (c.reply)
            script.insert(script.begin(), {"group alt.test", c.reply});
        ScriptedPeer peer(c.greeting, script);
        connect_to(peer);
        auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        if (c.reply == nullptr) {
            EXPECT_EQ(nntp_open(), -1) << c.what;
        } else {
            // These rows greet normally, and opening must succeed even with the short limit.
            ASSERT_EQ(nntp_open(), 0) << c.what;
            send_command("group alt.test");
            char line[NNTP_LINE_LEN];
            EXPECT_EQ(read_reply_line(line, sizeof line), -1) << c.what;
        }
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Ten seconds leave a slow machine room beyond the one-second limit, yet stay well under
        // the greeting trickled a byte a second: 21 characters and the line end take about 23
        // seconds.
        EXPECT_LT(took, 10) << c.what;
        // A failed greeting is reported on stderr and there is nothing to resume. A failed reply
        // leads to the reconnect prompt on stdout.
        if (c.reply == nullptr)
            EXPECT_NE(err.find("No greeting from 127.0.0.1"), std::string::npos) << c.what << err;
        else
            EXPECT_NE(out.find("Reconnect? (y/n)"), std::string::npos) << c.what << out;
        EXPECT_FALSE(nntp_connected()) << c.what;
    }
}

// A server that lists its capabilities: reader mode only where it asks
// for it, OVER under its own name where XOVER is refused, and no probe
// of AUTHINFO when it is not listed.
TEST_F(NntpTest, CapabilitiesDecideTheCommands) {
    Script script = {
        {"capabilities", "101 caps\r\nVERSION 2\r\nMODE-READER\r\n.\r\n"},
        {"mode reader", "200 reader\r\n"},
        {"over 1-2", "224 overview\r\n.\r\n"},
        {"quit", "205 bye\r\n"},
    };
    ScriptedPeer peer("200 ok\r\n", script);
    connect_to(peer);
    // After "mode reader" the peer keeps answering the same list, without
    // READER: the mode was accepted all the same.
    ASSERT_EQ(nntp_open(), 0);
    EXPECT_EQ(reader_mode_accepted, 1);
    // XOVER is refused and OVER is not in the list, so there is no overview command, although this
    // peer would answer "over 1-2".
    EXPECT_EQ(server_has_xover, 0);
    nntp_close();
    // The capabilities are asked for again after "mode reader", since the mode can change them.
    // Without overviews there is no "list overview.fmt", and as AUTHINFO is not listed there is no
    // bare "authinfo".
    std::vector<std::string> expected = {"capabilities", "mode reader", "capabilities", "xover",
                                         "xindex", "xuser", "spooldir list", "QUIT"};
    EXPECT_EQ(peer.commands(), expected);

    Script over = {
        {"capabilities", "101 caps\r\nVERSION 2\r\nREADER\r\nOVER\r\n.\r\n"},
        {"over 1-2", "224 overview\r\n.\r\n"},
        {"list overview.fmt", "215 order\r\nSubject:\r\n.\r\n"},
        {"quit", "205 bye\r\n"},
    };
    ScriptedPeer peer2("200 ok\r\n", over);
    connect_to(peer2);
    ASSERT_EQ(nntp_open(), 0);
    // READER is in the list already, so this is set without "mode reader" being sent.
    EXPECT_EQ(reader_mode_accepted, 1);
    EXPECT_EQ(server_has_xover, 1);
    // Callers go on writing "xover". The client changes it on the way out, and the peer's list
    // below has "over 1-2".
    send_command("xover 1-2");
    char line[NNTP_LINE_LEN];
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    EXPECT_STREQ(line, "224 overview");
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    EXPECT_STREQ(line, ".");
    nntp_close();
    expected = {"capabilities", "xover",  "xindex", "xuser", "list overview.fmt",
                "spooldir list", "over 1-2", "QUIT"};
    EXPECT_EQ(peer2.commands(), expected);
}

// A refused or unoffered STARTTLS ends the connection: nothing more is
// said in clear text.
TEST_F(NntpTest, StarttlsRefusalEndsTheConnection) {
    // SetUp turns this off again for the next test.
    nntp_use_starttls = true;
    // A list without STARTTLS ends the attempt before "starttls" is sent, even though this peer
    // would say 382. Where the list itself is refused with 500 nothing is known, so the client
    // asks and goes by the answer.
    struct Case {
        const char *capabilities, *answer;
        std::vector<std::string> commands;
        const char *message;
    } cases[] = {
        {"101 caps\r\nREADER\r\nSTARTTLS\r\n.\r\n", "580 Error initializing TLS\r\n",
         {"capabilities", "starttls"}, "refused STARTTLS"},
        {"101 caps\r\nREADER\r\n.\r\n", "382 go\r\n", {"capabilities"}, "does not offer STARTTLS"},
        {"500 what\r\n", "502 Already using a security layer\r\n", {"capabilities", "starttls"},
         "refused STARTTLS"},
        // Clear text sent after the go-ahead would pass for encrypted.
        {"101 caps\r\nSTARTTLS\r\n.\r\n", "382 go\r\n211 planted\r\n",
         {"capabilities", "starttls"}, "the server sent data before the TLS handshake"},
    };
    for (const Case &c : cases) {
        // The script has these two commands only; anything else the client said would show up in
        // the comparison of commands.
        ScriptedPeer peer("200 ok\r\n", Script{{"capabilities", c.capabilities}, {"starttls", c.answer}});
        connect_to(peer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(nntp_open(), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(nntp_connected());
        // The peer sees the client go: it has heard every command there was.
        nntp_close();
        // The peer records commands on its own time, so the test waits until it has as many as
        // expected, for at most 50 times 20 ms, one second.
        for (int i = 0; i < 50 && peer.commands().size() < c.commands.size(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(peer.commands(), c.commands) << c.capabilities;
    }
}

// Adds a real home directory for the netrc file. The base class runs first both ways: in TearDown
// it closes the connection and moves home_dir away before the directory is deleted.
class NntpLoginTest : public NntpTest {
protected:
    void SetUp() override {
        NntpTest::SetUp();
        char dir[] = "/tmp/kivloginXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        snprintf(home_dir, sizeof home_dir, "%s", dir);
    }
    void TearDown() override {
        NntpTest::TearDown();
        std::string command = "rm -rf '" + home + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // Opening the stream empties an existing file, so a case sees just its own text. The chmod is
    // needed each time, because a rewritten file keeps the mode of the case before.
    void write_netrc(const std::string &text, mode_t mode = 0600) {
        std::string path = home + "/.netrc";
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
    }
    std::string home;
};

// The longer authinfo entries stand first because the first match answers: "secret" gets 281 and
// another password falls through to 481. The 480 to "xover" starts a login while the connection is
// still being opened.
const Script login_server = {
    {"capabilities", "101 caps\r\nREADER\r\nAUTHINFO USER\r\n.\r\n"},
    {"authinfo user jane", "381 more\r\n"},
    {"authinfo pass secret", "281 ok\r\n"},
    {"authinfo pass", "481 no\r\n"},
    {"authinfo", "501 what\r\n"},
    {"xover", "480 login first\r\n"},
    {"quit", "205 bye\r\n"},
};

// A 480 logs in with the netrc entry for the host and sends the command
// again; the caller sees only the command's own reply.
TEST_F(NntpLoginTest, LoginOnDemandFromNetrc) {
    // The entry for another machine comes first, so taking the first login in the file would send
    // the wrong user.
    write_netrc("machine other login x password y\nmachine 127.0.0.1 login jane password secret\n");
    Script script = login_server;
    script.insert(script.begin(), {"group alt.test", "211 5 1 5 alt.test\r\n"});
    ScriptedPeer peer("200 ok\r\n", script);
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    // Logged in already after opening: the XOVER probe met the 480.
    EXPECT_EQ(nntp_logged_in, 1);
    nntp_close();
    // (The peer goes on answering 480: once logged in, that passes on.)
    std::vector<std::string> expected = {"capabilities", "xover", "authinfo user jane",
                                         "authinfo pass secret", "xover", "xindex", "xuser",
                                         "list overview.fmt", "spooldir list", "QUIT"};
    // "xover" appears twice, before the login and after it. The bare "authinfo" probe is missing,
    // since the capability list has answered that question.
    EXPECT_EQ(peer.commands(), expected);
    // Nothing of the login stays behind for a resend.
    EXPECT_EQ(std::string(last_command).find("secret"), std::string::npos);
}

// With the setting, the login comes first, before the server asks.
TEST_F(NntpLoginTest, LoginAtConnection) {
    write_netrc("machine 127.0.0.1 login jane password secret\n");
    nntp_login_at_connect = true;
    Script script = login_server;
    // This list does not offer AUTHINFO USER, yet with the setting on the client logs in all the
    // same. A login started by a 480 is refused in that case, as RefusedLogins shows.
    script.insert(script.begin(), {"capabilities", "101 caps\r\nREADER\r\n.\r\n"});
    ScriptedPeer peer("200 ok\r\n", script);
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    // SetUp does not reset this setting, so the test puts it back itself.
    nntp_login_at_connect = false;
    EXPECT_EQ(nntp_logged_in, 1);
    nntp_close();
    std::vector<std::string> commands = peer.commands();
    // Stops the test before the indexing below could run past the end.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[1], "authinfo user jane");
    EXPECT_EQ(commands[2], "authinfo pass secret");
    EXPECT_EQ(commands[3], "xover");
}

// A wrong password, an unreadable netrc, a missing entry and a server that
// does not offer the login each give their message, and the caller gets
// the 480.
TEST_F(NntpLoginTest, RefusedLogins) {
    // The last row has a good entry in the netrc but replaces the server's capabilities; a null
    // there keeps those of login_server.
    struct Case {
        const char *netrc;
        mode_t mode;
        const char *message;
        const char *capabilities;
    } cases[] = {
        {"machine 127.0.0.1 login jane password wrong\n", 0600,
         "Login to 127.0.0.1 failed: the user name or password was not accepted (481)", nullptr},
        {"machine 127.0.0.1 login jane password secret\n", 0640, "others may read it", nullptr},
        {"machine elsewhere login jane password secret\n", 0600, "needs a login", nullptr},
        {"machine 127.0.0.1 login jane password secret\n", 0600, "offers no AUTHINFO USER",
         "101 caps\r\nREADER\r\n.\r\n"},
    };
    for (const Case &c : cases) {
        write_netrc(c.netrc, c.mode);
        Script script = login_server;
        script.insert(script.begin(), {"group alt.test", "480 login first\r\n"});
        if (c.capabilities)
            script.insert(script.begin(), {"capabilities", c.capabilities});
        ScriptedPeer peer("200 ok\r\n", script);
        connect_to(peer);
        // Capturing starts before nntp_open because its XOVER probe already meets a 480 and tries
        // the login. The message may come from there or from the "group" command.
        testing::internal::CaptureStderr();
        ASSERT_EQ(nntp_open(), 0);
        send_command("group alt.test");
        char line[NNTP_LINE_LEN];
        // To read_reply_line a 480 is a line like others, so it returns 0 and leaves the code to
        // the caller.
        EXPECT_EQ(read_reply_line(line, sizeof line), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(line, 3), "480") << c.netrc;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.netrc << err;
        // Messages must not repeat the password from the netrc file, which is "secret" in all rows
        // but the first.
        EXPECT_EQ(err.find("secret"), std::string::npos);
        nntp_close();
        // Where the login is not offered, not even the user name may go out.
        if (c.capabilities) {
            for (const std::string &command : peer.commands())
                EXPECT_NE(command.rfind("authinfo", 0), 0u) << command;
        }
    }
}

// Yes to the reconnect offer connects again, selects the group again and
// repeats the command; the caller reads on where it was, without the
// repeated status line or the lines it already had.
TEST_F(NntpTest, ReconnectResumesTheReply) {
    Script whole = plain_server;
    whole.insert(whole.begin(), {"group alt.test", "211 3 1 3 alt.test\r\n"});
    whole.insert(whole.begin(), {"listgroup alt.test", "211 list\r\n1\r\n2\r\n3\r\n.\r\n"});
    Script broken = plain_server;
    // The hangup comes after the "2" but before its line end, so the caller has had two lines,
    // "211 list" and "1", and the "2" is still owed.
    broken.insert(broken.begin(), {"listgroup alt.test", "211 list\r\n1\r\n2<hangup>"});
    // One script for each connection in turn: the first breaks off, the second answers in full.
    ScriptedPeer peer("200 ok\r\n", std::vector<Script>{broken, whole});
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    // The test selects no group itself, so it sets the name that the reconnect uses for its
    // "group" command.
    snprintf(current_group_name, sizeof current_group_name, "%s", "alt.test");
    send_command("listgroup alt.test");
    // The answer must be waiting beforehand, because the prompt comes up inside read_reply_line.
    feed_stdin("y");
    testing::internal::CaptureStdout();
    std::vector<std::string> lines;
    char line[NNTP_LINE_LEN];
    do {
        ASSERT_EQ(read_reply_line(line, sizeof line), 0);
        lines.push_back(line);
    } while (strcmp(line, ".") != 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Reconnect? (y/n)"), std::string::npos) << out;
    // After the reconnect the peer sends all five lines again. The first two are dropped, and the
    // caller gets "2", "3" and "." with no line doubled or lost.
    EXPECT_EQ(lines, (std::vector<std::string>{"211 list", "1", "2", "3", "."}));
    EXPECT_EQ(peer.accepted(), 2);
    nntp_close();
    std::vector<std::string> commands = peer.commands();
    ASSERT_GE(commands.size(), 3u);
    // Counted from the end, since both connections begin with probes: the last command is QUIT,
    // before it the repeated one, and before that the group it depends on.
    EXPECT_EQ(commands[commands.size() - 3], "group alt.test");
    EXPECT_EQ(commands[commands.size() - 2], "listgroup alt.test");
}

// Commands sent ahead: their replies are read in order, and a hangup in
// the middle of one sends it and those queued behind it again.
TEST_F(NntpTest, QueuedCommandsSurviveAReconnect) {
    Script whole = plain_server;
    // The entries with ranges must stand before the plain "xover" of plain_server, which answers
    // the probe with 412. There is none for 1-2, as that reply is complete before the connection
    // breaks.
    whole.insert(whole.begin(), {{"group alt.test", "211 6 1 6 alt.test\r\n"},
                                 {"xover 3-4", "224 ov\r\n3\r\n4\r\n.\r\n"},
                                 {"xover 5-6", "224 ov\r\n5\r\n6\r\n.\r\n"}});
    Script broken = plain_server;
    // Here the hangup follows a whole line: "224 ov" and "3" have been delivered and have to be
    // dropped from the repeated reply.
    broken.insert(broken.begin(), {{"xover 1-2", "224 ov\r\n1\r\n2\r\n.\r\n"},
                                   {"xover 3-4", "224 ov\r\n3\r\n<hangup>"}});
    ScriptedPeer peer("200 ok\r\n", std::vector<Script>{broken, whole});
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    snprintf(current_group_name, sizeof current_group_name, "%s", "alt.test");
    // The first command is sent in the normal way and its reply is read first; the two after it
    // are queued behind it.
    send_command("xover 1-2");
    ASSERT_TRUE(queue_command("xover 3-4"));
    ASSERT_TRUE(queue_command("xover 5-6"));
    feed_stdin("y");
    testing::internal::CaptureStdout();
    std::vector<std::string> lines;
    char line[NNTP_LINE_LEN];
    for (int reply = 0; reply < 3; ++reply) {
        // Moves on to the reply of the next queued command. The first reply belongs to
        // send_command and needs no such step, so there are two calls for three replies.
        if (reply > 0)
            next_queued_reply();
        do {
            ASSERT_EQ(read_reply_line(line, sizeof line), 0);
            lines.push_back(line);
        } while (strcmp(line, ".") != 0);
    }
    testing::internal::GetCapturedStdout();
    // Three complete replies in the order the commands were given, with no sign of the break after
    // "3".
    EXPECT_EQ(lines, (std::vector<std::string>{"224 ov", "1", "2", ".", "224 ov", "3", "4", ".",
                                               "224 ov", "5", "6", "."}));
    EXPECT_EQ(peer.accepted(), 2);
    nntp_close();
    std::vector<std::string> commands = peer.commands();
    ASSERT_GE(commands.size(), 4u);
    // The range stops one short of the end to leave out QUIT. "xover 1-2" is not among the
    // repeated commands because its reply had been read to the end.
    EXPECT_EQ(std::vector<std::string>(commands.end() - 4, commands.end() - 1),
              (std::vector<std::string>{"group alt.test", "xover 3-4", "xover 5-6"}));
}

}  // namespace

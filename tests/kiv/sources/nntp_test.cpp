// The NNTP client against a small scripted peer on a loopback port: the
// greeting, the probes, reply lines that are too long, and a server that
// hangs up in the middle of a reply.

#include "sources/nntp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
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

namespace {

// One scripted exchange: a command prefix and the raw bytes answered.
// An answer of "<close>" hangs up at once.
using Script = std::vector<std::pair<std::string, std::string>>;

// A TCP socket bound to an unused loopback port, that port in *port.
int bind_loopback(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

class ScriptedPeer {
public:
    ScriptedPeer(std::string greeting, Script script)
        : greeting_(std::move(greeting)), script_(std::move(script)) {
        listener_ = bind_loopback(&port_);
        listen(listener_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    const std::vector<std::string> &commands() const { return commands_; }

private:
    void serve() {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        send_all(fd, greeting_);
        std::string pending;
        char buf[512];
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl == std::string::npos) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                pending.append(buf, static_cast<size_t>(n));
                continue;
            }
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            commands_.push_back(line);
            std::string answer = "500 What?\r\n";
            for (const auto &[prefix, reply] : script_)
                if (strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0) {
                    answer = reply;
                    break;
                }
            if (answer == "<close>")
                break;
            send_all(fd, answer);
            if (strcasecmp(line.c_str(), "quit") == 0)
                break;
        }
        close(fd);
    }
    static void send_all(int fd, const std::string &text) {
        size_t off = 0;
        while (off < text.size()) {
            ssize_t n = write(fd, text.data() + off, text.size() - off);
            if (n <= 0)
                return;
            off += static_cast<size_t>(n);
        }
    }

    std::string greeting_;
    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> commands_;
};

class NntpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_tables();
        // A refused reconnect offer: the prompt meets end of input.
        ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
        read_news_via_nntp = 1;
        batch_mode = 1;
        snprintf(home_dir, sizeof home_dir, "%s", "/nonexistent");
        snprintf(user_name, sizeof user_name, "%s", "tester");
        // What connecting starts, as start-up installs it.
        check_overview_format_hook = check_overview_format;
        init_spooldir_hook = init_spooldir;
    }
    void connect_to(const ScriptedPeer &peer) {
        std::string name = "127.0.0.1:" + std::to_string(peer.port());
        setenv("NNTPSERVER", name.c_str(), 1);
    }
};

const Script plain_server = {
    {"mode reader", "200 reader\r\n"},
    {"xover", "412 no group\r\n"},
    {"list overview.fmt", "215 order\r\nSubject:\r\nFrom:\r\nXref:full\r\n.\r\n"},
    {"quit", "205 bye\r\n"},
};

TEST_F(NntpTest, SplitServerName) {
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
        if (ok && c.ok) {
            EXPECT_STREQ(host, c.host) << c.name;
            EXPECT_STREQ(port, c.port) << c.name;
        }
    }
}

TEST_F(NntpTest, ReplyTexts) {
    last_status_line[0] = '\0';
    EXPECT_STREQ(reply_text(999), "Unknown NNTP response code");
    EXPECT_STREQ(reply_text(0), "");
    EXPECT_STREQ(reply_text(440), "440  Posting not allowed");
    snprintf(last_status_line, sizeof last_status_line, "%s", "502 You have no permission");
    EXPECT_STREQ(reply_text(502), "502 You have no permission");
    EXPECT_STREQ(reply_text(411), "411  No such newsgroup");
    last_status_line[0] = '\0';
}

TEST_F(NntpTest, GreetingAndProbes) {
    ScriptedPeer peer("201 no posting here\r\n", plain_server);
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    EXPECT_EQ(can_post, 0);
    EXPECT_EQ(reader_mode_accepted, 1);
    EXPECT_EQ(server_has_xover, 1);
    EXPECT_EQ(server_indexes, 1);
    EXPECT_EQ(server_has_xuser, 0);
    EXPECT_EQ(overview_has_full_xref, 1);
    nntp_close();
    EXPECT_STREQ(last_status_line, "205 bye");
    const std::vector<std::string> expected = {"mode reader", "xover", "xindex", "xuser", "authinfo",
                                               "list overview.fmt", "spooldir list", "QUIT"};
    EXPECT_EQ(peer.commands(), expected);
}

TEST_F(NntpTest, OverlongLinesAreCutAndConsumed) {
    std::string longline = "211 " + std::string(3000, 'x') + "\r\n";
    Script script = plain_server;
    script.insert(script.begin(), {"group big", longline + "223 next\r\n"});
    ScriptedPeer peer("200 ok\r\n", script);
    connect_to(peer);
    ASSERT_EQ(nntp_open(), 0);
    send_command("group big");
    char line[NNTP_LINE_LEN];
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    EXPECT_EQ(strlen(line), sizeof line - 1);
    EXPECT_EQ(std::string(line, 4), "211 ");
    ASSERT_EQ(read_reply_line(line, sizeof line), 0);
    EXPECT_STREQ(line, "223 next");
    nntp_close();
}

TEST_F(NntpTest, HangupMidReplyOffersReconnect) {
    Script script = plain_server;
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
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_reply_line(line, sizeof line), -1);
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("Connection to news server has timed out. Reconnect? (y/n): "), std::string::npos)
        << shown;
    EXPECT_EQ(nntp_read_fp, nullptr);
}

TEST_F(NntpTest, UnreachableServer) {
    // A port nobody listens on.
    int port = 0;
    int fd = bind_loopback(&port);
    std::string name = "127.0.0.1:" + std::to_string(port);
    close(fd);
    setenv("NNTPSERVER", name.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(server_init(name.c_str(), "nntp"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nConnection to 127.0.0.1: Connection refused\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Giving up...\n"), std::string::npos) << err;
}

TEST_F(NntpTest, ServerNameFromFile) {
    unsetenv("NNTPSERVER");
    char path[] = "/tmp/kivsrvXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "# comment\n\n#another\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    EXPECT_EQ(find_server_name(path), nullptr);
    const char more[] = "news.example.org\nother\n";
    ASSERT_EQ(write(fd, more, sizeof more - 1), static_cast<ssize_t>(sizeof more - 1));
    close(fd);
    EXPECT_STREQ(find_server_name(path), "news.example.org");
    setenv("NNTPSERVER", "env.example.org", 1);
    EXPECT_STREQ(find_server_name(path), "env.example.org");
    unlink(path);
    unsetenv("NNTPSERVER");
    EXPECT_EQ(find_server_name("/nonexistent/file"), nullptr);
}

}  // namespace

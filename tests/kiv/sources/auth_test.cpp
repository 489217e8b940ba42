// Logging in: netrc entries, the refusal of files others may read, the
// ~/.newsauth password with its replies examined, and no password in
// clear text to a host that is not loopback.

#include "sources/auth.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "kiv/sources/peer_fixture.h"
#include "sources/access.h"
#include "sources/nntp.h"

namespace {

// Gives a test its own home directory under /tmp and points home_dir there, so that password files
// come from the test and not from the account that runs it. Process-wide settings are made once
// for the suite; SetUp restores the one that a test below changes.
class AuthTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_tables();
        // With stdin at end of file a prompt cannot hang the run. A failed ASSERT returns from
        // this function, so the settings below it would then be left unmade.
        ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
        read_news_via_nntp = 1;
        batch_mode = 1;
        plain_output = 1;
        // A line of ~/.newsauth holds a server and a password but no user, so the user name comes
        // from here: the scripts below expect "authinfo user jdoe".
        snprintf(user_name, sizeof user_name, "%s", "jdoe");
    }
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char dir[] = "/tmp/kivauthXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        snprintf(home_dir, sizeof home_dir, "%s", dir);
        // The clear-text test ends with this set to true, so it is put back before the next test.
        nntp_allow_clear_password = false;
    }
    // Closing here covers a test that a failed ASSERT ended early. After a test that closed the
    // connection itself this is a second call, so nntp_close has to bear being repeated.
    void TearDown() override {
        nntp_close();
        std::string command = "rm -rf '" + home + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // Replaces the file instead of rewriting it: an ordinary user could not open a 0400 file from
    // an earlier case for writing, while unlinking needs permission on the directory alone.
    std::string write(const std::string &name, const std::string &text, mode_t mode = 0600) {
        std::string path = home + "/" + name;
        unlink(path.c_str());
        // The stream is a temporary and closes at the end of the statement, so the text is written
        // out before chmod runs.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    // Connects nothing yet: nntp_open later finds the server through NNTPSERVER. The port is part
    // of the name because the peer's port is known only at run time.
    void connect_to(const ScriptedPeer &peer, const char *address = "127.0.0.1") {
        std::string name = std::string(address) + ":" + std::to_string(peer.port());
        setenv("NNTPSERVER", name.c_str(), 1);
    }
    std::string home;
};

// An entry without a port serves a request for port 563, but one that names 119 does not. An entry
// with a password and no login counts as not found.
TEST_F(AuthTest, NetrcEntries) {
    struct Case {
        const char *text, *host, *port;
        bool found;
        const char *user, *password;
    } cases[] = {
        {"machine news.example.org login jane password pw\n", "news.example.org", "", true, "jane",
         "pw"},
        // Names match without regard to case, with the port or without it.
        {"machine NEWS.example.org login jane password pw\n", "news.example.org", "563", true,
         "jane", "pw"},
        {"machine news.example.org:563 login jane password pw\n", "news.example.org", "563", true,
         "jane", "pw"},
        {"machine news.example.org:119 login jane password pw\n", "news.example.org", "563", false,
         "", ""},
        // The first matching machine wins over a default, wherever it is.
        {"default login anon password x\nmachine h login jane password pw\n", "h", "", true,
         "jane", "pw"},
        {"machine other login o password x\ndefault login anon password guest\n", "h", "", true,
         "anon", "guest"},
        // Entries on one line, quoted words, and macros that are skipped.
        {"machine a login x password y machine h login \"jane doe\" password \"p w\"\n", "h", "",
         true, "jane doe", "p w"},
        {"macdef init\nmachine h login evil password evil\n\nmachine h login jane password pw\n",
         "h", "", true, "jane", "pw"},
        {"machine h password pw\n", "h", "", false, "", ""},
        {"", "h", "", false, "", ""},
    };
    for (const Case &c : cases) {
        std::string path = write(".netrc", c.text);
        // Zeroed afresh for each row, so that a name left from the row before cannot pass for a
        // result.
        news_credentials found{};
        EXPECT_EQ(netrc_credentials(path.c_str(), c.host, c.port, &found), c.found) << c.text;
        if (c.found) {
            EXPECT_STREQ(found.user, c.user) << c.text;
            EXPECT_STREQ(found.password, c.password) << c.text;
        }
    }
}

// The table includes 0620, where the group may write but not read: it is refused with the same
// message, so the test is wider than the read bits. 0400 shows that the owner needs no write
// permission.
TEST_F(AuthTest, SecretFilesOthersMayReadAreRefused) {
    struct Case {
        mode_t mode;
        const char *message;
    } cases[] = {
        {0640, "others may read it"},
        {0604, "others may read it"},
        {0620, "others may read it"},
        {0600, nullptr},
        {0400, nullptr},
    };
    for (const Case &c : cases) {
        std::string path = write(".netrc", "machine h login jane password pw\n", c.mode);
        news_credentials found{};
        testing::internal::CaptureStderr();
        bool ok = netrc_credentials(path.c_str(), "h", "", &found);
        std::string err = testing::internal::GetCapturedStderr();
        // A null message marks a mode that must be accepted. On failure the mode prints in
        // decimal, so 0640 appears as 416.
        EXPECT_EQ(ok, c.message == nullptr) << c.mode;
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
    }
    // A link in its place, and a file of another user, are refused too.
    std::string target = write("elsewhere", "machine h login jane password pw\n");
    std::string link = home + "/.newsauth";
    // The target is a 0600 file of the same user, which leaves the link itself as the ground for
    // refusal.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    char password[64];
    testing::internal::CaptureStderr();
    EXPECT_FALSE(newsauth_password(link.c_str(), "h", password, sizeof password));
    // The target's line starts with "machine", not "h", so a false return could also mean that no
    // line matched. The message tells the two apart.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not using"), std::string::npos);
    // Giving a file to another user takes root, so this part is passed over for an ordinary
    // account.
    if (getuid() == 0) {
        std::string path = write(".netrc", "machine h login jane password pw\n");
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        news_credentials found{};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(netrc_credentials(path.c_str(), "h", "", &found));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("belongs to another user"),
                  std::string::npos);
    }
}

// The password is what follows the last space of the first line whose
// first word is the server's name, exactly.
TEST_F(AuthTest, NewsauthPassword) {
    // The first two names are one letter short of and one letter longer than the one looked up, so
    // a prefix match in either direction would yield "wrong". On the third line only "word"
    // follows the last space.
    std::string path = write(".newsauth", "news.example.co wrong\nnews.example.comx wrong\n"
                                          "news.example.com some words pass word\n");
    char password[64];
    ASSERT_TRUE(newsauth_password(path.c_str(), "news.example.com", password, sizeof password));
    EXPECT_STREQ(password, "word");
    EXPECT_FALSE(newsauth_password(path.c_str(), "news.example", password, sizeof password));
}

// Order matters: the peer answers with the first entry that the command begins with. "authinfo
// pass wrong" passes by the first two entries and gets 481 from the third, and the bare "authinfo"
// must come after the longer ones.
const Script newsauth_server = {
    {"authinfo user jdoe", "381 more\r\n"},
    {"authinfo pass word", "281 ok\r\n"},
    {"authinfo pass", "481 rejected\r\n"},
    {"authinfo", "480 authinfo\r\n"},
    {"quit", "205 bye\r\n"},
};

// At connection time the ~/.newsauth password is sent, and the replies
// decide: 281 logs in, 481 says so; a server without AUTHINFO is left
// alone, and a file without the server says so.
TEST_F(AuthTest, CredentialsFromNewsauthAtConnection) {
    struct Case {
        const char *newsauth;
        const char *bare_reply;
        std::vector<std::string> commands;
        int logged_in;
        const char *message;
    } cases[] = {
        {"SERVER pass word\n", nullptr, {"authinfo", "authinfo user jdoe", "authinfo pass word"}, 1,
         nullptr},
        {"SERVER wrong\n", nullptr, {"authinfo", "authinfo user jdoe", "authinfo pass wrong"}, 0,
         "the user name or password was not accepted (481)"},
        {"SERVER pass word\n", "500 what\r\n", {"authinfo"}, 0, nullptr},
        {"other.example pass word\n", nullptr, {"authinfo"}, 0,
         "NNTP authorization password not found for jdoe"},
    };
    for (const Case &c : cases) {
        Script script = newsauth_server;
        // Placed in front, the bare entry shadows the other authinfo entries. After its 500 the
        // client is expected to send no user name or password.
        if (c.bare_reply)
            script.insert(script.begin(), {"authinfo", c.bare_reply});
        ScriptedPeer peer("200 ok\r\n", script);
        connect_to(peer);
        std::string text = c.newsauth;
        std::string name = "127.0.0.1:" + std::to_string(peer.port());
        // rfind with position 0 is a starts-with test. SERVER, six letters, gives way to the full
        // name with its port, as the lookup wants an exact match; the row for other.example keeps
        // its text and so finds no password.
        if (text.rfind("SERVER", 0) == 0)
            text.replace(0, 6, name);
        write(".newsauth", text);
        testing::internal::CaptureStderr();
        // Opening succeeds even where the login is refused; nntp_logged_in carries that outcome.
        ASSERT_EQ(nntp_open(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(nntp_logged_in, c.logged_in) << c.newsauth;
        nntp_close();
        std::vector<std::string> sent;
        for (const std::string &command : peer.commands())
            if (command.rfind("authinfo", 0) == 0)
                sent.push_back(command);
        EXPECT_EQ(sent, c.commands) << c.newsauth;
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
    }
}

// An address of this machine that is not loopback, or "".
std::string outside_address() {
    std::string found;
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (struct ifaddrs *a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        auto *v4 = reinterpret_cast<sockaddr_in *>(a->ifa_addr);
        if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        found = text;
    }
    // The address was copied into found as text, so nothing points into the list when it is freed.
    freeifaddrs(list);
    return found;
}

// Over an unencrypted connection to a host that is not loopback the
// password stays at home, unless the user allows it.
TEST_F(AuthTest, NoClearTextPasswordToOtherHosts) {
    std::string address = outside_address();
    if (address.empty())
        GTEST_SKIP() << "no address other than loopback";
    write(".netrc", "machine " + address + " login jdoe password word\n");
    for (bool allowed : {false, true}) {
        nntp_allow_clear_password = allowed;
        Script script = newsauth_server;
        script.insert(script.begin(), {"capabilities", "101 caps\r\nREADER\r\nAUTHINFO USER\r\n.\r\n"});
        // The 480 is what makes the client want to log in, and the AUTHINFO USER capability above
        // lets it try. The peer repeats the 480 after a login too, so the read below returns a
        // line in both passes.
        script.insert(script.begin(), {"group alt.test", "480 login\r\n"});
        ScriptedPeer peer("200 ok\r\n", script, address.c_str());
        connect_to(peer, address.c_str());
        testing::internal::CaptureStderr();
        ASSERT_EQ(nntp_open(), 0);
        send_command("group alt.test");
        char line[NNTP_LINE_LEN];
        EXPECT_EQ(read_reply_line(line, sizeof line), 0);
        std::string err = testing::internal::GetCapturedStderr();
        nntp_close();
        bool sent = false;
        // Looks for the password command alone; a user name sent ahead of it would not count.
        for (const std::string &command : peer.commands())
            sent = sent || command.rfind("authinfo pass", 0) == 0;
        EXPECT_EQ(sent, allowed);
        if (!allowed) {
            EXPECT_NE(err.find("Not sending the password to " + address +
                               " over an unencrypted connection"),
                      std::string::npos)
                << err;
        }
    }
}

}  // namespace

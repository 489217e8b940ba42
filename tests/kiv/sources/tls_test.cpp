// The NNTP client's settings against the real news server that
// test_nntp_tls.py starts (with TLS, a login and a test CA): STARTTLS,
// the extra-CA setting, and compression measured on the wire.  Skipped
// when run on its own, without that server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/startup.h"
#include "core/tables.h"
#include "sources/nntp.h"
#include "sources/transport.h"

namespace {

const char *env_or_null(const char *name) {
    const char *value = getenv(name);
    return value && *value ? value : nullptr;
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!env_or_null("KIV_TEST_TLS") || !env_or_null("KIV_TEST_PLAIN"))
            GTEST_SKIP() << "needs the server of test_nntp_tls.py";
        static bool tables = false;
        if (!tables) {
            init_tables();
            tables = true;
        }
        ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
        unsetenv("SSL_CERT_FILE");
        read_news_via_nntp = 1;
        batch_mode = 1;
        snprintf(home_dir, sizeof home_dir, "%s", getenv("KIV_TEST_HOME"));
        snprintf(user_name, sizeof user_name, "%s", "tester");
        nntp_ca_file[0] = '\0';
        nntp_use_starttls = false;
        nntp_compression = 0;
    }
    void TearDown() override { nntp_close(); }

    static void use_server(const std::string &name) { setenv("NNTPSERVER", name.c_str(), 1); }

    // The lines of a multi-line reply to command, without its status line.
    static std::vector<std::string> reply_lines(const char *command, int code) {
        std::vector<std::string> lines;
        char line[2048];
        send_command(command);
        EXPECT_EQ(read_reply_line(line, sizeof line), 0);
        EXPECT_EQ(atoi(line), code) << command << ": " << line;
        if (atoi(line) != code)
            return lines;
        while (read_reply_line(line, sizeof line) == 0 && strcmp(line, ".") != 0)
            lines.push_back(line);
        return lines;
    }
};

bool lists_group(const std::vector<std::string> &active, const char *group) {
    for (const std::string &line : active)
        if (line.rfind(std::string(group) + " ", 0) == 0)
            return true;
    return false;
}

// STARTTLS on the reader port, verified with the extra CA; then the login
// that the server asks for, and the group list.
TEST_F(TlsTest, StarttlsWithTheExtraCa) {
    use_server(getenv("KIV_TEST_PLAIN"));
    nntp_use_starttls = true;
    snprintf(nntp_ca_file, sizeof nntp_ca_file, "%s", getenv("KIV_TEST_CA"));
    ASSERT_EQ(nntp_open(), 0);
    EXPECT_TRUE(link_encrypted());
    EXPECT_FALSE(server_capabilities.starttls);   // listed only before TLS
    std::vector<std::string> active = reply_lines("list", 215);
    EXPECT_TRUE(lists_group(active, "misc.test"));
    EXPECT_EQ(nntp_logged_in, 1);
    nntp_close();

    // Without the CA the certificate is not accepted, and nothing goes on
    // in clear text.
    nntp_ca_file[0] = '\0';
    testing::internal::CaptureStderr();
    EXPECT_EQ(nntp_open(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("self-signed certificate in certificate chain"), std::string::npos) << err;
    EXPECT_FALSE(nntp_connected());
}

// The same overview with and without compression: the same lines, and
// several times fewer bytes on the wire when compressed.
TEST_F(TlsTest, CompressionShrinksTheOverview) {
    use_server(std::string("nntps://") + getenv("KIV_TEST_TLS"));
    snprintf(nntp_ca_file, sizeof nntp_ca_file, "%s", getenv("KIV_TEST_CA"));
    const char *group = getenv("KIV_TEST_GROUP");
    std::string select = std::string("group ") + group;
    std::vector<std::string> overview[2];
    unsigned long long bytes[2];
    for (int compress = 0; compress < 2; compress++) {
        nntp_compression = compress ? 2 : 0;
        ASSERT_EQ(nntp_open(), 0);
        EXPECT_EQ(link_compressed(), compress == 1);
        char line[512];
        send_command(select.c_str());
        ASSERT_EQ(read_reply_line(line, sizeof line), 0);
        ASSERT_EQ(atoi(line), 211) << line;
        unsigned long long before = link_bytes_in;
        overview[compress] = reply_lines("xover 1-100000", 224);
        bytes[compress] = link_bytes_in - before;
        nntp_close();
    }
    EXPECT_GE(overview[0].size(), 300u);
    EXPECT_EQ(overview[0], overview[1]);
    EXPECT_LT(bytes[1] * 3, bytes[0]) << bytes[1] << " compressed, " << bytes[0] << " plain";
    RecordProperty("plain_bytes", std::to_string(bytes[0]));
    RecordProperty("compressed_bytes", std::to_string(bytes[1]));
}

}  // namespace

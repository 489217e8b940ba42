// What goes with every submission: the identity of the From line, the
// newsreader's header line, the Message-ID and its Cancel-Lock, and the
// posted-articles history record.

#include "post/submit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern "C" {
#include <canlock.h>
}

#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "post/cancel_lock.h"
#include "post/history.h"
#include "post/prepared.h"

namespace {

namespace fs = std::filesystem;

// Checks the pieces that accompany a submission by setting globals, environment variables and
// small files and then comparing the resulting text. For the From line, find_user_identity
// supplies login and name, find_host_part the host, and build_from_line joins them under the
// domain settings. The Submit fixture gives each test its own private directory and clears the
// gateway, domain and FROMHOST settings, because these outlive a single test. Tests of code that
// rewrites a file also look at its mode and count the directory's entries, so that a forgotten
// temporary file shows up.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

class Submit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_tables(); }
    void SetUp() override {
        plain_output = 1;
        char name[] = "/tmp/kivsubmit.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        snprintf(private_dir, sizeof private_dir, "%s", name);
        unsetenv("FROMHOST");
        inews_gateway[0] = inews_domain[0] = '\0';
        selection_count = 0;
    }
    void TearDown() override {
        fs::remove_all(dir_);
        unsetenv("FROMHOST");
        unsetenv("KIVTEST_HOST");
        inews_gateway[0] = inews_domain[0] = '\0';
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(Submit, UserIdentity) {
    // The name is the gecos text up to the first comma, with & replaced by the login, its first
    // letter in upper case: "Joe & Sons,x" for joe gives "Joe Joe Sons". NAME and USER, when set,
    // take precedence over both.
    struct {
        const char *name_env, *user_env, *login, *gecos;
        const char *want_login, *want_name;
    } cases[] = {
        {nullptr, nullptr, "joe", "&,Room 5,,", "joe", "Joe"},
        {nullptr, nullptr, "joe", "Joe & Sons,x", "joe", "Joe Joe Sons"},
        {nullptr, nullptr, "Zed", "&", "Zed", "Zed"},
        {"Mr Name", "otheruser", "joe", "&,x", "otheruser", "Mr Name"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.gecos);
        // A null entry has to remove the variable, or the value from the tester's own environment
        // would decide the result.
        if (c.name_env) setenv("NAME", c.name_env, 1); else unsetenv("NAME");
        if (c.user_env) setenv("USER", c.user_env, 1); else unsetenv("USER");
        snprintf(user_name, sizeof user_name, "%s", c.login);
        snprintf(user_password.gecos, sizeof user_password.gecos, "%s", c.gecos);
        char login[PATH_LEN], full[PATH_LEN];
        find_user_identity(login, full);
        EXPECT_STREQ(login, c.want_login);
        EXPECT_STREQ(full, c.want_name);
    }
    std::string long_name(300, 'n');
    setenv("NAME", long_name.c_str(), 1);
    char login[PATH_LEN], full[PATH_LEN];
    find_user_identity(login, full);
    // A name of 300 characters is cut to 127, far below the PATH_LEN of the buffer.
    EXPECT_EQ(strlen(full), 127u);
    unsetenv("NAME");
    unsetenv("USER");
}

TEST_F(Submit, HostPartAndFromLine) {
    write_file(path("gateway"), "gw.example.org\nsecond line\n");
    write_file(path("empty"), "");
    setenv("KIVTEST_HOST", "env.example.org", 1);
    // The gateway setting takes three forms: $NAME reads an environment variable, a path reads the
    // first line of that file, and other text is the host itself. A missing or empty file yields a
    // marker text in place of a host.
    struct {
        std::string gateway;
        const char *host;
    } hosts[] = {
        {"$KIVTEST_HOST", "env.example.org"},
        {path("gateway"), "gw.example.org"},
        {path("missing"), "PROBLEM_WITH_INEWS_GATEWAY_FILE"},
        {path("empty"), "PROBLEM_WITH_INEWS_GATEWAY_FILE"},
        {"plain.example.org", "plain.example.org"},
    };
    for (auto &c : hosts) {
        SCOPED_TRACE(c.gateway);
        snprintf(inews_gateway, sizeof inews_gateway, "%s", c.gateway.c_str());
        char host[PATH_LEN];
        find_host_part(host);
        EXPECT_STREQ(host, c.host);
    }
    // The build's own setting finds a name on any machine.
    inews_gateway[0] = '\0';
    char host[PATH_LEN];
    find_host_part(host);
    // The name differs from machine to machine, so the test asks only that there is one and that
    // it is not the marker.
    EXPECT_NE(host[0], '\0');
    EXPECT_EQ(strstr(host, "PROBLEM"), nullptr);

    // A domain with a leading dot replaces what follows the dot in the host, so vm.local with
    // .example.net gives vm.example.net; one without it replaces the whole host. A host that
    // begins with % is joined to the login without an @. An empty name leaves out the parentheses.
    struct {
        std::string domain;
        const char *host, *name, *from;
    } froms[] = {
        {"", "vm.local", "Joe", "joe@vm.local (Joe)"},
        {"", "%gate", "Joe", "joe%gate (Joe)"},
        {"", "vm.local", "", "joe@vm.local"},
        {".example.net", "vm.local", "Joe", "joe@vm.example.net (Joe)"},
        {"other.org", "vm.local", "Joe", "joe@other.org (Joe)"},
        {"$KIVTEST_HOST", "vm", "Joe", "joe@env.example.org (Joe)"},
        {path("missing"), "vm", "Joe", "joe@PROBLEM_WITH_INEWS_DOMAIN_FILE (Joe)"},
    };
    for (auto &c : froms) {
        SCOPED_TRACE(c.domain + " " + c.host);
        snprintf(inews_domain, sizeof inews_domain, "%s", c.domain.c_str());
        char from[PATH_LEN];
        build_from_line("joe", c.host, c.name, from);
        EXPECT_STREQ(from, c.from);
    }
    // The user's own From host wins over the settings.
    setenv("FROMHOST", "mine.example.com", 1);
    char from[PATH_LEN];
    // Even a % host, which would otherwise be attached directly, gives way to FROMHOST.
    build_from_line("joe", "%gate", "Joe", from);
    EXPECT_STREQ(from, "joe@mine.example.com (Joe)");
}

TEST_F(Submit, MessageIdNeedsADomain) {
    char id[PATH_LEN];
    setenv("FROMHOST", "news.example.com", 1);
    make_message_id(id);
    std::string text = id;
    EXPECT_EQ(text.front(), '<');
    EXPECT_NE(text.find("@news.example.com>"), std::string::npos) << text;
    char other[PATH_LEN];
    // Two calls in direct succession usually fall within the same second, so the time in seconds
    // alone would not keep the IDs apart.
    make_message_id(other);
    EXPECT_STRNE(id, other);
    setenv("FROMHOST", "nodomain", 1);
    make_message_id(id);
    // A host without a dot is no usable domain; the result is then an empty string and not a
    // partial ID.
    EXPECT_STREQ(id, "");
}

TEST_F(Submit, OneNewsreaderLineAtTheEndOfTheHeader) {
    const std::string file = path("article");
    // The old line has a continuation, which must go with it, or it would become part of the
    // header before it. The lower-case x-mailer shows that names match in either case and that
    // this header is replaced too.
    write_file(file, "Subject: s\nX-Newsreader: old one\n  continued\nNewsgroups: misc.test\n"
                     "x-mailer: older\n\nX-Newsreader: in the body stays\n");
    chmod(file.c_str(), 0640);
    insert_newsreader_header(file.c_str());
    EXPECT_EQ(read_file(file), "Subject: s\nNewsgroups: misc.test\n"
                               "X-Newsreader: KIV [version " KIV_VERSION " PL" KIV_PATCHLEVEL "]\n"
                               "\nX-Newsreader: in the body stays\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The rewrite must hand the file's permission bits on, not leave those of a newly made file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    insert_newsreader_header(file.c_str());   // again: still one
    std::string twice = read_file(file);
    // When the first and the last match start at the same place, there is just one.
    EXPECT_EQ(twice.find("X-Newsreader: KIV"), twice.rfind("X-Newsreader: KIV ["));
    // Without a header end nothing changes.
    write_file(file, "Subject: s\nNewsgroups: misc.test\n");
    insert_newsreader_header(file.c_str());
    EXPECT_EQ(read_file(file), "Subject: s\nNewsgroups: misc.test\n");
    int files = 0;
    for (auto &entry : fs::directory_iterator(dir_)) {
        (void)entry;
        ++files;
    }
    // Only the article itself may remain after three calls, including the last one, which found no
    // blank line and changed nothing.
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
}

TEST_F(Submit, CancelLockAndKeyFromOnePrivateSecret) {
    snprintf(user_name, sizeof user_name, "%s", "joe");
    char lock[PATH_LEN], again[PATH_LEN], key[PATH_LEN];
    // The lock is made before the secret is examined, since the checks below expect this call to
    // have left one behind.
    ASSERT_TRUE(make_cancel_lock("<a@example.org>", lock, sizeof lock));
    EXPECT_EQ(strncmp(lock, "sha256:", 7), 0) << lock;
    char secret[PATH_LEN];
    cancel_secret_path(secret, sizeof secret);
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link and accept its target as the
    // regular file.
    ASSERT_EQ(lstat(secret, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(CANCEL_SECRET_SIZE));
    ASSERT_TRUE(make_cancel_lock("<a@example.org>", again, sizeof again));
    // The same ID and secret must give the same lock each time, because the key that opens it is
    // derived later from the secret.
    EXPECT_STREQ(lock, again);
    ASSERT_TRUE(make_cancel_key("<a@example.org>", key, sizeof key));
    // cl_verify wants the bare values, so both pointers skip the 7 characters of "sha256:". It
    // returns 0 when the key fits the lock.
    EXPECT_EQ(cl_verify(CL_SHA256, key + 7, lock + 7), 0);
    ASSERT_TRUE(make_cancel_key("<b@example.org>", again, sizeof again));
    EXPECT_NE(cl_verify(CL_SHA256, again + 7, lock + 7), 0);

    // A secret others can read, or a link in its place, is not used.
    chmod(secret, 0644);
    EXPECT_FALSE(make_cancel_lock("<a@example.org>", lock, sizeof lock));
    // The real secret has to go first, as symlink fails on a name that exists.
    unlink(secret);
    write_file(path("elsewhere"), "");
    ASSERT_EQ(symlink(path("elsewhere").c_str(), secret), 0);
    EXPECT_FALSE(make_cancel_lock("<a@example.org>", lock, sizeof lock));
    // The target was empty and must still be, which shows that no new secret was written through
    // the link.
    EXPECT_EQ(read_file(path("elsewhere")), "");
}

TEST_F(Submit, PostedHistoryNewestFirst) {
    snprintf(posted_file_path, sizeof posted_file_path, "%s", path("posted").c_str());
    add_posted_record("misc.test", POSTED_NEW, "First");
    // The mode is changed between the two calls, so the second one, which puts its record in front
    // of the first, must carry 0640 over.
    chmod(posted_file_path, 0640);
    add_posted_record("comp.lang.c,misc.test", POSTED_FOLLOWUP, "Re: First");
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char date[16];
    // Day, month and two-digit year: tm_mon counts from 0 and tm_year from 1900, so 3 May 2005 has
    // month 4 and year 105 and gives 03-05-05.
    snprintf(date, sizeof date, "%02d-%02d-%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100);
    EXPECT_EQ(read_file(posted_file_path), std::string(date) + "|f|comp.lang.c,misc.test|Re: First\n" +
                                               date + "|w|misc.test|First\n");
    struct stat st;
    ASSERT_EQ(stat(posted_file_path, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A history that cannot be read stays as it is.
    unlink(posted_file_path);
    // A directory under the file's name opens no readable history whatever rights the user has,
    // which a mode of 0 would not ensure for root.
    fs::create_directory(posted_file_path);
    add_posted_record("misc.test", POSTED_NEW, "Lost?");
    EXPECT_TRUE(fs::is_directory(posted_file_path));
    int files = 0;
    for (auto &entry : fs::directory_iterator(dir_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(Submit, HeaderValuesReadBack) {
    const std::string file = path("letter");
    // The letter mixes the two address forms, folded lines and a To line in the body, which lies
    // behind the blank line and must be ignored.
    write_file(file, "To: a@example.org (Full Name), \"Quoted\" <b@example.org>\n"
                     "Subject:  Two spaces\nCc: c@example.org,\n\td@example.org\n"
                     "Newsgroups: misc.test\n x@example.org\n\nTo: body@example.org\n");
    char out[PATH_LEN];
    find_header_value(HEADER_SUBJECT, file.c_str(), out);
    EXPECT_STREQ(out, "Two spaces");
    find_header_value(HEADER_NEWSGROUPS, file.c_str(), out);
    // Only the header's first line is returned here; its continuation is not.
    EXPECT_STREQ(out, "misc.test");
    find_header_value(HEADER_RECIPIENTS, file.c_str(), out);
    // To and Cc are joined, with the folded Cc line included. Comments in parentheses, quotation
    // marks and commas disappear, and single spaces separate what is left. The continuation under
    // Newsgroups must not slip in as a recipient.
    EXPECT_STREQ(out, "a@example.org Quoted <b@example.org> c@example.org d@example.org");
}

}  // namespace

// Paths and identity: every path below a temporary home, first-use
// creation, the environment variables, the identity texts and the switch
// to another spool alias.

#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/runmode.h"
#include "core/options.h"

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Builds a private home, library and spool layout below one scratch directory, so that results
// don't depend on the account or machine that runs the tests.
class Settings : public ::testing::Test {
protected:
    std::string root, home, lib;
    void SetUp() override {
        char name[] = "/tmp/kiv_settings_test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        home = root + "/home";
        lib = root + "/lib";
        mkdir(home.c_str(), 0755);
        mkdir(lib.c_str(), 0755);
        // A real directory that HOME points to while KIV_HOMEDIR names another. If HOME were used,
        // a .kiv would appear here, and the first test checks that none does.
        mkdir((root + "/otherhome").c_str(), 0755);
        setenv("KIV_HOMEDIR", home.c_str(), 1);
        setenv("HOME", (root + "/otherhome").c_str(), 1);   // must be ignored
        setenv("KIV_LIBDIR", lib.c_str(), 1);
        setenv("KIV_SPOOLDIR", (root + "/spool").c_str(), 1);
        setenv("KIV_NOVROOTDIR", (root + "/nov").c_str(), 1);
        // Any of these may be set in the shell that starts the tests and would override the
        // defaults expected below.
        for (const char *v : {"KIV_INDEXDIR", "KIV_ACTIVEFILE", "ORGANIZATION", "REPLYTO",
                              "DISTRIBUTION", "ADD_ADDRESS", "BUG_ADDRESS", "MAILER"})
            unsetenv(v);
        // Cleared so that a 1 seen later must come from the call under test.
        first_run = 0;
        copy_text_alias("news");
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void copy_text_alias(const char *alias) {
        // strncpy fills the rest with zero bytes, so going from "archive" back to "news" leaves
        // nothing of the longer name behind.
        strncpy(default_spooldir_alias, alias, PATH_LEN - 1);
    }
};

TEST_F(Settings, FirstStartCreatesThePrivateFilesAndSecondFindsThem) {
    init_settings();
    EXPECT_EQ(first_run, 1);
    std::string priv = home + "/.kiv";
    EXPECT_EQ(std::string(home_dir), home);
    EXPECT_EQ(std::string(private_dir), priv);
    for (const std::string &p : {priv, priv + "/.index", priv + "/.mailidx", priv + "/posted"})
        EXPECT_TRUE(exists(p)) << p;
    EXPECT_FALSE(exists(root + "/otherhome/.kiv"));

    // init_settings is expected to raise the flag only when it creates the private directory, so
    // it is cleared by hand before the second call.
    first_run = 0;
    init_settings();
    EXPECT_EQ(first_run, 0);
}

TEST_F(Settings, PathsFollowTheHomeAndTheEnvironment) {
    setenv("MAILER", "/opt/mailer", 1);
    init_settings();
    std::string priv = home + "/.kiv";
    // Each left side points to the setting itself, and the loop turns it into a string so that
    // texts are compared and not addresses. All right sides derive from home, lib, root or the
    // user name, apart from the fixed defaults.
    const std::pair<const char *, std::string> expected[] = {
        {news_lib_dir, lib},
        {spool_dir, root + "/spool"},
        {overview_root, root + "/nov"},
        {mailer, "/opt/mailer"},
        {options_file_path, priv + "/kivrc"},
        {kill_file_path, priv + "/kill"},
        {posted_file_path, priv + "/posted"},
        {newsrc_path, home + "/.newsrc"},
        {new_newsrc_path, home + "/.newnewsrc"},
        {local_newsgroups_path, priv + "/newsgroups"},
        {mail_index_dir, priv + "/.mailidx"},
        {index_dir, priv + "/.index"},
        {attributes_file_path, priv + "/attributes"},
        {article_file_path, home + "/.article"},
        {dead_article_path, home + "/dead.article"},
        {delgroups_path, home + "/.delgroups"},
        {mailbox_path, std::string("/var/spool/mail/") + user_name},
        {signature_path, home + "/.signature"},
        {motd_path, lib + "/motd"},
        {mailgroups_path, priv + "/mailgroups"},
        {newsgroups_path, lib + "/newsgroups"},
        {subscriptions_path, lib + "/subscriptions"},
        {lock_path, priv + "/kiv." + user_name + ".LCK"},
        {default_maildir, home + "/Mail"},
        {default_savedir, home + "/News"},
        {default_sigfile, home + "/.Sig"},
        {default_printer, "/usr/bin/lpr"},
        {quote_chars, ": "},
        {news_quote_format, "%F wrote:"},
        {mail_quote_format, "In article %M you wrote:"},
    };
    for (const auto &[value, path] : expected) {
        EXPECT_EQ(std::string(value), path);
    }
    EXPECT_EQ(mailer_command(), "/opt/mailer");   // the user's own, as written
    // Without the variable the built-in mailer comes back with its option -oi appended, while the
    // user's own command above had nothing added.
    unsetenv("MAILER");
    init_settings();
    EXPECT_EQ(mailer_command(), "/usr/sbin/sendmail -oi");
    EXPECT_EQ(main_spool, 1);
    EXPECT_EQ(check_new_groups, 1);
    EXPECT_EQ(kill_level, 1);
    EXPECT_TRUE(unlink_article);
    EXPECT_FALSE(tab_after_X_selection);
}

TEST_F(Settings, IndexDirectoryFromTheVariable) {
    setenv("KIV_INDEXDIR", root.c_str(), 1);
    init_settings();
    // The variable names the parent directory: .index is added to it, and the result is created if
    // needed.
    EXPECT_EQ(std::string(index_dir), root + "/.index");
    EXPECT_TRUE(exists(root + "/.index"));
    unsetenv("KIV_INDEXDIR");
}

TEST_F(Settings, ActiveFileAndItsFallback) {
    // These fixed places are taken before the library directory. On a machine that has one of them
    // the fallback can't be observed, so its check is left out.
    bool fixed_present = exists("/usr/lib/news/active") || exists("/usr/local/lib/news/active") ||
                         exists("/usr/public/lib/news/active");
    init_settings();
    if (!fixed_present) {
        EXPECT_EQ(std::string(active_file_path), lib + "/active");
    }

    // A name without a directory is taken relative to the library directory, as the expected path
    // below shows.
    setenv("KIV_ACTIVEFILE", "active.local", 1);
    write_file(lib + "/active.local", "misc.test 0000000002 0000000001 y\n");
    init_settings();
    EXPECT_EQ(std::string(active_file_path), lib + "/active.local");
    unsetenv("KIV_ACTIVEFILE");
}

TEST_F(Settings, IdentityTexts) {
    // The files below can't be written until this directory exists, since opening a stream for
    // output creates no directories. A second init_settings then reads them.
    init_settings();   // makes the private directory
    std::string priv = home + "/.kiv";
    write_file(priv + "/organization", "Private Org\nsecond line\n");
    write_file(lib + "/organization", "Library Org\n");
    write_file(priv + "/replyto", "me@example.com");   // no newline
    write_file(priv + "/add_address", "copy@example.com\n");
    setenv("DISTRIBUTION", "world", 1);
    init_settings();
    // The private file wins over the one in the library directory, and only its first line counts.
    // "second line" is dropped, and the replyto file shows that a missing newline does no harm.
    EXPECT_STREQ(default_organization, "Private Org");
    EXPECT_STREQ(reply_to, "me@example.com");
    EXPECT_STREQ(add_address, "copy@example.com");
    EXPECT_STREQ(distribution, "world");
    // Nothing sets BUG_ADDRESS at this point, so the built-in address is used, and the help line
    // is put together from the same address.
    EXPECT_STREQ(bug_address, builtin_bug_address);
    EXPECT_EQ(std::string(bug_report_help_line),
              std::string("R        Report bug/comment via mail to ") + builtin_bug_address + "\r\n");

    // The private files are still there, so the values below show that the environment goes before
    // them.
    setenv("ORGANIZATION", "Env Org", 1);
    setenv("REPLYTO", "env@example.com", 1);
    setenv("BUG_ADDRESS", "bugs@example.com", 1);
    init_settings();
    EXPECT_STREQ(default_organization, "Env Org");
    EXPECT_STREQ(reply_to, "env@example.com");
    EXPECT_STREQ(bug_address, "bugs@example.com");
    unsetenv("ORGANIZATION");
    unsetenv("BUG_ADDRESS");
    unsetenv("DISTRIBUTION");
    unsetenv("REPLYTO");

    unlink((priv + "/organization").c_str());
    // No init_settings comes between the unlink and this call, so lookup_identity must look at the
    // files anew and move on to the library directory once the private one has none.
    EXPECT_STREQ(lookup_identity("organization"), "Library Org");
    // Neither directory holds a file of this name, and the answer is then a null pointer, not an
    // empty string. Callers have to test for it.
    EXPECT_EQ(lookup_identity("fromhost"), nullptr);
    EXPECT_EQ(lookup_identity("server"), nullptr);
}

TEST_F(Settings, AnotherSpoolAliasKeepsTheMainFilesButNotTheNewsrc) {
    init_settings();
    std::string priv = home + "/.kiv";
    std::string custom = root + "/custom.newsrc";   // as given by -f
    // Set after init_settings, which would otherwise put its own path here. The same path must
    // come back when the main spool is chosen again.
    strcpy(newsrc_path, custom.c_str());
    copy_text_alias("archive");
    // The next 1 therefore reports the newly made archive directory, not the first start above.
    first_run = 0;
    set_spool_paths();
    EXPECT_EQ(first_run, 1);
    EXPECT_EQ(std::string(private_dir), priv + "/archive");
    EXPECT_TRUE(exists(priv + "/archive"));
    EXPECT_EQ(std::string(options_file_path), priv + "/kivrc");
    EXPECT_EQ(std::string(kill_file_path), priv + "/kill");
    EXPECT_EQ(std::string(posted_file_path), priv + "/posted");
    // The newsrc files move below the alias directory, while the options, kill and posted files
    // checked above stay in the main private one.
    EXPECT_EQ(std::string(newsrc_path), priv + "/archive/.newsrc");
    EXPECT_EQ(std::string(new_newsrc_path), priv + "/archive/.newnewsrc");
    EXPECT_EQ(main_spool, 0);
    EXPECT_EQ(reread_active_due, 0);

    copy_text_alias("news");
    set_spool_paths();
    // Leaving and returning must restore the custom path and not the standard .newsrc in the home
    // directory. The new newsrc, which was not changed by hand, returns to its standard place.
    EXPECT_EQ(std::string(newsrc_path), custom);
    EXPECT_EQ(std::string(new_newsrc_path), home + "/.newnewsrc");
    EXPECT_EQ(main_spool, 1);
    // Coming back to the main spool asks for the active file to be read again; the switch to
    // archive left this at 0.
    EXPECT_EQ(reread_active_due, 1);
}

TEST_F(Settings, CreateDefaultDirs) {
    init_settings();
    EXPECT_EQ(create_default_dirs(), 1);
    EXPECT_TRUE(exists(home + "/Mail"));
    EXPECT_TRUE(exists(home + "/News"));
    // Both directories exist by now, so nothing is created and the result is 0.
    EXPECT_EQ(create_default_dirs(), 0);

    // The tilde stands for the home from KIV_HOMEDIR, not for HOME, so the directory appears below
    // home.
    strcpy(default_savedir, "~/Saved");
    strcpy(default_maildir, "$KIV_NO_SUCH_VARIABLE/x");   // falls back to ~/Mail
    // ~/Mail already exists from the first call, so this 1 is due to ~/Saved alone.
    EXPECT_EQ(create_default_dirs(), 1);
    EXPECT_TRUE(exists(home + "/Saved"));
}

}  // namespace

// The reply bounds come from the options file, the environment over it; a
// bound that is no positive number keeps the default.
TEST_F(Settings, ReplyBoundsFromTheOptionsFileAndTheEnvironment) {
    // In the second case the file gives 5000 and 2000000. In the third, 0 and -3 are refused and
    // both defaults stay. In the fourth the variable's 70 beats the file's 5000, and in the last
    // "junk" is no number, so 5000 stands. The default 512 * 1024 * 1024 is 536870912, which fits
    // a 32-bit int.
    struct {
        const char *file;
        const char *env_articles;
        int articles;
        int bytes;
    } cases[] = {
        {"", nullptr, 1000000, 512 * 1024 * 1024},
        {"max_reply_articles=5000\nmax_reply_bytes=2000000\n", nullptr, 5000, 2000000},
        {"max_reply_articles=0\nmax_reply_bytes=-3\n", nullptr, 1000000, 512 * 1024 * 1024},
        {"max_reply_articles=5000\n", "70", 70, 512 * 1024 * 1024},
        {"max_reply_articles=5000\n", "junk", 5000, 512 * 1024 * 1024},
    };
    // The options file has to be in place before the first init_settings call, which would
    // otherwise be the one to create this directory.
    mkdir((home + "/.kiv").c_str(), 0700);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Opening with "w" empties the file, so no line of the previous case carries over.
        FILE *fp = fopen((home + "/.kiv/kivrc").c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(c.file, fp);
        fclose(fp);
        if (c.env_articles)
            setenv("KIV_MAX_REPLY_ARTICLES", c.env_articles, 1);
        else
            unsetenv("KIV_MAX_REPLY_ARTICLES");
        unsetenv("KIV_MAX_REPLY_BYTES");
        // Has to put the defaults back before it reads: the third case expects them right after
        // the second has set other values.
        init_settings();
        EXPECT_EQ(max_reply_articles, c.articles);
        EXPECT_EQ(max_reply_bytes, c.bytes);
    }
    unsetenv("KIV_MAX_REPLY_ARTICLES");
}

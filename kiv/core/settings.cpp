// Paths and identity.  At start-up init_settings finds out who the user is
// and under which ids we run, where the news system keeps its files (from
// the KIV_* variables or the usual places) and where the user's own files
// go, gives every option its default, creates the private directory and a
// few files on first use, reads the options file and looks up the identity
// texts used for posting and mail.  Directories or files that cannot be
// made are skipped here; whoever uses the path later reports the failure.

#include "core/settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/process.h"
#include "core/runmode.h"
#include "core/util.h"
#include "core/options.h"

/* Identity */
uid_t real_uid;
gid_t real_gid;
uid_t effective_uid;
gid_t effective_gid;
mode_t saved_umask;
int same_ids = 1;
user_entry user_password;
char user_name[PATH_LEN];
char home_dir[PATH_LEN];

/* News system locations */
constexpr int DEFAULT_MAX_REPLY_ARTICLES = 1000000;
constexpr int DEFAULT_MAX_REPLY_BYTES = 512 * 1024 * 1024;
int max_reply_articles = DEFAULT_MAX_REPLY_ARTICLES;
int max_reply_bytes = DEFAULT_MAX_REPLY_BYTES;
char news_lib_dir[PATH_LEN];
char overview_root[PATH_LEN];
char spool_dir[PATH_LEN];
char mailer[PATH_LEN];
char active_file_path[PATH_LEN];
char motd_path[PATH_LEN];
char newsgroups_path[PATH_LEN];
char subscriptions_path[PATH_LEN];

/* News server connection */
int nntp_read_timeout_secs = 60;
bool nntp_use_tls = false;
bool nntp_use_starttls = false;
char nntp_ca_file[PATH_LEN];
bool nntp_login_at_connect = false;
bool nntp_allow_clear_password = false;
int nntp_compression = 1;

/* The user's files */
char private_dir[PATH_LEN];
char options_file_path[PATH_LEN];
char kill_file_path[PATH_LEN];
char posted_file_path[PATH_LEN];
char newsrc_path[PATH_LEN];
char new_newsrc_path[PATH_LEN];
char local_newsgroups_path[PATH_LEN];
char mail_index_dir[PATH_LEN];
char index_dir[PATH_LEN];
char attributes_file_path[PATH_LEN];
char article_file_path[PATH_LEN];
char dead_article_path[PATH_LEN];
char delgroups_path[PATH_LEN];
char mailbox_path[PATH_LEN];
char signature_path[PATH_LEN];
char mailgroups_path[PATH_LEN];
char lock_path[PATH_LEN];

/* Identity texts */
char default_organization[PATH_LEN];
char reply_to[PATH_LEN];
char distribution[PATH_LEN];
char add_address[PATH_LEN];
char bug_address[PATH_LEN];
const char *builtin_bug_address = "kiv-bugs@localhost";
char bug_report_help_line[PATH_LEN];

/* Spool state */
int main_spool;
int reread_active_due;
int local_newsgroups_written;

void (*write_attributes_hook)() = nullptr;

namespace {

// The newsrc of the main spool, kept while another spool alias is in use so
// that switching back finds it again (it may have come from -f).
char main_newsrc_path[PATH_LEN];
char main_new_newsrc_path[PATH_LEN];
bool alias_in_use = false;

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Creates dir with mode when missing; true when it had to be created.
bool make_dir(const char *dir, mode_t mode) {
    if (dir[0] == '\0' || exists(dir)) return false;
    return mkdir(dir, mode) == 0;
}

void private_dir_on_first_use(const char *dir) {
    if (!exists(dir)) {
        first_run = 1;
        mkdir(dir, 0755);
    }
}

const char *env_or(const char *name, const char *fallback) {
    const char *value = getenv(name);
    return value && *value ? value : fallback;
}

void copy_password_entry(const struct passwd *pw) {
    user_password.found = 1;
    copy_text(user_password.name, pw->pw_name ? pw->pw_name : "", PATH_LEN);
    copy_text(user_password.gecos, pw->pw_gecos ? pw->pw_gecos : "", PATH_LEN);
    copy_text(user_password.dir, pw->pw_dir ? pw->pw_dir : "", PATH_LEN);
    user_password.uid = pw->pw_uid;
    user_password.gid = pw->pw_gid;
}

// The login name and home directory of the user running us.
void find_user() {
    memset(&user_password, 0, sizeof user_password);
    const char *login = getlogin();
    const struct passwd *pw = nullptr;
    if (login && *login) pw = getpwnam(login);
    // A session login name unknown to the database falls back to the real uid.
    if (pw == nullptr) pw = getpwuid(real_uid);
    if (pw) {
        copy_password_entry(pw);
        copy_text(user_name, user_password.name, sizeof user_name);
    } else if (login && *login) {
        copy_text(user_name, login, sizeof user_name);
    } else {
        snprintf(user_name, sizeof user_name, "%u", (unsigned)real_uid);
    }

    const char *home = getenv("KIV_HOMEDIR");
    if (home == nullptr || *home == '\0') home = getenv("HOME");
    if (home == nullptr || *home == '\0') home = user_password.dir[0] ? user_password.dir : "/tmp";
    copy_text(home_dir, home, sizeof home_dir);
}

// The identity text from the variable, else the first line of a file of
// the private directory, else empty.
void identity_text(char *dest, const char *variable, const char *file) {
    const char *value = getenv(variable);
    if (value) {
        copy_text(dest, value, PATH_LEN);
        return;
    }
    dest[0] = '\0';
    if (file == nullptr) return;
    char path[PATH_LEN];
    join_path(path, sizeof path, private_dir, file);
    read_first_line(path, dest, PATH_LEN);
}

void find_active_file() {
    if (exists(active_file_path)) return;
    static const char *const fallbacks[] = {"/usr/lib/news/active", "/usr/local/lib/news/active",
                                            "/usr/public/lib/news/active"};
    for (const char *path : fallbacks) {
        if (exists(path)) {
            copy_text(active_file_path, path, sizeof active_file_path);
            return;
        }
    }
    join_path(active_file_path, sizeof active_file_path, news_lib_dir, "active");
}

// A positive number from the environment, else fallback.
long env_positive(const char *name, long fallback) {
    const char *text = getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char *end;
    errno = 0;
    long value = strtol(text, &end, 10);
    return *end == '\0' && errno == 0 && value > 0 ? value : fallback;
}

// The reply bounds as the options file left them (a bound below 1 is
// no bound: the default holds), the environment over them.
void apply_reply_bounds() {
    if (max_reply_articles < 1)
        max_reply_articles = DEFAULT_MAX_REPLY_ARTICLES;
    if (max_reply_bytes < 1)
        max_reply_bytes = DEFAULT_MAX_REPLY_BYTES;
    max_reply_articles = static_cast<int>(
        std::min<long>(env_positive("KIV_MAX_REPLY_ARTICLES", max_reply_articles), INT_MAX));
    max_reply_bytes = static_cast<int>(
        std::min<long>(env_positive("KIV_MAX_REPLY_BYTES", max_reply_bytes), INT_MAX));
}

// The shared index directory when we run with another user's rights.
void shared_index_dir() {
    const char *root = getenv("KIV_INDEXDIR");
    join_path(index_dir, sizeof index_dir, root ? root : spool_dir, ".index");
    if (!exists(index_dir)) {
        use_effective_ids();
        mkdir(index_dir, 0777);
        use_real_ids();
    }
}

}  // namespace

void init_settings() {
    /* 1. Ids and the file-creation mask */
    process_id = getpid();
    real_uid = getuid();
    real_gid = getgid();
    effective_uid = geteuid();
    effective_gid = getegid();
    saved_umask = umask(0);
    umask(saved_umask);

    /* 2. The user */
    find_user();

    /* 3. Run with the user's rights unless told to switch */
    same_ids = real_uid == effective_uid;
    if (!same_ids) use_real_ids();

    /* 4. Option defaults */
    set_option_defaults(home_dir);
    check_new_groups = 1;
    batch_mode = catchup_mode = update_in_background = 0;
    save_news = report_unread_status = start_if_unread = post_and_exit = 0;
    mail_news_to[0] = '\0';
    newsrc_groups_only = 0;
    newsrc_path[0] = '\0';
    new_newsrc_path[0] = '\0';
    index_dir[0] = '\0';
    default_organization[0] = '\0';

    /* 5. The news system */
    copy_text(news_lib_dir, env_or("KIV_LIBDIR", "/usr/lib/news"), sizeof news_lib_dir);
    copy_text(overview_root, env_or("KIV_NOVROOTDIR", "/var/spool/news"), sizeof overview_root);
    copy_text(spool_dir, env_or("KIV_SPOOLDIR", "/var/spool/news"), sizeof spool_dir);
    copy_text(mailer, env_or("MAILER", "/usr/sbin/sendmail"), sizeof mailer);
    copy_text(bug_address, builtin_bug_address, sizeof bug_address);
    apply_reply_bounds();

    /* 6. Spool-dependent paths */
    set_spool_paths();

    /* 7. The other paths */
    join_path(active_file_path, sizeof active_file_path, news_lib_dir,
              env_or("KIV_ACTIVEFILE", "active"));
    join_path(attributes_file_path, sizeof attributes_file_path, private_dir, "attributes");
    join_path(article_file_path, sizeof article_file_path, home_dir, ".article");
    join_path(dead_article_path, sizeof dead_article_path, home_dir, "dead.article");
    join_path(delgroups_path, sizeof delgroups_path, home_dir, ".delgroups");
    join_path(mailbox_path, sizeof mailbox_path, "/var/spool/mail", user_name);
    // (default_maildir, default_savedir and default_sigfile got theirs in step 4)
    join_path(signature_path, sizeof signature_path, home_dir, ".signature");
    join_path(motd_path, sizeof motd_path, news_lib_dir, "motd");
    join_path(mailgroups_path, sizeof mailgroups_path, private_dir, "mailgroups");
    join_path(newsgroups_path, sizeof newsgroups_path, news_lib_dir, "newsgroups");
    join_path(subscriptions_path, sizeof subscriptions_path, news_lib_dir, "subscriptions");
    // The batch lock lives in the private directory: a lock in the shared
    // /tmp could be planted by another user to block this one's runs.
    if (snprintf(lock_path, sizeof lock_path, "%s/kiv.%s.LCK", private_dir, user_name) >=
        (int)sizeof lock_path)
        lock_path[0] = '\0';   // no lock file rather than someone else's name

    /* 8. The private directory */
    private_dir_on_first_use(private_dir);

    /* 9. The index directory */
    if (real_uid != effective_uid)
        shared_index_dir();
    else
        make_dir(index_dir, 0777);

    /* 10, 11. First-use files */
    if (!exists(posted_file_path)) {
        FILE *fp = fopen(posted_file_path, "a");
        if (fp) fclose(fp);
    }
    if (!exists(attributes_file_path) && write_attributes_hook) write_attributes_hook();

    /* 12. The user's settings */
    read_config_file();

    /* 13. Where the active file really is */
    find_active_file();

    /* 14. Identity texts */
    lookup_identity("organization");
    identity_text(reply_to, "REPLYTO", "replyto");
    identity_text(distribution, "DISTRIBUTION", nullptr);
    identity_text(add_address, "ADD_ADDRESS", "add_address");
    identity_text(bug_address, "BUG_ADDRESS", "bug_address");
    if (bug_address[0] == '\0' && getenv("BUG_ADDRESS") == nullptr)
        copy_text(bug_address, builtin_bug_address, sizeof bug_address);
    apply_reply_bounds();

    /* 15. The pager's help line naming the bug address */
    if (snprintf(bug_report_help_line, sizeof bug_report_help_line,
                 "R        Report bug/comment via mail to %s\r\n", bug_address) >=
        (int)sizeof bug_report_help_line)
        copy_text(bug_report_help_line + sizeof bug_report_help_line - 3, "\r\n", 3);
}

void set_spool_paths() {
    join_path(private_dir, sizeof private_dir, home_dir, ".kiv");
    private_dir_on_first_use(private_dir);

    if (strcmp(default_spooldir_alias, "news") == 0) {
        join_path(options_file_path, sizeof options_file_path, private_dir, "kivrc");
        join_path(kill_file_path, sizeof kill_file_path, private_dir, "kill");
        join_path(posted_file_path, sizeof posted_file_path, private_dir, "posted");
        if (alias_in_use) {
            copy_text(newsrc_path, main_newsrc_path, sizeof newsrc_path);
            copy_text(new_newsrc_path, main_new_newsrc_path, sizeof new_newsrc_path);
            alias_in_use = false;
        }
        if (newsrc_path[0] == '\0') {
            join_path(newsrc_path, sizeof newsrc_path, home_dir, ".newsrc");
            join_path(new_newsrc_path, sizeof new_newsrc_path, home_dir, ".newnewsrc");
        }
        main_spool = 1;
        reread_active_due = 1;
    } else {
        if (!alias_in_use) {
            copy_text(main_newsrc_path, newsrc_path, sizeof main_newsrc_path);
            copy_text(main_new_newsrc_path, new_newsrc_path, sizeof main_new_newsrc_path);
            alias_in_use = true;
        }
        char dir[PATH_LEN];
        join_path(dir, sizeof dir, private_dir, default_spooldir_alias);
        copy_text(private_dir, dir, sizeof private_dir);
        private_dir_on_first_use(private_dir);
        join_path(newsrc_path, sizeof newsrc_path, private_dir, ".newsrc");
        join_path(new_newsrc_path, sizeof new_newsrc_path, private_dir, ".newnewsrc");
        main_spool = 0;
        reread_active_due = 0;
        if (stop_alarm_hook) stop_alarm_hook();
    }

    local_newsgroups_written = 0;
    join_path(local_newsgroups_path, sizeof local_newsgroups_path, private_dir, "newsgroups");
    join_path(mail_index_dir, sizeof mail_index_dir, private_dir, ".mailidx");
    make_dir(mail_index_dir, 0777);
    if (index_dir[0] == '\0') {
        const char *root = getenv("KIV_INDEXDIR");
        join_path(index_dir, sizeof index_dir, root ? root : private_dir, ".index");
    }
    make_dir(index_dir, 0777);
}

int create_default_dirs() {
    int created = 0;
    struct {
        const char *setting;
        const char *fallback;
    } dirs[] = {{default_maildir, "Mail"}, {default_savedir, "News"}};
    for (const auto &d : dirs) {
        char path[PATH_LEN];
        if (expand_path(d.setting, path, sizeof path, home_dir, nullptr, nullptr) == 0)
            join_path(path, sizeof path, home_dir, d.fallback);
        if (make_dir(path, 0755)) created = 1;
    }
    return created;
}

const char *lookup_identity(const char *kind) {
    if (strcmp(kind, "organization") != 0) return nullptr;
    const char *value = getenv("ORGANIZATION");
    if (value) {
        copy_text(default_organization, value, sizeof default_organization);
        return default_organization;
    }
    char private_file[PATH_LEN], lib_file[PATH_LEN];
    join_path(private_file, sizeof private_file, private_dir, "organization");
    join_path(lib_file, sizeof lib_file, news_lib_dir, "organization");
    const char *const files[] = {private_file,
                                 lib_file,
                                 "/usr/lib/news/organization",
                                 "/usr/local/lib/news/organization",
                                 "/usr/public/lib/news/organization",
                                 "/etc/organization"};
    default_organization[0] = '\0';
    for (const char *file : files)
        if (read_first_line(file, default_organization, sizeof default_organization)) break;
    return default_organization;
}

std::string mailer_command() {
    static const char system_mailer[] = "/usr/sbin/sendmail";
    if (strcmp(mailer, system_mailer) == 0)
        return std::string(system_mailer) + " -oi";
    return mailer;
}

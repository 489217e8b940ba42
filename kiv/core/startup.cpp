// Start-up of the newsreader.
//
// The command line is the invocation's arguments with the words of KIVRC
// put in front, so that options typed on the command line come later and
// win.  Options set run-mode flags and a few paths; the batch modes are
// decided here and carried out by main.  The lock file keeps two batch
// updates (or a batch update and a background updater) of one user from
// running at once.

#include "core/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/display.h"
#include "core/settings.h"
#include "core/process.h"
#include "core/tables.h"
#include "core/options.h"
#include "core/util.h"
#include "core/wildmat.h"

#ifndef KIV_VERSION
// Both version macros are only defaults: a definition given by the build, such as a -D compiler
// option, takes their place.
#define KIV_VERSION "1.3"
#endif
#ifndef KIV_PATCHLEVEL
#define KIV_PATCHLEVEL "1"
#endif

namespace {

// Copies an option value into a fixed buffer, cutting what does not fit.
void copy_value(char *dest, const char *value) {
    // The limit is PATH_LEN, not the destination's real size, so a buffer passed here must hold at
    // least PATH_LEN bytes. The copy ends with a null byte even when it is cut.
    snprintf(dest, PATH_LEN, "%s", value);
}

}  // namespace

// Reads program_name, so that must be set first; show_usage and show_intro_page print the line
// built here.
void build_version_line() {
    int len = snprintf(version_line, sizeof version_line, "%s %s PL%s %s", program_name,
                       KIV_VERSION, KIV_PATCHLEVEL, "[UNIX]");
    (void)len;  // a very long program name is cut
}

void set_mode_from_program_name() {
    // Only the first letters count: a name starting with "r" or with "cd" selects reading over
    // NNTP, the same flag that -r sets.
    if (program_name[0] == 'r' || (program_name[0] == 'c' && program_name[1] == 'd'))
        read_news_via_nntp = 1;
}

// Builds a new argument vector: the program name, the variable's words, then the real arguments.
// With the variable set to "-q  -r" and the command "kiv -n comp.*", the result is "kiv -q -r -n
// comp.*" and *argc goes from 3 to 5. When the variable is unset, empty or all blanks, argc and
// argv stay as they were.
void merge_env_arguments(int *argc, char ***argv, const char *variable) {
    const char *value = getenv(variable);
    if (value == nullptr || *value == '\0')
        return;
    std::vector<std::string> words;
    std::string word;
    for (const char *p = value;; ++p) {
        // Only a space or the end of the text closes a word; tabs and quotes are ordinary
        // characters, so a value cannot contain a space. The empty check keeps a run of spaces
        // from producing empty arguments.
        if (*p == ' ' || *p == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else {
            word += *p;
        }
    }
    if (words.empty())
        return;
    int count = *argc + static_cast<int>(words.size());
    // One slot more than count, for the closing null pointer that an argument vector must have.
    // The array and the copied words are not freed, because parse_options keeps the vector in
    // saved_argv for the rest of the run.
    char **merged = static_cast<char **>(must_alloc(sizeof(char *) * (count + 1)));
    int n = 0;
    merged[n++] = (*argv)[0];
    for (const std::string &w : words)
        merged[n++] = must_strdup(w.c_str());
    for (int i = 1; i < *argc; ++i)
        merged[n++] = (*argv)[i];
    merged[n] = nullptr;
    *argc = count;
    *argv = merged;
}

// The defaults shown are the present contents of the path variables, so a -f, -I, -m or -s that
// came before -h shows up as the default. The -r line is left out when NNTP reading is already on.
void show_usage(const char *program) {
    // Each line is an error-stream message while output is plain.
    const auto line = [](const std::string &text) {
        fprintf(stderr, "%s\n", text.c_str());
    };
    char buf[PATH_LEN * 2];
    snprintf(buf, sizeof buf, "%s A Usenet reader.\n", version_line);
    line(buf);
    snprintf(buf, sizeof buf, "Usage: %s [options] [newsgroups]", program);
    line(buf);
    line("  -c       mark all news as read in subscribed newsgroups (batch mode)");
    snprintf(buf, sizeof buf, "  -f file  subscribed to newsgroups file [default=%s]", newsrc_path);
    line(buf);
    line("  -h       help");
    snprintf(buf, sizeof buf, "  -H       help information about %s", program);
    line(buf);
    snprintf(buf, sizeof buf, "  -I dir   news index file directory [default=%s]", index_dir);
    line(buf);
    snprintf(buf, sizeof buf, "  -m dir   mailbox directory [default=%s]", default_maildir);
    line(buf);
    line("  -M user  mail new news to specified user (batch mode)");
    line("  -n       only read subscribed .newsrc groups from NNTP server");
    snprintf(buf, sizeof buf, "  -p file  print program with options [default=%s]", "/usr/bin/lpr");
    line(buf);
    line("  -P       purge any expired articles from index files");
    line("  -q       quick start by not checking for new newsgroups");
    if (!read_news_via_nntp)
        line("  -r       read news remotely from default NNTP server");
    line("  -R       read news saved by -S option");
    snprintf(buf, sizeof buf, "  -s dir   save news directory [default=%s]", default_savedir);
    line(buf);
    line("  -S       save new news for later reading (batch mode)");
    line("  -u       update index files (batch mode)");
    line("  -U       update index files in the background while reading news");
    line("  -v       verbose output for batch mode options");
    line("  -w       post an article and exit");
    line("  -z       start if any unread news");
    line("  -Z       return status indicating if any unread news (batch mode)");
    snprintf(buf, sizeof buf, "\nMail bug reports/comments to %s", bug_address);
    line(buf);
}

void parse_options(int argc, char **argv) {
    // The merge has to come before the vector is saved: getopt's optind and the later group
    // patterns both refer to the merged vector, not to the one passed in.
    merge_env_arguments(&argc, &argv, "KIVRC");
    saved_argc = argc;
    saved_argv = argv;
    opterr = 0;  // an unknown option gets the usage text alone
    int c;
    // A colon marks an option that takes a value. Options are acted on in order, so a later one
    // overwrites an earlier one's path, and one that exits, such as -h or -V, leaves the rest
    // unread.
    while ((c = getopt(argc, argv, "cD:f:hHI:m:M:np:PqrRs:SuUvVwzZ")) != -1) {
        switch (c) {
        case 'c':
            catchup_mode = 1;
            batch_mode = 1;
            break;
        case 'D':
            fprintf(stderr, "Option not enabled. Recompile with %s.\n", "-DDEBUG");
            exit(1);
        case 'f':
            copy_value(newsrc_path, optarg);
            break;
        case 'H':
            show_intro_page();
            exit(1);
        case 'I':
            copy_value(index_dir, optarg);
            // The result is not looked at, so a directory that already exists is no error.
            mkdir(index_dir, 0777);
            break;
        case 'm':
            copy_value(default_maildir, optarg);
            break;
        case 'M':
            copy_value(mail_news_to, optarg);
            batch_mode = 1;
            break;
        case 'n':
            newsrc_groups_only = 1;
            break;
        case 'p':
            copy_value(cmdline_printer, optarg);
            break;
        case 'P':
            purge_index = 1;
            break;
        case 'q':
            check_new_groups = 0;
            break;
        case 'r':
            read_news_via_nntp = 1;
            break;
        case 'R':
            fprintf(stderr, "%s: Option -R not yet implemented.\n", program_name);
            exit(1);
        case 's':
            copy_value(default_savedir, optarg);
            break;
        case 'S':
            save_news = 1;
            batch_mode = 1;
            break;
        case 'u':
            batch_mode = 1;
            show_description = 0;
            break;
        case 'U':
            // Batch mode is on only until batch_update has forked: there the parent clears it
            // again and goes on as an interactive reader, while the child does the update.
            update_in_background = 1;
            batch_mode = 1;
            break;
        case 'v':
            verbose = 1;
            break;
        case 'V':
            fprintf(stderr, "Version: %s PL%s  %s %s\n", KIV_VERSION, KIV_PATCHLEVEL, __DATE__,
                    __TIME__);
            exit(1);
        case 'w':
            post_and_exit = 1;
            break;
        case 'z':
            start_if_unread = 1;
            batch_mode = 1;
            break;
        case 'Z':
            report_unread_status = 1;
            batch_mode = 1;
            break;
        case 'h':
        default:
            show_usage(program_name);
            exit(1);
        }
    }
    // The words from here to saved_argc are newsgroup patterns, which select_command_line_groups
    // reads.
    group_args_start = optind;
}

// All flags start false, so a page shown before main fills them in names no optional command.
intro_offers intro_offered = {};

void show_intro_page() {
    static const char *const opening[] = {
        "\n\nWelcome to kiv, a full screen threaded Netnews reader. It can read news locally\n",
        "(ie. <spool>/news) or remotely (-r option) from a NNTP  (Network News Transport\n",
        "Protocol) server. kiv -h lists the available command line options.\n\n",
        "Kiv has five  newsreading levels,  the newsgroup  selection page,  the spooldir\n",
        "selection page,  the group index page,  the thread listing page and the article\n",
        "viewer. Help is available at each level by pressing the 'h' command.\n\n",
        "Move up/down by using the terminal arrow keys or 'j' and 'k'.  Use PgUp/PgDn or\n",
        "Ctrl-U and Ctrl-D to page up/down. Enter a newsgroup by pressing RETURN/TAB.\n\n",
    };
    // The full paragraph when every command it names is there; otherwise
    // one sentence for each command that is.
    static const char *const commands[] = {
        "Articles, threads, tagged articles or articles matching a pattern can be mailed\n",
        "('m' command), printed ('o' command), saved ('s' command), piped ('|' command).\n",
        "Use the 'w' command  to post  a news  article,  the 'f'/'F' commands to  post a\n",
        "follow-up  to  an existing  news article and the 'r'/'R' commands to  reply via\n",
        "mail to an existing news articles author.  The 'M' command allows the operation\n",
        "of kiv to be configured via a menu.\n\n",
    };
    const intro_offers &has = intro_offered;
    // With plain output no terminal call is made, neither here nor for the closing prompt, so the
    // page also works while the screen is not in use, as when -H is met during option parsing.
    if (plain_output) {
        printf("%s\n", version_line);
    } else {
        terminal_link.clear_screen();
        terminal_link.center_line(0, true, version_line);
    }
    for (const char *line : opening)
        fputs(line, stdout);
    if (has.output && has.posting && has.mail_reply && has.options_menu) {
        for (const char *line : commands)
            fputs(line, stdout);
    } else {
        // Remembers whether a sentence was printed, so that the blank line closing the paragraph
        // is left out when there was none.
        bool any = false;
        if (has.output) {
            fputs(commands[0], stdout);
            fputs(commands[1], stdout);
            any = true;
        }
        if (has.posting) {
            fputs("Use the 'w' command to post a news article and the 'f'/'F' commands to post\n"
                  "a follow-up to an existing news article.\n", stdout);
            any = true;
        }
        if (has.mail_reply) {
            fputs("Use the 'r'/'R' commands to reply via mail to an existing news article's\n"
                  "author.\n", stdout);
            any = true;
        }
        if (has.options_menu) {
            fputs("The 'M' command allows the operation of kiv to be configured via a menu.\n",
                  stdout);
            any = true;
        }
        if (any)
            fputs("\n", stdout);
    }
    fputs("For more information read the manual page and the README file.\n", stdout);
    if (has.bug_report)
        fputs("Please send bug reports/comments to the programs author with the 'R' command.\n",
              stdout);
    fflush(stdout);
    if (!plain_output)
        terminal_link.continue_prompt();
}

// Replaces the selection with the groups that match the command-line patterns, in pattern order
// and then table order. Returns 0 and leaves the selection alone when no pattern was given, and 1
// otherwise, even if nothing matched and the selection is now empty.
int select_command_line_groups() {
    if (group_args_start >= saved_argc)
        return 0;
    selection_count = 0;
    char message[PATH_LEN];
    for (int a = group_args_start; a < saved_argc; ++a) {
        const char *pattern = saved_argv[a];
        snprintf(message, sizeof message, "Matching %s groups...", pattern);
        info_message(message);
        if (plain_output)
            fputc('\n', stdout);
        for (int g = 0; g < group_count; ++g) {
            if (!wildmat(group_table[g].name, pattern))
                continue;
            // A group matched by two patterns, say "comp.*" and "*.unix", must appear once only,
            // so the list built so far is searched before adding.
            bool listed = false;
            for (int i = 0; i < selection_count && !listed; ++i)
                listed = selection_list[i] == g;
            if (listed)
                continue;
            if (selection_count >= group_capacity)
                grow_group_table();
            selection_list[selection_count++] = g;
            // Naming a group on the command line lists it even if it was marked unlisted; its
            // unread count is then taken afresh from the newsrc.
            group_table[g].subscription_flags &= ~SUB_UNLISTED;
            group_table[g].unread_count = start_up_link.count_unread_in_newsrc(group_table[g].name, g);
        }
    }
    return 1;
}

namespace {

// Set once this process created the lock file, so that only its owner
// removes it.
int lock_owned;
// The lock file, open for as long as this process holds it.  The open file
// carries an flock, which the system drops when the process ends however it
// ends: a lock file whose flock anyone can take belongs to a process that
// is gone.
int lock_fd = -1;

// Shows the holder named in a lock file's first line and ends the run.
[[noreturn]] void refuse_lock(int fd) {
    char line[64] = "";
    // Reads at most 63 bytes, which leaves room for the null byte. A failed or empty read gives an
    // empty line, and the message then shows pid 0 and no date.
    ssize_t n = pread(fd, line, sizeof line - 1, 0);
    close(fd);
    line[n > 0 ? n : 0] = '\0';
    char *nl = strchr(line, '\n');
    if (nl != nullptr)
        nl[1] = '\0';
    // create_lock writes the pid in six columns and two blanks, so the date starts at offset 8.
    // For pid 1234 the line is "  1234  " followed by the date, and atoi skips the leading blanks.
    const char *when = strlen(line) > 8 ? line + 8 : "";
    // The file is only ever written by us, but anything may be in it.
    std::string shown = filter_control_chars(std::string_view(when, strcspn(when, "\n")));
    fprintf(stderr, "\n%s: Already started pid=[%d] on %s\n", program_name, atoi(line),
            shown.c_str());
    fflush(stderr);
    exit(1);
}

// Prints the reason from errno, so a caller must get here with the failed call's errno still in
// place.
[[noreturn]] void lock_failed(const char *what, const char *path) {
    fprintf(stderr, "%s: %s lock file %s: %s\n", program_name, what, path, strerror(errno));
    exit(1);
}

}  // namespace

namespace {

const int no_server_index = 0;
FILE *no_motd(const char *) { return nullptr; }
int no_unread(const char *, int) { return 0; }
int no_server() { return 0; }
void no_index_update() {}

}  // namespace

start_up_ops start_up_link = {no_server, &no_server_index, no_motd, no_unread, no_index_update};

int owns_lock() { return lock_owned; }

// Returns only when this process holds the lock; every other way out ends the run. Each pass opens
// or creates the file, checks what it is, takes the flock, and then confirms that the path still
// names the same file. A pass that loses a race starts again, up to 100 times.
void create_lock(const char *path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool fresh = true;
        // O_EXCL makes creation atomic, so just one process sees the file as fresh. O_CLOEXEC
        // keeps programs started later from inheriting the descriptor, and with it the flock,
        // which would outlast this process.
        int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            fresh = false;
            // O_NOFOLLOW makes a symbolic link fail with ELOOP, reported below as not a regular
            // file. O_NONBLOCK keeps the open from waiting on something like a device before fstat
            // can reject it.
            fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                continue;   // its owner just removed it
        }
        struct stat held;
        if (fd < 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            if (fd >= 0 || errno == ELOOP) {
                if (fd >= 0)
                    close(fd);
                fprintf(stderr, "\n%s: Lock file %s is not a regular file\n", program_name, path);
                exit(1);
            }
            lock_failed("Cannot create", path);
        }
        if (held.st_uid != geteuid()) {
            // Not ours, so not a lock of our runs: it does not hold us up.
            close(fd);
            fprintf(stderr, "%s: Removing lock file %s, which belongs to another user\n",
                    program_name, path);
            if (unlink(path) != 0)
                lock_failed("Cannot remove", path);
            continue;
        }
        // LOCK_NB returns at once instead of queuing: EWOULDBLOCK means that a live process holds
        // the file. ENOLCK or EOPNOTSUPP means that the file system offers no locks, and then only
        // a file made in this pass is accepted.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                refuse_lock(fd);
            if (errno != ENOLCK && errno != EOPNOTSUPP) {
                close(fd);
                lock_failed("Cannot lock", path);
            }
            if (!fresh)
                refuse_lock(fd);   // no locks here: trust the file's presence
        }
        // The file may have been removed and made again while we waited.
        struct stat now;
        // An owner leaving between our open and our flock unlinks the file, and the lock would
        // then be on a file no longer reachable by name while another process creates a new one.
        // Comparing inode and device catches this.
        if (stat(path, &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev) {
            close(fd);
            continue;
        }
        // An old file whose flock could be taken was left by a process that ended without removing
        // it. It is emptied first, so that no tail of a longer old text survives the new line.
        if (!fresh) {
            char line[64] = "";
            ssize_t n = pread(fd, line, sizeof line - 1, 0);
            line[n > 0 ? n : 0] = '\0';
            fprintf(stderr, "%s: Taking over lock file %s from process %d, which is gone\n",
                    program_name, path, atoi(line));
            if (ftruncate(fd, 0) != 0)
                lock_failed("Cannot write", path);
        }
        time_t stamp = time(nullptr);
        char text[128];
        // ctime supplies the closing newline. The column widths are a format shared with
        // refuse_lock, which finds the date by its offset.
        int len = snprintf(text, sizeof text, "%6d  %s", static_cast<int>(process_id), ctime(&stamp));
        if (pwrite(fd, text, len, 0) != len) {
            // close and unlink may change errno, which lock_failed prints, so it is kept across
            // them.
            int saved = errno;
            close(fd);
            unlink(path);
            errno = saved;
            lock_failed("Cannot write", path);
        }
        fchmod(fd, 0600);
        // The descriptor stays open on purpose: closing it would drop the flock and let another
        // run take over the file.
        lock_fd = fd;
        lock_owned = 1;
        return;
    }
    fprintf(stderr, "%s: Cannot create lock file %s\n", program_name, path);
    exit(1);
}

void remove_lock() {
    if (lock_owned) {
        // The name goes before the lock is released. A process that already had the file open can
        // take the flock after the close, but its inode check in create_lock then fails and it
        // tries again. The path removed is lock_path, so create_lock must have been given the same
        // one.
        unlink(lock_path);
        if (lock_fd >= 0)
            close(lock_fd);
        lock_fd = -1;
        lock_owned = 0;
    }
}

// Shows the message of the day when it is newer than the time kept as decimal text in
// motd_file_info, then stores the new time there. Batch runs skip it, except -U, whose parent goes
// on to read news.
void show_motd() {
    if (batch_mode && !update_in_background)
        return;
    time_t stamp = static_cast<time_t>(atol(motd_file_info));
    time_t compare = 0;
    char date[PATH_LEN];
    if (read_news_via_nntp) {
        // With no time recorded, a fixed early date in the same layout is used. Otherwise the
        // stamp becomes two-digit year, month, day and time: 5 March 2024, 07:08:09 local time
        // gives "240305 070809", since tm_year 124 % 100 is 24.
        if (stamp == 0) {
            snprintf(date, sizeof date, "920101 000000");
        } else {
            struct tm tm;
            localtime_r(&stamp, &tm);
            snprintf(date, sizeof date, "%02d%02d%02d %02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        }
        // Over NNTP there is no file time to compare, so the present moment is used; picking out
        // what is new is left to the date passed to open_motd_fp.
        compare = time(nullptr);
    } else {
        date[0] = '\0';
        struct stat st;
        // If the file cannot be examined, compare stays 0, and the 0 stored at the end makes a
        // later message count as new.
        if (stat(motd_path, &st) == 0)
            compare = st.st_mtime;
    }
    if ((stamp == 0 || stamp < compare) && strcmp(default_spooldir_alias, "news") == 0) {
        FILE *fp = start_up_link.open_motd_fp(date);
        if (fp != nullptr) {
            char line[PATH_LEN];
            int printed = 0;
            // Ends at end of file or at the first line beginning with a dot, the character that
            // closes a text in NNTP.
            while (fgets(line, sizeof line, fp) != nullptr && line[0] != '.') {
                fputs(filter_control_chars(line, "\n").c_str(), stdout);
                ++printed;
            }
            fclose(fp);
            // Waits for a key only if something was printed. Raw mode lets a single key be read
            // without RETURN, and is switched off again straight after.
            if (printed) {
                fputs("Press any key to continue...", stdout);
                fflush(stdout);
                terminal_link.set_raw(true);
                terminal_link.read_char();
                terminal_link.set_raw(false);
                fputc('\n', stdout);
            }
        }
    }
    snprintf(motd_file_info, sizeof motd_file_info, "%ld", static_cast<long>(compare));
}

// Without -U the update runs in this process, which then leaves through exit_program. With -U a
// child does it, and the function returns in the parent with batch_mode cleared, so that the
// caller carries on interactively.
void batch_update() {
    if (!catchup_mode && read_news_via_nntp && *start_up_link.server_indexes) {
        fprintf(stderr, "%s: Updating of index files not supported\n", program_name);
        exit_program(1);
    }
    columns = 132;
    if (update_in_background) {
        // Cleared before the fork, so they are off in both processes: the background run neither
        // marks news as read nor writes progress over the reader's screen.
        catchup_mode = 0;
        verbose = 0;
        // Output still buffered at the fork would exist in both processes and could be written
        // twice.
        fflush(nullptr);
        pid_t child = fork();
        // A failed fork costs only the background update; the reader starts as usual.
        if (child < 0) {
            error_message("Failed to start background indexing process", "");
            batch_mode = 0;
            return;
        }
        if (child == 0) {
            // Taken in the child, so that lock_owned is set there alone and the parent's exit does
            // not remove the file. If another run holds the lock, only the child ends.
            create_lock(lock_path);
            process_id = getpid();
            // A new session detaches the child from the terminal, and with hang-up and quit
            // ignored the update can outlive the reader. The alarm signal is ignored too, so a
            // re-read alarm cannot interrupt it.
            setsid();
            signal(SIGHUP, SIG_IGN);
            signal(SIGQUIT, SIG_IGN);
            signal(SIGALRM, SIG_IGN);
            start_up_link.nntp_open();
            thread_articles = false;
            start_up_link.update_index_files();
            exit_program(0);
        }
        batch_mode = 0;
        return;
    }
    create_lock(lock_path);
    thread_articles = false;
    start_up_link.update_index_files();
    exit_program(0);
}

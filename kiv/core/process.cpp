// Process services.  The newsreader ends through exit_program only, so that
// the catch-up offer, the server connection, the terminal and the temporary
// files are dealt with in one place.  Outside programs (editor, spelling
// checker, shell, the commands other modules build) run through
// run_command, which hands the terminal over and takes it back.  Files the
// user owns are replaced through replace_file, which never leaves the user
// without the old file: a rename on one file system, a flushed copy beside
// the target and a rename across file systems.

#include "core/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/display.h"
#include "core/settings.h"
#include "core/signals.h"
#include "core/startup.h"
#include "core/tables.h"
#include "core/util.h"
#include "core/options.h"

void (*start_alarm_hook)() = nullptr;
void (*stop_alarm_hook)() = nullptr;
void (*resume_alarm_hook)() = nullptr;
void (*close_server_hook)() = nullptr;
void (*remove_index_file_hook)() = nullptr;
void (*catchup_group_hook)(int group) = nullptr;
bool (*save_read_state_hook)() = nullptr;

long mail_size = 0;

namespace {

char mail_file[PATH_LEN];   // the mailbox check_mail_size looked at
bool exiting = false;       // exit_program is running (no second catch-up)
char exit_reason[2 * PATH_LEN + 64];   // shown after the screen is given back

// perror_message for texts with more than one argument.
void report_error(const char *text) {
    int saved = errno;
    char buffer[2 * PATH_LEN + 64];
    copy_text(buffer, text, sizeof buffer);
    errno = saved;
    perror_message("%s", buffer);
}

void report_rename_error(const char *from, const char *to) {
    int saved = errno;
    char text[2 * PATH_LEN + 32];
    snprintf(text, sizeof text, "Error: rename %s to %s", from, to);
    errno = saved;
    report_error(text);
}

// Walks the user's groups and, when the user agrees, catches up every group
// entered during this run.
void offer_catchup() {
    bool asked = false;
    for (int i = 0; i < selection_count; i++) {
        int g = selection_list[i];
        if (g < 0 || g >= group_count || !group_table[g].attribute.entered_this_run) continue;
        if (!asked) {
            asked = true;
            if (!prompt_yn(last_row, "Catchup all groups entered during this session? (y/n): ",
                           'n'))
                return;
            thread_articles = false;
        }
        char text[PATH_LEN + 16];
        snprintf(text, sizeof text, "Catchup %s...", group_table[g].name);
        info_message(text);
        if (catchup_group_hook) catchup_group_hook(g);
    }
}

// The editor command, looked up once.
const char *editor_program() {
    static const char *editor = nullptr;
    if (editor == nullptr) {
        editor = getenv("VISUAL");
        if (editor == nullptr) editor = getenv("EDITOR");
        if (editor == nullptr) editor = "/usr/bin/vi";
        editor = copy_string(editor);
    }
    return editor;
}

const char *login_shell() { return getenv_default("SHELL", "/bin/sh"); }

}  // namespace

/* ------------------------------------------------------------------ */
/* Exit */

void set_exit_reason(const char *text) { copy_text(exit_reason, text, sizeof exit_reason); }

void exit_program(int status) {
    if (!exiting) {
        exiting = true;
        if (catchup_read_groups && !plain_output && selection_count > 0 && exit_signal == 0)
            offer_catchup();
    }
    if (exit_signal != 0) {
        char text[PATH_LEN + 64];
        snprintf(text, sizeof text, "\n%s: signal handler caught signal %s(%d).\n", program_name,
                 signal_label(exit_signal), exit_signal);
        set_exit_reason(text);
        status = 1;
        exit_signal = 0;   // dealt with: the saving below must not leave again
    }
    // What the user read is saved on every way out that can still write.
    static bool saving = false;
    if (!saving && save_read_state_hook) {
        saving = true;
        if (!save_read_state_hook() && status == 0) status = 1;
    }
    if (close_server_hook) close_server_hook();
    if (!plain_output) {
        terminal_link.clear_screen();
        terminal_link.end_win();
    }
    terminal_link.set_raw(false);
    if (exit_reason[0]) {
        size_t n = strlen(exit_reason);
        fprintf(stderr, "%s%s", exit_reason, exit_reason[n - 1] == '\n' ? "" : "\n");
        fflush(stderr);
    }
    remove_temp_files();
    exit(status);
}

void remove_temp_files() {
    if (read_news_via_nntp && remove_index_file_hook) remove_index_file_hook();
    if (local_newsgroups_path[0]) unlink(local_newsgroups_path);
    remove_lock();   // only when this process made it: never another run's lock
}

void report_assertion(const char *module, int line, const char *condition) {
    fprintf(stderr, "%s: assertion failure: %s (%d): %s\n", program_name, module, line,
            condition);
    fflush(stderr);
    signal(SIGABRT, SIG_DFL);
    kill(getpid(), SIGABRT);
    exit(1);
}

/* ------------------------------------------------------------------ */
/* Outside programs */

// Runs command through the shell with the suspend key's default action,
// so that stopping the outside program does not also stop and redraw us.
static int system_with_default_stop(const char *command) {
    struct sigaction dflt, saved;
    memset(&dflt, 0, sizeof dflt);
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    sigaction(SIGTSTP, &dflt, &saved);
    int status = system(command);
    sigaction(SIGTSTP, &saved, nullptr);
    return status;
}

int run_command(const char *command) {
    if (stop_alarm_hook) stop_alarm_hook();
    bool screen = !plain_output;
    bool was_raw = terminal_link.raw_state();
    if (screen) terminal_link.end_win();
    terminal_link.set_raw(false);
    fflush(stdout);
    fflush(stderr);
    int status = system_with_default_stop(command);
    // Raw mode is taken back only when it was in force: a command run
    // before the screen exists must not leave the terminal raw.
    if (was_raw) terminal_link.set_raw(true);
    if (screen) terminal_link.init_win();
    if (resume_alarm_hook) resume_alarm_hook();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int start_editor(const char *file, int line) {
    const char *editor = editor_program();
    const char *format = "%E %F";
    if (start_editor_offset) format = default_editor_format[0] ? default_editor_format : "%E +%N %F";
    char quoted[PATH_LEN + 64];
    if (shell_quote(file, quoted, sizeof quoted) == 0) return 0;
    char command[2 * PATH_LEN + 128];
    if (format_editor_command(editor, line, quoted, command, PATH_LEN, format) == 0 &&
        snprintf(command, sizeof command, "%s %s", editor, quoted) >= (int)sizeof command)
        return 0;   // never run a cut command line
    info_message(command);
    return run_command(command);
}

void start_spell_checker(const char *file) {
    static const char *speller = nullptr;
    if (speller == nullptr) speller = copy_string(getenv_default("ISPELL", "ispell -x"));
    char quoted[PATH_LEN + 64];
    if (shell_quote(file, quoted, sizeof quoted) == 0) return;
    char command[2 * PATH_LEN + 128];
    if (snprintf(command, sizeof command, "%s %s", speller, quoted) >= (int)sizeof command) return;
    info_message(command);
    run_command(command);
}

void run_shell_command() {
    char prompt[PATH_LEN + 32];
    snprintf(prompt, sizeof prompt, "Enter shell command [%s]> ", default_shell_command);
    char input[PROMPT_ANSWER_SIZE];
    if (!terminal_link.prompt_string(prompt, input)) copy_text(input, login_shell(), sizeof input);

    const char *text = input + strspn(input, " \t");
    char command[PATH_LEN];
    if (*text) {
        copy_text(default_shell_command, text, sizeof default_shell_command);
        copy_text(command, text, sizeof command);
    } else {
        copy_text(command, default_shell_command[0] ? default_shell_command : login_shell(),
                  sizeof command);
    }

    // The command writes to the terminal's normal screen, so the screen is
    // handed back before it runs and taken again only after the key: its
    // output stays readable until the user has seen it.
    terminal_link.clear_screen();
    if (stop_alarm_hook) stop_alarm_hook();
    terminal_link.end_win();
    terminal_link.set_raw(false);
    printf("Shell Command (%s)\n\n", command);
    fflush(stdout);
    system_with_default_stop(command);
    terminal_link.set_raw(true);
    fputs("\r\n-- Press any key to continue --", stdout);
    fflush(stdout);
    terminal_link.read_char();
    terminal_link.init_win();
    terminal_link.clear_screen();
    if (resume_alarm_hook) resume_alarm_hook();
    check_mail_size();
}

/* ------------------------------------------------------------------ */
/* Files */

namespace {

int copy_failed() {
    int saved = errno;
    char text[64];
    snprintf(text, sizeof text, "Failed copy_fp(). errno=%d", saved);
    errno = saved;
    report_error(text);
    return 0;
}

}  // namespace

int copy_fp(FILE *in, FILE *out, const char *prefix) {
    char line[8192];
    size_t prefix_length = strlen(prefix);
    for (;;) {
        // Lines are read by hand so that NUL bytes survive the copy.
        size_t n = 0;
        int c = 0;
        while (n < sizeof line - 1 && (c = getc(in)) != EOF) {
            line[n++] = (char)c;
            if (c == '\n') break;
        }
        if (n == 0) break;
        bool empty_line = n == 1 && line[0] == '\n';
        bool ok = true;
        if (!empty_line && prefix_length) ok = fwrite(prefix, 1, prefix_length, out) == prefix_length;
        if (ok) ok = fwrite(line, 1, n, out) == n;
        if (!ok) return copy_failed();
    }
    // Buffered writes fail only when they reach the file.
    if (fflush(out) != 0) return copy_failed();
    return 1;
}

FILE *make_temp_file(char *name_template, const char *mode) {
    int fd = mkstemp(name_template);
    if (fd < 0) return nullptr;
    FILE *fp = fdopen(fd, mode);
    if (fp == nullptr) {
        close(fd);
        unlink(name_template);
    }
    return fp;
}

namespace {

// Across file systems: copy from into a temporary file beside to, flush it
// to the disk, then rename it over to.  On failure the temporary file goes
// and to is untouched.
int replace_by_copy(const char *from, const char *to) {
    FILE *in = fopen(from, "r");
    if (in == nullptr) {
        perror_message("Can't open %s", from);
        return 0;
    }
    char temp[PATH_LEN];
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", to) >= (int)sizeof temp) {
        fclose(in);
        errno = ENAMETOOLONG;
        perror_message("Can't open %s", to);
        return 0;
    }
    FILE *out = make_temp_file(temp, "w");
    if (out == nullptr) {
        int saved = errno;
        fclose(in);
        errno = saved;
        perror_message("Can't open %s", to);
        return 0;
    }
    struct stat st;
    if (fstat(fileno(in), &st) == 0) fchmod(fileno(out), st.st_mode & 07777);

    bool ok = copy_fp(in, out, "") != 0;
    if (ok && ferror(in)) {
        report_rename_error(from, to);
        ok = false;
    }
    fclose(in);
    if (ok && (fsync(fileno(out)) != 0)) {
        report_rename_error(from, to);
        ok = false;
    }
    if (fclose(out) != 0 && ok) {
        report_rename_error(from, to);
        ok = false;
    }
    if (ok && rename(temp, to) != 0) {
        report_rename_error(from, to);
        ok = false;
    }
    if (!ok) {
        unlink(temp);
        return 0;
    }
    if (unlink(from) != 0) report_rename_error(from, to);
    return 1;
}

}  // namespace

int replace_file(const char *from, const char *to) {
    if (rename(from, to) == 0) return 1;
    if (errno == EXDEV) return replace_by_copy(from, to);
    report_rename_error(from, to);
    return 0;
}

/* ------------------------------------------------------------------ */
/* Ids */

void use_real_ids() {
    if (same_ids) return;
    umask(saved_umask);
    if (setegid(real_gid) != 0) perror_message("Error setgid(real) failed", "");
    if (seteuid(real_uid) != 0) perror_message("Error setuid(real) failed", "");
}

void use_effective_ids() {
    if (same_ids) return;
    umask(0);
    if (seteuid(effective_uid) != 0) perror_message("Error setuid(kiv) failed", "");
    if (setegid(effective_gid) != 0) perror_message("Error setgid(kiv) failed", "");
}

/* ------------------------------------------------------------------ */
/* Mail */

void check_mail_size() {
    copy_text(mail_file, getenv_default("MAIL", mailbox_path), sizeof mail_file);
    struct stat st;
    mail_size = stat(mail_file, &st) == 0 ? (long)st.st_size : 0;
}

int mail_arrived() {
    if (mail_file[0] == '\0') return 0;
    struct stat st;
    return stat(mail_file, &st) == 0 && (long)st.st_size > mail_size;
}

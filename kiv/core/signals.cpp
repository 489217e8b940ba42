// Signal handling for the one process of the newsreader.
//
// Fatal signals give the terminal back, say which signal arrived and end
// the run; the alarm only raises reread_active_due for the selection
// level's loop; finished children are collected.  Suspension and window
// changes belong to the screen shown: each screen installs its pair of
// handlers when it draws itself, and after a resume or a real size change
// the handler redraws that screen.  Handlers stay installed (sigaction
// without SA_RESETHAND), and while one runs the others of this module wait,
// so that a redraw is never interrupted by another redraw.

#include "core/signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/display.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/options.h"

bool job_control;
int saved_alarm_secs;
volatile int exit_signal = 0;

namespace {

// Names of the fatal signals in the end-of-run message.
struct signal_name {
    int sig;
    const char *label;
};
const signal_name signal_names[] = {
    {SIGHUP, "SIGHUP "},   {SIGINT, "SIGINT "},   {SIGQUIT, "SIGQUIT "}, {SIGBUS, "SIGBUS "},
    {SIGFPE, "SIGFPE "},   {SIGSEGV, "SIGSEGV "}, {SIGPWR, "SIGPWR "},
};

// Signals that end the run through the common handler.  Termination is
// among them so that an ordinary kill also gives the terminal back.
const int fatal_signals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGILL, SIGFPE,
                             SIGBUS, SIGSEGV, SIGPWR,  SIGTERM};

// Of those, the ones that come from outside (terminal closed, shutdown,
// kill): they only note the signal, and the run ends where it can still
// save the user's read state.
bool deferred(int sig) {
    return sig == SIGHUP || sig == SIGTERM || sig == SIGPWR || (sig == SIGINT && batch_mode);
}

/* The screen that owns suspension and resizing */
void (*level_redraw)() = nullptr;   // draws the screen again; null at start-up
bool redraw_always = false;         // redraw on every resize signal (group loading)

volatile sig_atomic_t fatal_running = 0;   // a fatal signal is being handled

void install(int sig, void (*handler)(int)) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGALRM);
    sigaddset(&action.sa_mask, SIGCHLD);
    sigaddset(&action.sa_mask, SIGWINCH);
    sigaddset(&action.sa_mask, SIGTSTP);
    // Hang-up and termination interrupt a waiting read so that the run
    // can end; everything else lets it go on.
    bool interrupts = sig == SIGHUP || sig == SIGTERM || sig == SIGPWR;
    action.sa_flags = interrupts ? 0 : SA_RESTART;
    sigaction(sig, &action, nullptr);
}

[[noreturn]] void fatal_signal(int sig) {
    if (fatal_running)
        _exit(1);   // a fault while ending: nothing more can be done safely
    fatal_running = 1;
    terminal_link.set_raw(false);
    if (!plain_output)
        terminal_link.end_win();
    fprintf(stderr, "\n%s: signal handler caught signal %s(%d).\n", program_name,
            signal_label(sig), sig);
    if (sig == SIGBUS || sig == SIGSEGV)
        fprintf(stderr, "%s: send a bug report to %s%s\n", program_name, builtin_bug_address,
                add_address);
    fflush(nullptr);
    remove_temp_files();
    _exit(1);
}

void common_handler(int sig) {
    int saved_errno = errno;
    switch (sig) {
    case SIGALRM:
        set_alarm();
        reread_active_due = 1;
        break;
    case SIGCHLD:
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        break;
    case SIGINT:
        if (!batch_mode)
            break;
        [[fallthrough]];
    default:
        // A second one means the first could not be acted on: end now.
        if (deferred(sig) && exit_signal == 0) {
            exit_signal = sig;
            break;
        }
        fatal_signal(sig);
    }
    errno = saved_errno;
}

// The size is read again; the screen is redrawn when it changed, after a
// resume, or always for the screens that ask for it.
void resize_screen(bool resumed) {
    if (plain_output)
        return;   // no screen yet (or a batch run): nothing to fit
    bool changed = terminal_link.set_win_size();
    check_mail_size();
    if (level_redraw != nullptr && (changed || resumed || redraw_always)) {
        terminal_link.clear_screen();
        level_redraw();
    }
}

void resize_handler(int) {
    int saved_errno = errno;
    resize_screen(false);
    errno = saved_errno;
}

void suspend_handler(int) {
    int saved_errno = errno;
    bool was_raw = terminal_link.raw_state();
    terminal_link.set_raw(false);
    info_message("\nStopped. Type 'fg' to restart KIV\n");
    kill(0, SIGSTOP);
    if (!batch_mode) {
        if (was_raw)
            terminal_link.set_raw(true);
        resize_screen(true);
    }
    errno = saved_errno;
}

void install_level(void (*redraw)(), bool always) {
    level_redraw = redraw;
    redraw_always = always;
    if (job_control)
        install(SIGTSTP, suspend_handler);
    install(SIGWINCH, resize_handler);
}

}  // namespace

void leave_if_signalled() {
    if (exit_signal != 0)
        exit_program(1);   // which names the signal
}

const char *signal_label(int sig) {
    for (const signal_name &name : signal_names)
        if (name.sig == sig)
            return name.label;
    return "";
}

void install_signal_handlers() {
    for (int sig : fatal_signals)
        install(sig, common_handler);
    install(SIGCHLD, common_handler);
    signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit fails (and the file is kept) rather
    // than ending the run.
    signal(SIGXFSZ, SIG_IGN);
    level_redraw = nullptr;
    redraw_always = false;
    install(SIGWINCH, resize_handler);
    struct sigaction current;
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        job_control = true;
        install(SIGTSTP, suspend_handler);
    }

    start_alarm_hook = set_alarm;
    stop_alarm_hook = stop_alarm;
    resume_alarm_hook = resume_alarm;
}

/* The re-read alarm */

void set_alarm() {
    alarm(0);
    saved_alarm_secs = 0;
    if (strcmp(default_spooldir_alias, "news") == 0) {
        install(SIGALRM, common_handler);
        if (reread_active_file_secs > 0)
            alarm(static_cast<unsigned>(reread_active_file_secs));
    }
    reread_active_due = 0;
}

// A stop inside another stop (a prompt while a group loads) finds no alarm
// running; the seconds the outer one kept stay, so the alarm is not lost.
void stop_alarm() {
    unsigned left = alarm(0);
    if (left > 0)
        saved_alarm_secs = static_cast<int>(left);
}

// Only the main spool re-reads its active file: after a switch to another
// alias the seconds kept from before the switch start nothing.
void resume_alarm() {
    if (saved_alarm_secs > 0 && strcmp(default_spooldir_alias, "news") == 0)
        alarm(static_cast<unsigned>(saved_alarm_secs));
}

/* The screens' handlers */

void (*selection_redraw_hook)() = nullptr;
void (*index_redraw_hook)() = nullptr;
void (*thread_redraw_hook)() = nullptr;
void (*pager_redraw_hook)() = nullptr;
void (*loading_redraw_hook)() = nullptr;

void install_selection_handlers() { install_level(selection_redraw_hook, false); }
void install_index_handlers() { install_level(index_redraw_hook, false); }
void install_thread_handlers() { install_level(thread_redraw_hook, false); }
void install_pager_handlers() { install_level(pager_redraw_hook, false); }
void install_loading_handlers() { install_level(loading_redraw_hook, true); }
void install_page_handlers(void (*redraw)()) { install_level(redraw, false); }

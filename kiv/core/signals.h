// Signals: the clean end on fatal signals, the active-file re-read alarm,
// collecting finished children, and the suspend and window-change
// handling of whichever screen drew itself last.
#pragma once

/* Signal state */
extern bool job_control;        // suspend was not ignored at start-up: suspend handlers are used
extern int saved_alarm_secs;    // seconds left on the re-read alarm when stop_alarm stopped it
// A hang-up, termination (or, in batch mode, interrupt) that arrived and
// waits for leave_if_signalled; 0 none.  The handler only sets it.
extern volatile int exit_signal;

// At start-up, before anything else: the fatal signals, the child signal and
// the default suspend and resize handlers; broken pipe is ignored.
void install_signal_handlers();

/* The active-file re-read alarm */
// Stops any pending alarm; on the main spool ("news") starts one of
// reread_active_file_secs seconds.  Clears reread_active_due in any case.
void set_alarm();
// Stops the alarm, keeping the seconds left in saved_alarm_secs.
void stop_alarm();
// Starts an alarm of saved_alarm_secs seconds (none when 0).
void resume_alarm();

/* Suspend and resize handlers of each screen; the last one installed owns
   both signals, and after a resume or a size change redraws its screen
   through the screen's redraw hook.  The redraw hooks are installed at
   start-up (install_start_up_links in main); while one is null its screen
   is not redrawn. */
extern void (*selection_redraw_hook)();   // the selection page
extern void (*index_redraw_hook)();       // the group index page
extern void (*thread_redraw_hook)();      // the thread page
extern void (*pager_redraw_hook)();       // the article shown by the pager
extern void (*loading_redraw_hook)();     // the group-loading message (redrawn on every resize)
void install_selection_handlers();
void install_index_handlers();
void install_thread_handlers();
void install_pager_handlers();
void install_loading_handlers();
// The handlers of a page shown over a level (help, options menu, spool
// directories): redraw draws it again after a resume or a size change.
void install_page_handlers(void (*redraw)());

// Ends the run through the exit path when exit_signal is set, after saving
// the read state; called where the program can safely stop (waiting for a
// key, between groups).
void leave_if_signalled();

// The name the fatal-signal message gives sig ("SIGHUP " ...), or "".
const char *signal_label(int sig);

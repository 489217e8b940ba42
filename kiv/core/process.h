// Process services: the one exit path, running outside programs with the
// terminal handed over, replacing and copying files, switching between the
// real and effective ids, the new-mail check and the assertion report.
#pragma once

#include <cstdio>

/* Work of other modules, called through pointers; each is null until
   installed, and the step is then skipped.  The alarm ones are installed at
   start-up by install_signal_handlers; the server, index and catch-up ones
   at start-up by install_start_up_links in main.  Tests put their own in
   place (test seams). */
extern void (*start_alarm_hook)();    // (re)starts the active-file re-read alarm
extern void (*stop_alarm_hook)();     // stops the active-file re-read alarm
extern void (*resume_alarm_hook)();   // restarts it with the seconds that were left
extern void (*close_server_hook)();   // closes the news server connection
// Called at exit when reading via NNTP: removes the current index file when
// the server keeps the index.
extern void (*remove_index_file_hook)();
// Loads group_table[group], marks every loaded article read and writes its
// newsrc line (the catch-up offered on exit).
extern void (*catchup_group_hook)(int group);
// Writes the read state not yet in the newsrc; false when a newsrc write of
// this run failed.
extern bool (*save_read_state_hook)();

/* New mail */
extern long mail_size;            // size of the mailbox at the last check_mail_size

/* Exit */
// Offers the catch-up, closes the server, restores the terminal, removes
// temporary files and ends the process with status.  Every end of the run
// goes through here, except these, which come before the terminal is set
// up or when the exit path itself cannot be trusted, and call exit or
// _exit directly:
//   - the command line's refusals, usage, version and -H (parse_options);
//   - the batch lock that cannot be taken (create_lock);
//   - no news server, no usable spool directory, a terminal that cannot be
//     used (main, init_spooldir);
//   - out of memory (the tables module) and a failed assertion;
//   - a fatal signal, and a second fault while one is handled (signals).
[[noreturn]] void exit_program(int status);
// Why the run ends, shown by exit_program once the terminal has left
// full-screen mode (so that it stays on the user's screen).
void set_exit_reason(const char *text);
void remove_temp_files();
// "%s: assertion failure: %s (%d): %s\n", then abort.
[[noreturn]] void report_assertion(const char *module, int line, const char *condition);
#define KIV_ASSERT(cond) \
    ((cond) ? (void)0 : report_assertion(__FILE__, __LINE__, #cond))

/* Outside programs */
// Runs command through the shell with the terminal handed over; 1 when it
// ended with exit status 0, else 0.
int run_command(const char *command);
// Starts the editor on file at line; run_command's result.
int start_editor(const char *file, int line);
void start_spell_checker(const char *file);
void run_shell_command();

/* Files */
// Puts from in place of to and removes from; the old to survives any failure.
// 1 on success, 0 on failure (reported).
int replace_file(const char *from, const char *to);
// Copies in to out line by line, prefix before every non-empty line; 1 on
// success, 0 on a write error (reported).
int copy_fp(FILE *in, FILE *out, const char *prefix);
// Creates a temporary file from template (ending in "XXXXXX") with mkstemp,
// mode 0600; the open stream, or null.  template receives the name.
FILE *make_temp_file(char *name_template, const char *mode);

/* Ids */
void use_real_ids();
void use_effective_ids();

/* Mail */
void check_mail_size();
int mail_arrived();

// Answering and forwarding articles by mail, and bug reports.  Letters
// are composed in a file of their own, edited with the user's editor and
// handed to the mail transport (mailer) with the recipients read back
// from the edited file's To and Cc lines.
#pragma once

#include <cstddef>

// The letter file for replies and forwarded articles (home_dir/.letter)
// into path (PATH_LEN bytes).
void letter_file(char *path);
// The shell command that mails the file at path to the recipients (the
// words find_header_value gives for To and Cc): mailer, each address as
// one quoted shell word, "<" and the quoted path.  False with message
// filled when an address begins with "-" (it would be an option of the
// mailer), there is none, or the command does not fit.
bool mail_command(const char *recipients, const char *path, char *command, size_t size,
                  char *message, size_t message_size);
// Mails the composition file at path; true when the mailer succeeded.
// Every failure is reported and leaves the file in place.
bool send_letter(const char *path);

// The address a reply to the open article goes to (Reply-To, else the
// author with the full name), each followed by add_address; output holds
// PATH_LEN bytes.
void reply_address(int article, char *output);
// Mail reply to the author of art_table[article] (open in the pager) of
// group, quoting it with copy_text; 1 when the editor ran.
int reply_to_author(const char *group, int article, bool copy_text);
// Forwards (reply 0, confirm 1) or answers with a quoted reply (reply 1,
// confirm 0) art_table[article] to address; *mailed tells whether the
// letter went out.  1 when the editor ran.
int mail_article(int article, const char *address, bool reply, bool confirm, bool *mailed);
// Composes and mails a bug report; 1.
int mail_bug_report();
// The follow-up that the article's author asked to get by mail: a quoted
// reply to reply_address without the send prompt; the mailed flag.
bool mail_to_poster(int article);

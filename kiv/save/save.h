// Saving articles into files and mailboxes, and the batch walk over the
// selected groups that reports, finds, mails or saves unread news.
#pragma once

#include <string>

enum {
    BATCH_REPORT_UNREAD = 0,  // -Z: is there unread news?
    BATCH_FIND_UNREAD = 1,    // -z: the first group with unread news
    BATCH_MAIL_UNREAD = 2,    // -M: mail unread news
    BATCH_SAVE_UNREAD = 3     // -S: save unread news
};

// The batch walk: kind 0 returns 2 when news exists, else 0; kind 1 the
// selection_list position of the first group with unread news, or -1;
// kinds 2 and 3 return 0.
int batch_save_or_mail(int kind);

// Resolves a save name typed by the user in place (name holds PATH_LEN
// bytes) and creates the directories it needs: 1 when it names a mailbox.
int prepare_save_path(char *name);
// Appends an entry for art_table[article] to save_list.
void queue_save(int article, bool mailbox, bool with_archive, const char *name);
// The full path of save_list[entry].
std::string save_file_name(int entry);
// Writes the open article into save_list[entry]'s file; 1 when saved.
// With name null a single save reports where it went.
int save_article(int article, int entry, bool mailbox, const char *name);
// Open, save and close every queued entry, then report.
int save_queued_thread(bool mailbox, const char *group_dir);
int save_queued_articles(bool mailbox, const char *group_dir);
void sort_save_list();
void clear_save_list();

// A name made from article text (Archive-name, part, patch) that stays one
// path component: '/' and control characters become '_', and a leading '.'
// or '-' becomes '_'; an empty text gives "_".
std::string safe_name_component(const char *text);
// The save and mailbox directories of the current group, expanded.
std::string current_savedir();
std::string current_maildir();

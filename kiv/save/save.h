// Saving articles into files and mailboxes, and the batch walk over the
// selected groups that reports, finds, mails or saves unread news.
#pragma once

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

// The posted-articles history: one line per article posted or answered,
// newest first, "dd-mm-yy|letter|groups|subject".
#pragma once

// Action letters of the history records.
enum : char {
    POSTED_NEW = 'w',        // a new article
    POSTED_FOLLOWUP = 'f',   // a follow-up
    POSTED_CROSSPOST = 'x',  // a crosspost
    POSTED_REPLY = 'r',      // a mail reply
    POSTED_CANCEL = 'd'      // a cancel
};

// Puts a record for today in front of posted_file_path; when the current
// history cannot be read, it is left as it was.
void add_posted_record(const char *groups, char letter, const char *subject);

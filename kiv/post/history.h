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

// Fields of a history entry as the viewer holds it: each text is cut to
// fit with its terminating zero.
constexpr int POSTED_DATE_SIZE = 10;
constexpr int POSTED_GROUP_SIZE = 80;
constexpr int POSTED_SUBJECT_SIZE = 120;

struct posted_entry {
    char date[POSTED_DATE_SIZE];         // "dd-mm-yy"
    char groups[POSTED_GROUP_SIZE];      // the first group, with ",..." when there were more
    char letter;                         // the action letter
    char subject[POSTED_SUBJECT_SIZE];   // the subject
};

// Splits one history line into entry; false when the line ends before its
// first "|" (the file is then corrupt).
bool parse_posted_line(const char *line, posted_entry &entry);
// Pages through the history in the help viewer; 1 when something was shown.
int show_posted_history();

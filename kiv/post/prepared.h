// Reading values back from a prepared article or letter after the user
// has edited it.
#pragma once

enum {
    HEADER_RECIPIENTS = 0,   // the addresses of every To and Cc line
    HEADER_SUBJECT = 1,      // the text after "Subject: "
    HEADER_NEWSGROUPS = 2    // the text after "Newsgroups: "
};

// Fills output (PATH_LEN bytes) from the header of the file at path;
// output is empty when the value is absent.  An unreadable file is
// reported and leaves output empty.
void find_header_value(int kind, const char *path, char *output);

// The per-group index files that let a group load without reading every
// article again, the news system's overview data, and the batch update.
#pragma once

#include <cstdio>

/* Index file state */
extern char index_file_path[1024];   // the current group's index file; empty when none
extern int last_indexed;             // highest article number known for the current group
extern bool index_without_references;  // some record of the last index file read had no
                                       // message-id line (a file from before they were kept)

// Sets index_file_path; the group's group_type, or -1 when group is not in group_table.
int find_index_file(int group);
void load_index_file(int group);
void save_index_file(int group);
// 1 when overview data could be opened (even with no usable record), else 0.
int read_xover_file(int group, long first, long last);
// read_xover_file from the server, which also fills the article list
// (thread_base/top_base, ascending) with the numbers of the records
// within first..last.
int read_xover_listing(int group, long first, long last);
int count_present_articles();
// True when the server's overview format has a full Xref field.
int check_overview_format();
void update_index_files();
// Loads group_table[group], marks every loaded article read and writes its
// newsrc line (nothing when the load was abandoned).
void catchup_group(int group);
// Removes the temporary index file used while the server keeps the index.
void remove_server_index_file();

// Reads index records from fp into art_table; the error code of the first
// deviation, or -1 when the file was whole.  (load_index_file's reader.)
int read_index_records(FILE *fp);
// Writes the index file text of group for the loaded articles to fp.
void write_index_records(FILE *fp, int group);
// Parses one overview line into art_table's next entry (the line is cut
// into its fields where it lies); false for a bad record, with its
// message in problem (size bytes).
bool parse_overview_line(char *line, char *problem, size_t size);

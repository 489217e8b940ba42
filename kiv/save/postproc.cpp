// Post-processing after a save: everything runs in the directory of the
// first saved file.  Shell archives are cut from their "#!/bin/sh" line
// and given to sh; uuencoded parts spread over several articles are
// joined through one state machine that skips the text between parts,
// then decoded by uudecode under a file name of our choosing (never one
// that leaves the directory), checksummed with sum and, for zoo and zip
// archives, tested and listed or extracted.  Work files are made with
// mkstemp and every path on a command line is quoted.

#include "save/postproc.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/display.h"
#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/util.h"
#include "save/save.h"
#include "screen/terminal.h"

namespace {

// One row per archive format: the program to run, the word used in messages, and the options that
// test, list and extract. uudecode_saved picks a row by position, row 0 for the zoo types and row
// 1 for the zip types, so the order of archiver_table matters.
struct archiver {
    const char *program, *extension, *test, *list, *extract;
};
const archiver archiver_table[] = {
    {"zoo", "zoo", "-test", "-list", "-extract"},
    {"unzip", "zip", "-t", "-l", "-o"},
};

// Progress text of our own; names from outside go through shown().
void say(const std::string &text) {
    fputs(text.c_str(), stdout);
    // Flushed at once so that the text is on the screen before a command started next writes its
    // own output.
    fflush(stdout);
}

std::string shown(const std::string &name) { return filter_control_chars(name); }

std::string quoted(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        // Inside single quotes the shell expands nothing, but a quote ends the string. It is
        // therefore written as close, escaped quote, reopen: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Reads entry 0, so the save list must not be empty; post_process_saved checks that first.
// "/tmp/a/x.01" gives "/tmp/a", "/x" gives "/", and a name without a slash gives ".".
std::string working_dir() {
    std::string first = save_file_name(0);
    size_t slash = first.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : first.substr(0, slash);
}

// A work file in dir made by mkstemp; its path, or "" (reported).
std::string make_work_file(const std::string &dir, const char *stem, FILE **fp) {
    std::string path = dir + "/" + stem + "XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable copy ending in a null
    // byte. The returned path comes from buf, as path still holds the template.
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (*fp == nullptr) {
        // Reported before the cleanup, because close and unlink may change errno.
        perror_message("Can't open %s", path.c_str());
        // A valid descriptor here means that fdopen failed after mkstemp had made the file, so
        // both the descriptor and the empty file have to go.
        if (fd >= 0) {
            close(fd);
            unlink(buf.data());
        }
        return "";
    }
    return buf.data();
}

bool on_path(const char *program) {
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With "/usr/bin:/bin", 13 characters long, the first entry ends at 8 and the second runs from
    // 9 to 13. start then becomes 14 and the loop ends.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A full uuencoded line: "M" and 60 characters (one more for encoders that
// add a check character).
bool data_line(const std::string &line) {
    // The line ending is not counted. "M" is the length character for 45 bytes (77 - 32), which
    // encode to 60 characters, hence 61 or 62 in all. A shorter last line of the encoded data
    // fails this test and is left to end_data in uudecode_saved.
    std::string text = line.substr(0, line.find_first_of("\r\n"));
    return !text.empty() && text[0] == 'M' && (text.size() == 61 || text.size() == 62);
}

bool starts(const std::string &line, const char *word) { return line.compare(0, strlen(word), word) == 0; }

// Runs one archiver option on file, which is a bare name and so depends on the cd into dir. The
// program is looked up first so that a missing one gets its own message.
void archive_step(const archiver &row, const char *what, const char *option, const std::string &dir,
                  const std::string &file) {
    say(std::string("\r\n\r\n") + what + " " + row.extension + " archive...\r\n");
    if (!on_path(row.program)) {
        say(std::string("\r\n") + row.program + ": program not found\r\n");
        error_message("%s", "Post processing failed");
        return;
    }
    std::string command = "cd " + quoted(dir) + "; " + row.program + " " + option + " " + quoted(file);
    if (!run_command(command.c_str()))
        error_message("%s", "Post processing failed");
}

}  // namespace

// Rebuilds the line from its three fields: "begin 4755 ../x/prog.zoo" becomes "begin 755
// prog.zoo". The word is copied unchanged, so a "begin-base64" line keeps its encoding.
std::string safe_begin_line(const char *line) {
    // begin[-base64] MODE NAME
    const char *p = line;
    std::string word;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
        word += *p++;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Read as octal; the mask drops the set-user-ID, set-group-ID and sticky bits. Without digits
    // strtol returns 0 and leaves p where it was, and the mode falls back to 0644 below.
    long mode = strtol(p, const_cast<char **>(&p), 8) & 0777;
    while (*p == ' ' || *p == '\t')
        ++p;
    std::string name(p);
    name = name.substr(0, name.find_first_of("\r\n"));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // An empty name, from here or from a path ending in a slash, becomes "_" in
    // safe_name_component.
    if (name == "..")
        name = "";
    char text[64];
    snprintf(text, sizeof text, " %03lo ", mode != 0 ? mode : 0644L);
    return word + text + safe_name_component(name.c_str()) + "\n";
}

std::string newest_file(const std::string &directory) {
    DIR *dir = opendir(directory.c_str());
    if (dir == nullptr)
        return "";
    std::string best;
    struct timespec best_time {};
    while (struct dirent *e = readdir(dir)) {
        std::string path = directory + "/" + e->d_name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is passed over even when it points to a
        // regular file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Whole seconds are compared first, then nanoseconds. On an exact tie the entry read first
        // stays.
        if (best.empty() || st.st_mtim.tv_sec > best_time.tv_sec ||
            (st.st_mtim.tv_sec == best_time.tv_sec && st.st_mtim.tv_nsec > best_time.tv_nsec)) {
            best = path;
            best_time = st.st_mtim;
        }
    }
    closedir(dir);
    return best;
}

// Asks unless the group's delete_tmp_files is set. It indexes group_table through current_group
// without a check, so a group must be selected.
void delete_saved_files() {
    group_attributes &attr = group_table[selection_list[current_group]].attribute;
    if (!attr.delete_tmp_files &&
        !prompt_yn(last_row, "Delete saved files that have been post processed? (y/n): ", 'y'))
        return;
    say("\r\n");
    info_message("Deleting...");
    // save_file_name builds the path anew from the entry and save_count, so the list must not
    // change between saving and this call.
    for (int i = 0; i < save_count; ++i)
        if (save_list[i].saved)
            unlink(save_file_name(i).c_str());
}

// Handles the saved files one at a time: copies the script part of each into a work file, runs it
// with sh in the save directory and removes the work file. A file that cannot be opened is
// skipped.
void unshar_saved() {
    std::string dir = working_dir();
    for (int i = 0; i < save_count; ++i) {
        if (!save_list[i].saved)
            continue;
        std::string file = save_file_name(i);
        say("\r\nExtracting " + shown(file) + "...\r\n");
        FILE *in = fopen(file.c_str(), "r");
        if (in == nullptr)
            continue;
        FILE *script = nullptr;
        std::string script_path = make_work_file(dir, "kiv.", &script);
        if (script_path.empty()) {
            fclose(in);
            continue;
        }
        char *line = nullptr;
        size_t cap = 0;
        ssize_t n;
        bool copying = false;
        while ((n = getline(&line, &cap, in)) > 0) {
            // The marker may stand anywhere in the line. Once it is found copying stays on to the
            // end of the file, so mail headers and introduction are left out.
            if (!copying && (strstr(line, "#! /bin/sh") != nullptr || strstr(line, "#!/bin/sh") != nullptr))
                copying = true;
            if (copying)
                fwrite(line, 1, static_cast<size_t>(n), script);
        }
        free(line);
        fclose(in);
        fclose(script);
        say("\r\n");
        std::string command = "cd " + quoted(dir) + "; sh " + quoted(script_path);
        run_command(command.c_str());
        unlink(script_path.c_str());
    }
    delete_saved_files();
}

// Gathers the encoded lines of the saved files, in list order, into one work file and decodes
// that. The parts must therefore be queued in their proper order.
void uudecode_saved(int type) {
    std::string dir = working_dir();
    FILE *data = nullptr;
    std::string data_path = make_work_file(dir, "kiv", &data);
    if (data_path.empty())
        return;
    // state is declared outside the file loop, so a part that breaks off in one article is
    // continued in the next.
    enum { SEARCHING, IN_DATA, BETWEEN, DONE } state = SEARCHING;
    std::string before2, before1;   // the two lines read before the current one
    for (int i = 0; i < save_count; ++i) {
        if (!save_list[i].saved)
            continue;
        FILE *in = fopen(save_file_name(i).c_str(), "r");
        if (in == nullptr)
            continue;
        char buf[1024];
        while (state != DONE && fgets(buf, sizeof buf, in) != nullptr) {
            std::string line = buf;
            // Runs on the "end" line. The short last data line and the zero-length line fail
            // data_line, so they are still unwritten in before2 and before1. Lines starting with
            // "M" or "begin" are taken as written already. For a full line, "#...", "`", "end" it
            // adds the last three.
            auto end_data = [&] {
                for (const std::string *l : {&before2, &before1})
                    if (!l->empty() && (*l)[0] != 'M' && !starts(*l, "begin"))
                        fputs(l->c_str(), data);
                fputs(line.c_str(), data);
                fputs("\n", data);
                state = DONE;
            };
            switch (state) {
            case SEARCHING:
                if (starts(line, "begin")) {
                    fputs(safe_begin_line(buf).c_str(), data);
                    state = IN_DATA;
                }
                break;
            case IN_DATA:
                if (data_line(line))
                    fputs(buf, data);
                else if (starts(line, "end"))
                    end_data();
                else
                    state = BETWEEN;
                break;
            case BETWEEN:
                // Three full lines in a row are needed to resume, so that one line of ordinary
                // text cannot pass for data. The two held lines were read after the break and have
                // not been written, so they go out first.
                if (data_line(line) && data_line(before1) && data_line(before2)) {
                    fputs(before2.c_str(), data);
                    fputs(before1.c_str(), data);
                    fputs(buf, data);
                    state = IN_DATA;
                } else if (starts(line, "end")) {
                    end_data();
                }
                break;
            case DONE:
                break;
            }
            // Shifted after the switch, so that the cases above see the two lines before the
            // current one.
            before2 = before1;
            before1 = line;
        }
        fclose(in);
    }
    fclose(data);
    info_message("Uudecoding...");
    std::string base = data_path.substr(data_path.rfind('/') + 1);
    std::string command = "cd " + quoted(dir) + "; uudecode " + quoted(base);
    if (run_command(command.c_str())) {
        unlink(data_path.c_str());   // not a candidate for the newest file
        std::string result = newest_file(dir);
        if (!result.empty()) {
            say("\r\n\r\nChecksum of " + shown(result) + "...\r\n\r\n");
            // This command has no cd, so it takes result with its directory; the archiver below
            // gets the bare name.
            std::string sum = "sum -r " + quoted(result);
            FILE *p = popen(sum.c_str(), "r");
            if (p == nullptr) {
                say("Cannot execute " + shown(sum) + "\r\n");
            } else {
                char out[256] = "";
                if (fgets(out, sizeof out, p) == nullptr)
                    out[0] = '\0';
                pclose(p);
                out[strcspn(out, "\n")] = '\0';
                struct stat st;
                long size = stat(result.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
                char text[400];
                snprintf(text, sizeof text, "%s  %8ld bytes\r\n", shown(out).c_str(), size);
                say(text);
            }
            if (type >= POST_PROCESS_LIST_ZOO) {
                // Types 3 and 4 use the zoo row, 5 and 6 the zip row.
                const archiver &row = archiver_table[type <= POST_PROCESS_EXTRACT_ZOO ? 0 : 1];
                std::string file = result.substr(result.rfind('/') + 1);
                archive_step(row, "Testing", row.test, dir, file);
                bool list = type == POST_PROCESS_LIST_ZOO || type == POST_PROCESS_LIST_ZIP;
                archive_step(row, list ? "Listing" : "Extracting", list ? row.list : row.extract, dir, file);
                sleep(3);
            }
        }
    } else {
        error_message("%s", "Post processing failed");
    }
    delete_saved_files();
    // Needed when uudecode failed; after a success the work file is already gone and this does
    // nothing.
    unlink(data_path.c_str());
}

// The save list must still hold the entries of the save just made, since the steps below find
// their files through it. A letter whose type is neither shar nor one of the decode types runs no
// step but still returns 1.
int post_process_saved(int letter) {
    if (save_count == 0)
        return 0;
    info_message("Post processing...");
    int type = post_process_type_of(letter);
    if (type == POST_PROCESS_SHAR)
        unshar_saved();
    else if (type >= POST_PROCESS_UUDECODE)
        uudecode_saved(type);
    info_message("-- post processing completed --");
    sleep(1);
    return 1;
}

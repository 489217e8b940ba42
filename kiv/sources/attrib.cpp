// The group attributes file.
//
// Each group carries its own copy of the settings that may differ between
// groups (save and mail directories, signature, organization, follow-up
// address, print command, and how articles are shown, sorted, threaded
// and post-processed).  At start-up and at every reload of the active file
// every group gets the global defaults first; then the lines of the
// attributes file that follow a "newsgroup=" line change that group.

#include "sources/attrib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/display.h"
#include "core/settings.h"
#include "core/runmode.h"
#include "core/tables.h"
#include "core/options.h"

namespace {

enum attr_kind { ATTR_STRING, ATTR_OWNED_STRING, ATTR_FLAG, ATTR_NUMBER };

// Names the group_attributes member a key sets. apply_attribute_line switches on it, so a new key
// needs a value here, a row in attr_keys and a case there.
enum attr_field {
    F_MAILDIR, F_SAVEDIR, F_SIGFILE, F_ORGANIZATION, F_FOLLOWUP_TO, F_PRINTER,
    F_SHOW_ONLY_UNREAD, F_THREAD_ARTS, F_AUTO_SAVE, F_BATCH_SAVE, F_DELETE_TMP_FILES,
    F_SORT_ART_TYPE, F_SHOW_AUTHOR, F_POST_PROC_TYPE, F_THREAD_BY_REFS
};

struct attr_key {
    const char *key;
    attr_kind kind;
    attr_field field;
};

// In the order the keys are tried.
const attr_key attr_keys[] = {
    {"maildir", ATTR_STRING, F_MAILDIR},
    {"savedir", ATTR_STRING, F_SAVEDIR},
    {"sigfile", ATTR_STRING, F_SIGFILE},
    {"organization", ATTR_STRING, F_ORGANIZATION},
    {"followup_to", ATTR_OWNED_STRING, F_FOLLOWUP_TO},
    {"printer", ATTR_STRING, F_PRINTER},
    {"show_only_unread", ATTR_FLAG, F_SHOW_ONLY_UNREAD},
    {"thread_arts", ATTR_FLAG, F_THREAD_ARTS},
    {"auto_save", ATTR_FLAG, F_AUTO_SAVE},
    {"batch_save", ATTR_FLAG, F_BATCH_SAVE},
    {"delete_tmp_files", ATTR_FLAG, F_DELETE_TMP_FILES},
    {"sort_art_type", ATTR_NUMBER, F_SORT_ART_TYPE},
    {"show_author", ATTR_NUMBER, F_SHOW_AUTHOR},
    {"post_proc_type", ATTR_NUMBER, F_POST_PROC_TYPE},
    {"thread_by_refs", ATTR_FLAG, F_THREAD_BY_REFS},
};

// Each output line begins with '#' or is empty, so load_group_attributes skips the whole text and
// a freshly written file changes no group.
const char *const comment_header[] = {
    "# Group attributes file\n#\n",
    "#  newsgroup=STRING (ie. alt.sources) [mandatory]\n#\n",
    "#  maildir=STRING (ie. ~/Mail)\n",
    "#  savedir=STRING (ie. ~user/News)\n",
    "#  organization=STRING\n",
    "#  sigfile=STRING (ie. $var/sig)\n",
    "#  followup_to=STRING\n",
    "#  printer=STRING\n",
    "#  auto_save=ON/OFF\n",
    "#  batch_save=ON/OFF\n",
    "#  delete_tmp_files=ON/OFF\n",
    "#  show_only_unread=ON/OFF\n",
    "#  thread_arts=ON/OFF\n",
    "#  thread_by_refs=ON/OFF\n",
    "#    ON=by References, OFF=by Subject\n#\n",
    "#  show_author=NUM\n",
    "#    0=none, 1=name, 2=addr, 3=both\n#\n",
    "#  sort_art_type=NUM\n",
    "#    0=none, 1=subj descend, 2=subj ascend,\n",
    "#    3=from descend, 4=from ascend,\n",
    "#    5=date descend, 6=date ascend\n#\n",
    "#  post_proc_type=NUM\n",
    "#    0=none, 1=unshar, 2=uudecode,\n",
    "#    3=uudecode & list zoo archive,\n",
    "#    4=uudecode & extract zoo archive\n",
    "#    5=uudecode & list zip archive,\n",
    "#    6=uudecode & extract zip archive\n\n",
};

// Replaces a string attribute, freeing the group's own earlier copy.
void set_string(const char **field, const char *value) {
    // A group may still point at a shared global default, which must not be freed; a copy made by
    // must_strdup belongs to the group and would leak if it were merely overwritten.
    if (*field != nullptr && !is_default_string(*field))
        free(const_cast<char *>(*field));
    *field = must_strdup(value);
}

// The value after "key=", or null when the line does not start with it.
const char *value_of(const char *line, const char *key) {
    size_t len = strlen(key);
    // Demanding '=' right after the key rejects longer words with the same beginning, so the order
    // of the table does not affect which key matches. No blanks are allowed before the '='.
    if (strncmp(line, key, len) != 0 || line[len] != '=')
        return nullptr;
    // Points into the caller's line, so the value has to be copied before the next line is read
    // into that buffer. For "printer=lpr" len is 7 and the result is "lpr"; "printer=" gives an
    // empty string, not null.
    return line + len + 1;
}

}  // namespace

void apply_attribute_defaults() {
    for (int g = 0; g < group_count; ++g) {
        group_attributes &a = group_table[g].attribute;
        // Strings from an earlier load have to be given up before the pointers below are
        // overwritten, as nothing else here remembers them.
        release_attribute_strings(&a);
        // From here on the group shares the global's text instead of owning a copy; set_string
        // relies on is_default_string to tell the two apart.
        a.maildir = default_maildir;
        a.savedir = default_savedir;
        a.sigfile = default_sigfile;
        // An empty global organization is stored as null, so a reader of this field must expect a
        // null pointer.
        a.organization = default_organization[0] ? default_organization : nullptr;
        a.printer = default_printer;
        a.entered_this_run = 0;
        // Starts off without consulting a global, so at this stage an ON line in the attributes
        // file is what turns it on for a group.
        a.delete_tmp_files = 0;
        a.show_only_unread = show_only_unread;
        a.thread_arts = thread_articles;
        a.auto_save = auto_save;
        a.batch_save = batch_save;
        // The mask keeps the low four bits, giving 0 to 15; the cast to unsigned first makes the
        // result well defined for a negative setting too.
        a.sort_art_type = static_cast<unsigned>(sort_article_type) & 15;
        a.show_author = static_cast<unsigned>(show_author) & 15;
        a.post_proc_type = static_cast<unsigned>(post_process_type) & 15;
        a.thread_by_refs = thread_by_references;
    }
}

void apply_attribute_line(const char *line, int *group) {
    // A "newsgroup=" line only moves the selection. The caller keeps *group between calls, so the
    // lines that follow apply to this group until the next such line.
    if (const char *name = value_of(line, "newsgroup")) {
        *group = find_group(name);
        return;
    }
    for (const attr_key &k : attr_keys) {
        const char *value = value_of(line, k.key);
        if (value == nullptr)
            continue;
        // Settings before the first "newsgroup=" line, or after one that left a negative index,
        // are dropped here instead of indexing outside group_table.
        if (*group < 0)
            return;
        group_attributes &a = group_table[*group].attribute;
        // Compares two characters, with case: "ON" sets the flag, while "on", "OFF" and an empty
        // value clear it.
        bool on = strncmp(value, "ON", 2) == 0;
        // atoi gives 0 for text that is not a number, and the mask wraps larger values instead of
        // refusing them: "6" stays 6, but "18" becomes 2.
        unsigned number = static_cast<unsigned>(atoi(value)) & 15;
        switch (k.field) {
        case F_MAILDIR: set_string(&a.maildir, value); break;
        case F_SAVEDIR: set_string(&a.savedir, value); break;
        case F_SIGFILE: set_string(&a.sigfile, value); break;
        case F_ORGANIZATION: set_string(&a.organization, value); break;
        case F_FOLLOWUP_TO:
            // Unlike the fields set through set_string, this one is freed without asking
            // is_default_string, so it must not be pointed at a shared default. Freeing null is
            // harmless.
            free(a.followup_to);
            a.followup_to = must_strdup(value);
            break;
        case F_PRINTER: set_string(&a.printer, value); break;
        case F_SHOW_ONLY_UNREAD: a.show_only_unread = on; break;
        case F_THREAD_ARTS: a.thread_arts = on; break;
        case F_AUTO_SAVE: a.auto_save = on; break;
        case F_BATCH_SAVE: a.batch_save = on; break;
        case F_DELETE_TMP_FILES: a.delete_tmp_files = on; break;
        case F_SORT_ART_TYPE: a.sort_art_type = number; break;
        case F_SHOW_AUTHOR: a.show_author = number; break;
        case F_POST_PROC_TYPE: a.post_proc_type = number; break;
        case F_THREAD_BY_REFS: a.thread_by_refs = on; break;
        }
        return;
    }
}

// The defaults come first and do not depend on the file, so a missing file still leaves the groups
// with usable settings, and a line removed from the file loses its effect at the next load.
void load_group_attributes() {
    apply_attribute_defaults();
    FILE *fp = fopen(attributes_file_path, "r");
    if (fp == nullptr)
        return;
    bool show = !batch_mode || update_in_background;
    if (show)
        info_message("Reading attributes file...");
    char line[PATH_LEN];
    // No group is selected yet; apply_attribute_line changes this as it meets "newsgroup=" lines.
    int group = -1;
    while (fgets(line, sizeof line, fp) != nullptr) {
        size_t len = strlen(line);
        // No newline means either an over-long line or a last line without one. In the second case
        // the loop below meets the end of the file at once and the line is used whole.
        if (len > 0 && line[len - 1] == '\n') {
            line[--len] = '\0';
        } else {
            // A line longer than the buffer keeps its first 1023 bytes.
            int c;
            // Without this the tail of an over-long line would come back from the next fgets and
            // be taken for a setting of its own.
            while ((c = getc(fp)) != EOF && c != '\n') {
            }
        }
        if (line[0] == '#' || line[0] == '\0')
            continue;
        apply_attribute_line(line, &group);
    }
    fclose(fp);
    if (plain_output && show) {
        fputc('\n', stdout);
        fflush(stdout);
    }
}

// Opening with "w" empties an existing file, so calling this over a user's file discards its
// settings.
void create_attributes_file() {
    FILE *fp = fopen(attributes_file_path, "w");
    if (fp == nullptr)
        return;
    // Comes after the open succeeded, so nothing is announced when the file cannot be written.
    if (!plain_output && (!batch_mode || update_in_background))
        info_message("Writing attributes file...");
    for (const char *line : comment_header)
        fputs(line, fp);
    fclose(fp);
}

// Signatures.  The signature path comes from the current group's sigfile
// attribute, else the default_sigfile setting, else ~/.Sig.  When it names
// a directory, a file is drawn from it at random (descending into
// subdirectories) and written after ~/.sigfixed.  Otherwise ~/.signature
// is used for letters, and for news only when the built-in submitter
// sends the article (the external inews appends ~/.signature itself); the
// signature path is the fallback when ~/.signature cannot be read.

#include "post/signature.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/options.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/util.h"

namespace {

constexpr int MAX_DRAWS = 1000;   // random draws before the search gives up

const char *const separator = "\n--\n";

// A readable regular file as a stream, or null.
FILE *open_regular(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    return fopen(path, "r");
}

void copy_file_to(FILE *in, FILE *out) {
    copy_fp(in, out, "");
    fclose(in);
}

// Number of entries of the current directory ("." and ".." included), -1
// when it cannot be read.
int count_entries() {
    DIR *dir = opendir(".");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (readdir(dir) != nullptr)
        ++n;
    closedir(dir);
    return n;
}

// Searches the current directory; fills path with the chosen file's full
// name.  Returns 1 found, 0 nothing found (empty or all draws failed), -1
// the search must end (an entry or directory that cannot be used).
int search_here(bool descend, char *path, size_t size, int depth) {
    int entries = count_entries();
    if (entries < 0)
        return -1;
    if (entries <= 2)
        return 0;
    for (int draw = 0; draw < MAX_DRAWS; ++draw) {
        DIR *dir = opendir(".");
        if (dir == nullptr)
            return -1;
        int pick = rand() % entries;
        struct dirent *entry = nullptr;
        for (int i = 0; i <= pick; ++i)
            if ((entry = readdir(dir)) == nullptr)
                break;
        if (entry == nullptr || strcmp(entry->d_name, ".") == 0 ||
            strcmp(entry->d_name, "..") == 0) {
            closedir(dir);
            continue;
        }
        char name[PATH_LEN];
        copy_text(name, entry->d_name, sizeof name);
        closedir(dir);
        struct stat st;
        if (stat(name, &st) != 0)
            return -1;
        if (!S_ISDIR(st.st_mode)) {
            char cwd[PATH_LEN];
            if (getcwd(cwd, sizeof cwd) == nullptr)
                return -1;
            if (snprintf(path, size, "%s/%s", cwd, name) >= static_cast<int>(size))
                return -1;
            return 1;
        }
        if (!descend || depth > 16)
            continue;
        if (chdir(name) != 0)
            return -1;
        int found = search_here(descend, path, size, depth + 1);
        if (found != 0)
            return found;
        if (chdir("..") != 0)
            return -1;
    }
    return 0;
}

// The signature path for the current group into path (PATH_LEN bytes).
void signature_file(char *path) {
    const char *group = "";
    const char *attribute = nullptr;
    if (current_group >= 0 && current_group < selection_count) {
        const group_rec &g = group_table[selection_list[current_group]];
        group = g.name;
        attribute = g.attribute.sigfile;
    }
    if (attribute && expand_path(attribute, path, PATH_LEN, home_dir, nullptr, group) > 0)
        return;
    if (expand_path(default_sigfile, path, PATH_LEN, home_dir, nullptr, group) > 0)
        return;
    join_path(path, PATH_LEN, home_dir, ".Sig");
}

}  // namespace

FILE *pick_random_signature(const char *directory) {
    srand(static_cast<unsigned>(time(nullptr)));
    if (chdir(directory) != 0)
        return nullptr;
    char cwd[PATH_LEN];
    bool descend = getcwd(cwd, sizeof cwd) != nullptr && strcmp(cwd, directory) != 0;
    char path[PATH_LEN];
    if (search_here(descend, path, sizeof path, 0) != 1)
        return nullptr;
    return open_regular(path);
}

void append_signature(FILE *fp, bool mail) {
    if (read_news_via_nntp && use_builtin_inews)
        mail = true;   // nobody else will add ~/.signature
    char path[PATH_LEN];
    signature_file(path);

    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FILE *chosen = pick_random_signature(path);
        if (here >= 0) {
            if (fchdir(here) != 0) { /* the old directory is gone: stay where we are */ }
            close(here);
        }
        if (chosen != nullptr) {
            fputs(separator, fp);
            char fixed[PATH_LEN];
            join_path(fixed, sizeof fixed, home_dir, ".sigfixed");
            if (FILE *in = open_regular(fixed))
                copy_file_to(in, fp);
            copy_file_to(chosen, fp);
            return;
        }
    }
    if (FILE *in = open_regular(signature_path)) {
        if (mail) {
            fputs(separator, fp);
            copy_file_to(in, fp);
        } else {
            fclose(in);
        }
        return;
    }
    if (FILE *in = open_regular(path)) {
        fputs(separator, fp);
        copy_file_to(in, fp);
    }
}

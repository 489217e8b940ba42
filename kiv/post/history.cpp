// Keeping the posted-articles history.  A new record goes in front of the
// old ones: the record and a copy of the history are written into a new
// file beside the history, which then replaces it, so that a failure at
// any point leaves the old history whole.

#include "post/history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/display.h"
#include "core/process.h"
#include "core/runmode.h"
#include "core/settings.h"

void add_posted_record(const char *groups, char letter, const char *subject) {
    if (posted_file_path[0] == '\0')
        return;
    FILE *old = fopen(posted_file_path, "r");
    if (old == nullptr && errno != ENOENT)
        return;   // unreadable: keep it as it is
    char temp[PATH_LEN + 8];
    snprintf(temp, sizeof temp, "%s.XXXXXX", posted_file_path);
    FILE *out = make_temp_file(temp, "w");
    if (out == nullptr) {
        perror_message("Can't open %s", posted_file_path);
        if (old)
            fclose(old);
        return;
    }
    struct stat st;
    if (old != nullptr && fstat(fileno(old), &st) == 0)
        fchmod(fileno(out), st.st_mode & 07777);
    else
        fchmod(fileno(out), 0644 & ~saved_umask);

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    fprintf(out, "%02d-%02d-%02d|%c|%s|%s\n", local.tm_mday, local.tm_mon + 1, local.tm_year % 100,
            letter, groups ? groups : "", subject ? subject : "");
    bool ok = old == nullptr || copy_fp(old, out, "") != 0;
    if (old != nullptr) {
        if (ferror(old))
            ok = false;
        fclose(old);
    }
    if (fclose(out) != 0)
        ok = false;
    if (!ok || !replace_file(temp, posted_file_path))
        unlink(temp);
}

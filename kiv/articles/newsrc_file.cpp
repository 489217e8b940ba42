// Safe rewrites of the newsrc, its backups and the removed-groups file.
//
// Several processes may write one newsrc at once: an interactive session,
// a batch catch-up, a session on another machine sharing the home.  Each
// rewrite therefore locks the file with flock (the lock goes away with its
// process, however it ends), reads it under the lock, writes its
// replacement to a unique mkstemp file in the same directory, flushes that
// to the disk and renames it over the old file.  The rename is atomic: the
// file is always either the old or the new one, whole.  The lock is taken
// on the file itself; a writer that gets the lock on a file that has been
// renamed away in the meantime takes it again on the new one.  A symlink
// is followed to its target, which is where the replacement goes.

#include "articles/newsrc_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "articles/newsrc.h"
#include "core/display.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/util.h"

int newsrc_write_failures = 0;

namespace {

constexpr int LOCK_WAIT_SECS = 60;   // longest wait for another writer

std::string directory_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The replacement of a file is written to "<file>.kivtmp.XXXXXX".
constexpr const char *TEMP_MARK = ".kivtmp.";

std::string temp_template(const std::string &path) { return path + TEMP_MARK + "XXXXXX"; }

// Removes replacements of path that a writer killed before its rename left
// behind.  Called under the file's lock: a live writer's replacement only
// exists while it holds the lock, so every one found now is dead.
void remove_dead_replacements(const std::string &path) {
    std::string dir = directory_of(path);
    size_t slash = path.rfind('/');
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + TEMP_MARK;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (struct dirent *entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}

void report(const char *format, const std::string &path) {
    perror_message(format, path.c_str());
}

// Flushes a directory entry change (the rename) to the disk; best effort.
void sync_directory(const std::string &dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Takes the lock on fd, waiting for another writer for a while; locked
// tells whether there is a lock (a file system without locks has none).
bool lock_file(int fd, const std::string &path, bool &locked) {
    time_t give_up = time(nullptr) + LOCK_WAIT_SECS;
    locked = false;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system without locks: go on without one.
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
                return true;
            report("Can't lock %s", path);
            return false;
        }
        if (time(nullptr) > give_up) {
            errno = EWOULDBLOCK;
            report("Can't lock %s", path);
            return false;
        }
        usleep(20000);
    }
    locked = true;
    return true;
}

// Writes all of text to fp and the disk; false on any failure.
bool write_whole(FILE *fp, const std::string &text) {
    bool ok = text.empty() || fwrite(text.data(), 1, text.size(), fp) == text.size();
    ok = fflush(fp) == 0 && ok && !ferror(fp);
    return ok && fsync(fileno(fp)) == 0;
}

// Reads a whole file; false when it cannot be read.
bool read_whole(const std::string &path, std::string &text, struct stat *st = nullptr) {
    FILE *fp = fopen(path.c_str(), "r");
    if (fp == nullptr)
        return false;
    if (st != nullptr && fstat(fileno(fp), st) != 0)
        memset(st, 0, sizeof *st);
    text.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    bool ok = !ferror(fp);
    fclose(fp);
    return ok;
}

}  // namespace

std::string resolve_symlinks(const std::string &path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        ssize_t n = readlink(current.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            return current;
        buf[n] = '\0';
        if (buf[0] == '/')
            current = buf;
        else
            current = directory_of(current) + "/" + buf;
    }
    return current;
}

/* ------------------------------------------------------------------ */
/* One rewrite */

locked_rewrite::locked_rewrite(const char *path) : path_(path) {}

locked_rewrite::~locked_rewrite() { discard(); }

locked_rewrite::result locked_rewrite::open(bool must_exist) {
    discard();
    target_ = resolve_symlinks(path_);
    for (int attempt = 0;; ++attempt) {
        int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno != ENOENT) {
                report("Can't open %s", target_);
                return FAILED;
            }
            if (must_exist)
                return MISSING;
            mode_ = 0666 & ~saved_umask;
            break;
        }
        bool locked;
        if (!lock_file(fd, target_, locked)) {
            close(fd);
            ++newsrc_write_failures;
            return FAILED;
        }
        // The file may have been replaced while we waited for the lock: the
        // lock must be on the file that is there now.
        struct stat held, now;
        if (fstat(fd, &held) == 0 && stat(target_.c_str(), &now) == 0 &&
            (held.st_dev != now.st_dev || held.st_ino != now.st_ino) && attempt < 100) {
            close(fd);
            continue;
        }
        mode_ = held.st_mode & 07777;
        if (locked)
            remove_dead_replacements(target_);
        in_ = fdopen(fd, "r");
        if (in_ == nullptr) {
            close(fd);
            report("Can't open %s", target_);
            return FAILED;
        }
        break;
    }
    temp_ = temp_template(target_);
    int out = mkstemp(temp_.data());
    if (out >= 0)
        out_ = fdopen(out, "w");
    if (out_ == nullptr) {
        int saved = errno;
        if (out >= 0) {
            close(out);
            unlink(temp_.c_str());
        }
        errno = saved;
        report("Can't open %s", temp_);
        temp_.clear();
        if (in_ != nullptr)
            fclose(in_);
        in_ = nullptr;
        ++newsrc_write_failures;
        return FAILED;
    }
    return OPENED;
}

bool locked_rewrite::commit() {
    if (out_ == nullptr)
        return false;
    bool read_error = in_ != nullptr && ferror(in_);
    fchmod(fileno(out_), mode_);
    bool ok = fflush(out_) == 0 && !ferror(out_) && fsync(fileno(out_)) == 0;
    int saved = errno;
    ok = fclose(out_) == 0 && ok;
    if (!ok && saved == 0)
        saved = errno;
    out_ = nullptr;
    if (ok && !read_error) {
        if (in_ != nullptr) {
            ok = rename(temp_.c_str(), target_.c_str()) == 0;
        } else {
            // A new file: never over one another process created meanwhile.
            ok = link(temp_.c_str(), target_.c_str()) == 0;
            if (ok)
                unlink(temp_.c_str());
        }
        if (!ok)
            saved = errno;
    }
    if (!ok || read_error) {
        unlink(temp_.c_str());
        temp_.clear();
        errno = saved;
        report(read_error ? "Error reading %s" : "Error writing %s", target_);
        if (in_ != nullptr)
            fclose(in_);
        in_ = nullptr;
        ++newsrc_write_failures;
        return false;
    }
    temp_.clear();
    sync_directory(directory_of(target_));
    if (in_ != nullptr)
        fclose(in_);   // drops the lock, after the rename
    in_ = nullptr;
    return true;
}

void locked_rewrite::discard() {
    if (out_ != nullptr) {
        fclose(out_);
        out_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
    if (in_ != nullptr) {
        fclose(in_);
        in_ = nullptr;
    }
}

/* ------------------------------------------------------------------ */
/* Backups */

bool newsrc_readable() {
    struct stat st;
    if (stat(newsrc_path, &st) != 0) {
        if (errno == ENOENT)
            return true;   // made from the subscriptions or the active file
        report("Can't read %s", newsrc_path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error_message("%s is not a regular file", newsrc_path);
        return false;
    }
    FILE *fp = fopen(newsrc_path, "r");
    if (fp == nullptr) {
        report("Can't read %s", newsrc_path);
        return false;
    }
    fclose(fp);
    return true;
}

void save_newsrc_backup() {
    std::string text;
    struct stat st;
    if (!read_whole(newsrc_path, text, &st) || text.empty())
        return;
    char newest[PATH_LEN];
    join_path(newest, sizeof newest, home_dir, ".oldnewsrc");
    std::string previous;
    if (read_whole(newest, previous) && previous == text)
        return;
    // The copy is complete on the disk before any older generation moves.
    std::string temp = temp_template(newest);
    int fd = mkstemp(temp.data());
    FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        report("Can't open %s", std::string(newest));
        ++newsrc_write_failures;
        return;
    }
    fchmod(fd, st.st_mode & 07777);
    bool ok = write_whole(fp, text);
    int saved = errno;
    ok = fclose(fp) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
        report("Error writing %s", std::string(newest));
        ++newsrc_write_failures;
        return;
    }
    std::string base = newest;
    rename((base + ".1").c_str(), (base + ".2").c_str());
    rename(base.c_str(), (base + ".1").c_str());
    if (rename(temp.c_str(), newest) != 0) {
        saved = errno;
        unlink(temp.c_str());
        errno = saved;
        report("Error writing %s", base);
        ++newsrc_write_failures;
        return;
    }
    sync_directory(directory_of(base));
}

/* ------------------------------------------------------------------ */
/* Removed groups */

std::string removed_groups_path() { return resolve_symlinks(newsrc_path) + ".removed"; }

bool save_removed_lines(const std::string &lines) {
    std::string path = removed_groups_path();
    locked_rewrite rewrite(path.c_str());
    if (rewrite.open(false) != locked_rewrite::OPENED)
        return false;
    char last = '\n';
    if (rewrite.in() != nullptr) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, rewrite.in())) > 0) {
            fwrite(buf, 1, n, rewrite.out());
            last = buf[n - 1];
        }
    }
    if (last != '\n')
        putc('\n', rewrite.out());
    fwrite(lines.data(), 1, lines.size(), rewrite.out());
    return rewrite.commit();
}

// Writing the newsrc and the files kept beside it without ever losing
// them: every rewrite holds an advisory lock on the file, writes a unique
// temporary file beside the real one and renames it into place; backups
// and the file of removed groups are only ever replaced by complete copies.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

/* Write state of this run */
extern int newsrc_write_failures;   // rewrites of the newsrc (or its backups) that failed

// One rewrite of a user file.  open() locks the file (a lock that ends with
// the process), hands it out for reading through in() and creates the
// replacement beside it (beside a symlink's target, so that the link stays a
// link); commit() flushes the replacement to the disk, gives it the file's
// mode and renames it over the file.  A failure at any step leaves the old
// file as it was and no temporary file behind.
class locked_rewrite {
  public:
    explicit locked_rewrite(const char *path);
    ~locked_rewrite();
    locked_rewrite(const locked_rewrite &) = delete;
    locked_rewrite &operator=(const locked_rewrite &) = delete;

    enum result { OPENED, MISSING, FAILED };
    // With must_exist a missing file gives MISSING and nothing is created;
    // without it the file is created by commit() unless another process
    // created it in the meantime.
    result open(bool must_exist);
    FILE *in() const { return in_; }    // null when the file does not exist yet
    FILE *out() const { return out_; }
    bool commit();
    void discard();
    // The file really written (a symlink's final target).
    const std::string &target() const { return target_; }

  private:
    std::string path_;
    std::string target_;
    std::string temp_;
    FILE *in_ = nullptr;
    FILE *out_ = nullptr;
    mode_t mode_ = 0;
};

// True when the newsrc is missing (it is then made afresh) or is a regular
// file that can be read; otherwise the reason is reported and the run must
// not go on with an empty list that later writes would save.
bool newsrc_readable();

// The final target of path when it is a symlink (dangling links included),
// else path itself.
std::string resolve_symlinks(const std::string &path);

// The file that keeps the lines of groups removed from the newsrc because
// the news system no longer lists them, so that the user can put them back.
std::string removed_groups_path();
// Appends lines (each with its newline) to that file, flushed to the disk;
// false (reported) when they could not be saved.
bool save_removed_lines(const std::string &lines);

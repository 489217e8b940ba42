// Safe replacement of a rewritten file.  A file with one name is replaced
// by renaming the finished temporary file onto it, which other processes
// see as one step, and then given back its old owner and permissions.  A
// symbolic link or a file with several hard links is instead rewritten
// through the link, so that the link and every other name keep pointing at
// the one file.  When that rewrite fails after the old contents were
// truncated, the temporary file is the only complete copy left: it is kept
// and its name reported.

#include "copy/replace.h"

#include "copy/services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Size of one read (and write) of simple_copy.
static const size_t copy_piece = 8192;

// "prog: destination: call: system error" for the errno given.
static void report_system_error(const char *destination, const char *call, int error) {
  fprintf(stderr, "%s: %s: ", program_name, destination);
  errno = error;
  perror(call);
}

int simple_copy(const char *source, const char *destination, bool *touched) {
  int in = open(source, O_RDONLY);
  if (in < 0) return -1;
  int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0777);
  if (out < 0) {
    int error = errno;
    close(in);
    errno = error;
    return -1;
  }
  if (touched != nullptr) *touched = true;
  char buffer[copy_piece];
  int result = 0;
  int error = 0;
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      error = errno;
      result = -1;
      break;
    }
    ssize_t put = write(out, buffer, got);
    if (put != got) {
      error = put < 0 ? errno : ENOSPC;
      result = -1;
      break;
    }
  }
  close(in);
  if (close(out) != 0 && result == 0) {
    error = errno;
    result = -1;
  }
  errno = error;
  return result;
}

int put_output_in_place(const char *temporary, const char *destination) {
  struct stat old;
  if (lstat(destination, &old) != 0) return -1;

  if (S_ISLNK(old.st_mode) || old.st_nlink > 1) {
    bool touched = false;
    int result = simple_copy(temporary, destination, &touched);
    if (result != 0) {
      report_system_error(destination, "simple_copy", errno);
      if (touched) {
        fprintf(stderr, "%s: %s: output kept in %s\n", program_name, destination, temporary);
        return result;
      }
    }
    unlink(temporary);
    return result;
  }

  if (rename(temporary, destination) != 0) {
    report_system_error(destination, "rename", errno);
    unlink(temporary);
    return -1;
  }
  // The owner may only be restored by a privileged process; the
  // set-user-id and similar bits come back only together with it.
  chmod(destination, old.st_mode & 0777);
  if (chown(destination, old.st_uid, old.st_gid) == 0) chmod(destination, old.st_mode & 07777);
  return 0;
}

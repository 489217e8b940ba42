// Standard input and output.  The object library must seek in the files it
// reads and writes, so a "-" input is first copied into a file and a "-"
// output is written to a file and then sent to standard output whole, only
// after the copy succeeded.  Both files live in one directory made with
// mkdtemp (mode 0700), so no other user can see or replace them.  Also here:
// the -p dates of an output.

#include "copy/stdfiles.h"

#include "copy/services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Size of one read and write when streaming.
static const size_t stream_piece = 65536;

static bool ensure_directory(standard_files &files) {
  if (!files.directory.empty()) return true;
  const char *base = getenv("TMPDIR");
  std::string name = std::string(base != nullptr && *base ? base : "/tmp") + "/kestrix-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    fprintf(stderr, "%s: %s: %s\n", program_name, name.c_str(), strerror(errno));
    return false;
  }
  files.directory = name;
  return true;
}

// Copies everything readable from `in` to `out`; false with errno set.
static bool pump(int in, int out) {
  static char buffer[stream_piece];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(out, buffer + done, got - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += put;
    }
  }
}

static std::string new_file(standard_files &files, const char *name) {
  if (!ensure_directory(files)) return std::string();
  std::string path = files.directory + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path.c_str(), strerror(errno));
    return std::string();
  }
  close(fd);
  return path;
}

std::string read_standard_input(standard_files &files) {
  std::string path = new_file(files, "stdin");
  if (path.empty()) return path;
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
  bool ok = fd >= 0 && pump(STDIN_FILENO, fd);
  int error = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    fprintf(stderr, "%s: standard input: %s\n", program_name, strerror(error));
    return std::string();
  }
  return path;
}

std::string standard_output_file(standard_files &files) { return new_file(files, "stdout"); }

bool write_standard_output(const std::string &path) {
  fflush(stdout);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  bool ok = fd >= 0 && pump(fd, STDOUT_FILENO);
  int error = errno;
  if (fd >= 0) close(fd);
  if (!ok) fprintf(stderr, "%s: standard output: %s\n", program_name, strerror(error));
  return ok;
}

void remove_standard_files(standard_files &files) {
  if (files.directory.empty()) return;
  for (const char *name : {"stdin", "stdout"}) unlink((files.directory + "/" + name).c_str());
  rmdir(files.directory.c_str());
  files.directory.clear();
}

bool preserve_file_dates(const struct stat &info, const char *path) {
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (utimensat(AT_FDCWD, path, times, 0) != 0) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
    return false;
  }
  return true;
}

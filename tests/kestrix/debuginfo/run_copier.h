// For tests of the copier's --debugging: runs the program's own copy mode
// in a child process and collects its exit status and error stream.
#ifndef TESTS_KESTRIX_DEBUGINFO_RUN_COPIER_H
#define TESTS_KESTRIX_DEBUGINFO_RUN_COPIER_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "copy/cmdline.h"
#include "copy/engine.h"
#include "kestrix/debuginfo/stabs_object.h"

// What a run of the copier gave.
struct run_result {
  int status;            // exit status, -1 when it did not exit
  std::string messages;  // its error stream
};

inline run_result run_kestrix(const stabs_object::temp_dir &dir,
                              std::vector<std::string> args) {
  run_result r{-1, ""};
  std::string errors = dir.file("stderr");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
    args.insert(args.begin(), "kestrix");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    start_program(argv[0]);
    run_copy_mode((int)args.size(), argv.data());
    fflush(nullptr);
    _exit(exit_status);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  r.messages = text.str();
  return r;
}

#endif

// The object copier's entry: settle the mode, run it, exit with its status.

#include "copy/cmdline.h"
#include "copy/engine.h"

#ifndef KESTRIX_TOOL_MODE
#define KESTRIX_TOOL_MODE TOOL_COPY
#endif

int main(int argc, char **argv) {
  start_program(argv[0]);
  if (runs_stripper(KESTRIX_TOOL_MODE, argv[0]))
    run_strip_mode(argc, argv);
  else
    run_copy_mode(argc, argv);
  return exit_status;
}

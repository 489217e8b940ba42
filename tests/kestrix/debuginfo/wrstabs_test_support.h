// For the stabs writer's tests: an output object to write for, the
// decoding of the two written sections into entries, and the reading of
// those entries back into a store through the stabs reader.
#ifndef TESTS_KESTRIX_DEBUGINFO_WRSTABS_TEST_SUPPORT_H
#define TESTS_KESTRIX_DEBUGINFO_WRSTABS_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debuginfo/stabs.h"
#include "debuginfo/wrstabs.h"
#include "kestrix/debuginfo/print_writer.h"

namespace wrstabs_support {

// One decoded entry of a written ".stab" section.
struct entry {
  unsigned long strx;  // string offset
  int type;            // stab type
  int other;           // unused byte
  int desc;            // description
  unsigned long value; // value
  std::string string;  // the string at strx ("" for offset 0)
};

// An object opened for writing (never written) in a private directory: it
// gives the writer its byte order and file name.
struct output_object {
  std::string dir;
  std::string path;
  bfd *abfd = nullptr;
  explicit output_object(const char *target = "elf64-x86-64") {
    bfd_init();
    char pattern[] = "/tmp/wrstabs-XXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/out.o";
    abfd = bfd_openw(path.c_str(), target);
  }
  ~output_object() {
    if (abfd != nullptr) bfd_close_all_done(abfd);
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

template <typename Bytes>
inline unsigned long field(const Bytes &b, size_t at,
                           int width, bool big) {
  unsigned long v = 0;
  for (int i = 0; i < width; ++i) {
    unsigned long byte = b[at + i];
    v |= big ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
  }
  return v;
}

template <typename Bytes>
inline std::vector<entry> decode(const Bytes &symbols, const Bytes &strings,
                                 bool big = false) {
  std::vector<entry> out;
  for (size_t at = 0; at + 12 <= symbols.size(); at += 12) {
    entry e;
    e.strx = field(symbols, at, 4, big);
    e.type = (int)field(symbols, at + 4, 1, big);
    e.other = (int)field(symbols, at + 5, 1, big);
    e.desc = (int)field(symbols, at + 6, 2, big);
    e.value = field(symbols, at + 8, 4, big);
    if (e.type != 0 && e.strx != 0 && e.strx < strings.size())
      e.string = reinterpret_cast<const char *>(strings.data() + e.strx);
    out.push_back(e);
  }
  return out;
}

// The entries as the reader sees them (header entries left out) read into
// a new store; null when the reader rejected them.
inline debug_store *read_back(const std::vector<entry> &entries,
                              std::string *messages = nullptr) {
  debug_store *store = debug_init();
  testing::internal::CaptureStderr();
  stab_reader_state *state = begin_stabs(store, nullptr, true, nullptr, 0);
  bool ok = true;
  for (const entry &e : entries) {
    if (e.type == 0) continue;
    if (!read_stab(store, state, e.type, e.desc, e.value,
                   e.strx == 0 ? "" : e.string.c_str())) {
      ok = false;
      break;
    }
  }
  if (ok) ok = finish_stabs(store, state);
  std::string text = testing::internal::GetCapturedStderr();
  if (messages != nullptr) *messages = text;
  return ok ? store : nullptr;
}

// The printed text of a store as it reads after the writer has merged its
// units into one, named by the first unit's file: every later unit line
// becomes a source line.
inline std::string as_merged(const std::string &text) {
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, 5, "unit ") == 0) {
      if (!first) line = "source " + line.substr(5);
      first = false;
    }
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

inline bool starts_with(const std::string &text, const char *prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

}  // namespace wrstabs_support

#endif

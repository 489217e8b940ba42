// Writing a plain archive for ELF targets ourselves, member by member.
#pragma once

#include <bfd.h>

#include <cstddef>
#include <string>
#include <vector>

// Layout of one archive member header: name, date, owner, group, mode,
// size, and the two-byte end mark.
const size_t ar_header_size = 60;
const size_t ar_date_at = 16, ar_date_width = 12;
const size_t ar_uid_at = 28, ar_uid_width = 6;
const size_t ar_gid_at = 34, ar_gid_width = 6;
const size_t ar_mode_at = 40, ar_mode_width = 8;
const size_t ar_size_at = 48, ar_size_width = 10;

// True when the library writes archives of `target` in the one layout
// that archive_image_writer reproduces: the common layout of ELF targets,
// with its symbol map, long-name table and name rules.
bool archive_layout_reproduced(const bfd *output);

// Builds the bytes of a new archive as the library writes them, one member
// at a time, so that no member needs to stay open until the end.  The
// symbol map and the long-name table, which come first in the file, are
// put in front when the archive is written.
class archive_image_writer {
 public:
  // `expected` is a guess of the members' total size.  `real_time` gives
  // members made here the time and owner of the run, else zeros.
  archive_image_writer(size_t expected, bool real_time);

  // Adds a member of `size` bytes named from `filename` and returns where
  // its bytes go (null, with the library's error set, when its size does
  // not fit a header).  A member made in memory gets a new header; a member
  // carried over from an input archive passes its `raw_header`.
  unsigned char *add_member(const char *filename, size_t size,
                            const unsigned char *raw_header);
  // The header of the member added last, for fields set afterwards.
  char *last_header();
  // Lists `name` in the symbol map as defined by the member added last;
  // false, with the library's error set, when memory runs out.
  bool add_symbol(const char *name);
  // Says that an object is among the members: only then is a map written.
  void note_object() { has_object = true; }

  // Writes the archive to `output` from its start: with a symbol map when
  // `with_map` (dated `map_date`).  False with the library's error set.
  bool write(bfd *output, bool with_map, long long map_date);

 private:
  bool write_all(bfd *output, bool with_map, long long map_date);

  bool real_time;                      // members made here get the run's time and owner
  bool has_object = false;             // some member is an object
  std::vector<unsigned char> body;     // the member headers and contents, in order
  size_t last_at = 0;                  // where the last header starts in body
  std::string long_names;              // the long-name table
  std::vector<size_t> symbol_members;  // per symbol: its member's header offset in body
  std::string symbol_names;            // the symbol names, each ended by a NUL
};

// The archive writer.  The library can only write an archive once every
// member is open at the same time, each with its own memory, and that
// memory (and the fresh pages it takes) dominated the copy of archives of
// many small objects.  For the layout every ELF target shares, this module
// writes the archive the library would: the magic, the symbol map (a count
// and big-endian member offsets in 32 bits, then the names, padded to an
// even size with a NUL), the long-name table ("name/" lines, padded with a
// newline), and each member's header and contents padded to an even size
// with a newline.  A member carried over from an input archive keeps its
// header but for the name, as the library keeps it; a member made in memory
// gets the header the library gives it.  Each member is added as soon as
// it is copied, and its copy can then be closed.

#include "copy/archive_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

namespace {

// The longest name that goes into a header itself, and what ends it.
const size_t short_name_limit = 15;
const char name_end = '/';

const char archive_magic[] = "!<arch>\n";
const char header_end[] = "`\n";

// Writes `value` through `format` into a field of `width`, padded with
// spaces; a longer text is cut to the field.
void spacepad(char *field, size_t width, const char *format, long value) {
  char text[24];
  snprintf(text, sizeof text, format, value);
  size_t length = strlen(text);
  if (length < width) {
    memcpy(field, text, length);
    memset(field + length, ' ', width - length);
  } else {
    memcpy(field, text, width);
  }
}

// Writes a size into the size field; false when it does not fit.
bool sizepad(char *field, uint64_t size) {
  char text[24];
  snprintf(text, sizeof text, "%-10" PRIu64, size);
  size_t length = strlen(text);
  if (length > ar_size_width) return false;
  memcpy(field, text, length);
  memset(field + length, ' ', ar_size_width - length);
  return true;
}

// The name a member is stored under: its file name without directories.
const char *stored_name(const char *filename) {
  const char *slash = strrchr(filename, '/');
  return slash != nullptr ? slash + 1 : filename;
}

void put_big_endian_32(std::string &out, uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

}  // namespace

bool archive_layout_reproduced(const bfd *output) {
  static const bfd_target *model = bfd_find_target("elf64-x86-64", nullptr);
  const bfd_target *target = output->xvec;
  if (model == nullptr || bfd_get_flavour(output) != bfd_target_elf_flavour ||
      bfd_is_thin_archive(output) ||
      (output->flags & (BFD_TRADITIONAL_FORMAT | BFD_ARCHIVE_FULL_PATH)) != 0)
    return false;
  return target->ar_pad_char == model->ar_pad_char &&
         target->ar_max_namelen == short_name_limit &&
         model->ar_max_namelen == short_name_limit && model->ar_pad_char == name_end &&
         target->write_armap == model->write_armap &&
         target->_bfd_construct_extended_name_table ==
             model->_bfd_construct_extended_name_table &&
         target->_bfd_truncate_arname == model->_bfd_truncate_arname &&
         target->_bfd_update_armap_timestamp == model->_bfd_update_armap_timestamp &&
         target->_bfd_write_contents[bfd_archive] == model->_bfd_write_contents[bfd_archive];
}

archive_image_writer::archive_image_writer(size_t expected, bool run_time)
    : real_time(run_time) {
  body.reserve(expected);
}

unsigned char *archive_image_writer::add_member(const char *filename, size_t size,
                                                const unsigned char *raw_header) {
  const char *name = stored_name(filename);
  size_t length = strlen(name);
  size_t at = body.size();
  size_t padded = size + (size & 1);
  try {
    body.resize(at + ar_header_size + padded);
    if (length > short_name_limit) long_names.reserve(long_names.size() + length + 2);
  } catch (const std::bad_alloc &) {
    body.resize(at);
    bfd_set_error(bfd_error_no_memory);
    return nullptr;
  }
  char *header = reinterpret_cast<char *>(&body[at]);
  if (raw_header != nullptr) {
    memcpy(header, raw_header, ar_header_size);
  } else {
    memset(header, ' ', ar_header_size);
    spacepad(header + ar_date_at, ar_date_width, "%-12ld", real_time ? long(time(nullptr)) : 0);
    spacepad(header + ar_uid_at, ar_uid_width, "%ld", real_time ? long(getuid()) : 0);
    spacepad(header + ar_gid_at, ar_gid_width, "%ld", real_time ? long(getgid()) : 0);
    spacepad(header + ar_mode_at, ar_mode_width, "%-8lo", 0644);
    if (!sizepad(header + ar_size_at, size)) {
      body.resize(at);
      bfd_set_error(bfd_error_file_too_big);
      return nullptr;
    }
    memcpy(header + ar_header_size - 2, header_end, 2);
    // The name goes in first cut to the field, ended only when shorter;
    // a long name is then replaced by its place in the long-name table,
    // which leaves the last byte of the field a space.
    size_t kept = std::min(length, short_name_limit);
    memcpy(header, name, kept);
    if (kept < short_name_limit) header[kept] = name_end;
  }
  if (length > short_name_limit) {
    size_t offset = long_names.size();
    long_names.append(name, length);
    long_names += name_end;
    long_names += '\n';
    header[0] = name_end;
    spacepad(header + 1, short_name_limit - 1, "%-ld", long(offset));
  } else if (strncmp(name, header, length) != 0 || header[length] != name_end) {
    memcpy(header, name, length);
    header[length] = name_end;
  }
  last_at = at;
  if (padded != size) body[at + ar_header_size + size] = '\n';
  return &body[at + ar_header_size];
}

char *archive_image_writer::last_header() {
  return reinterpret_cast<char *>(&body[last_at]);
}

bool archive_image_writer::add_symbol(const char *name) {
  try {
    symbol_members.push_back(last_at);
    symbol_names.append(name);
    symbol_names += '\0';
  } catch (const std::bad_alloc &) {
    bfd_set_error(bfd_error_no_memory);
    return false;
  }
  return true;
}

bool archive_image_writer::write(bfd *output, bool with_map, long long map_date) {
  try {
    return write_all(output, with_map, map_date);
  } catch (const std::bad_alloc &) {
    bfd_set_error(bfd_error_no_memory);
    return false;
  }
}

bool archive_image_writer::write_all(bfd *output, bool with_map, long long map_date) {
  std::string head(archive_magic, sizeof archive_magic - 1);
  // Where the first member's header lands: after the map and the table.
  uint64_t table_size = long_names.size();
  uint64_t table_room = table_size != 0 ? ar_header_size + table_size : 0;
  table_room += table_room % 2;
  if (with_map && has_object) {
    uint64_t map_size = 4 + 4 * uint64_t(symbol_members.size()) + symbol_names.size();
    bool padded = map_size & 1;
    map_size += padded;
    uint64_t first = head.size() + ar_header_size + map_size + table_room;
    char header[ar_header_size];
    memset(header, ' ', ar_header_size);
    header[0] = name_end;
    if (!sizepad(header + ar_size_at, map_size) ||
        first + body.size() > uint64_t(UINT32_MAX)) {
      bfd_set_error(bfd_error_file_too_big);
      return false;
    }
    spacepad(header + ar_date_at, ar_date_width, "%ld", long(map_date));
    spacepad(header + ar_uid_at, ar_uid_width, "%ld", 0);
    spacepad(header + ar_gid_at, ar_gid_width, "%ld", 0);
    spacepad(header + ar_mode_at, ar_mode_width, "%-7lo", 0);
    memcpy(header + ar_header_size - 2, header_end, 2);
    head.append(header, ar_header_size);
    head.reserve(head.size() + map_size + table_room);
    put_big_endian_32(head, uint32_t(symbol_members.size()));
    for (size_t at : symbol_members) put_big_endian_32(head, uint32_t(first + at));
    head += symbol_names;
    if (padded) head += '\0';
  }
  if (table_size != 0) {
    char header[ar_header_size];
    memset(header, ' ', ar_header_size);
    header[0] = header[1] = name_end;
    if (!sizepad(header + ar_size_at, (table_size + 1) & ~uint64_t(1))) {
      bfd_set_error(bfd_error_file_too_big);
      return false;
    }
    memcpy(header + ar_header_size - 2, header_end, 2);
    head.append(header, ar_header_size);
    head += long_names;
    if (table_size & 1) head += '\n';
  }
  return bfd_seek(output, 0, SEEK_SET) == 0 &&
         bfd_bwrite(head.data(), head.size(), output) == head.size() &&
         (body.empty() || bfd_bwrite(body.data(), body.size(), output) == body.size());
}

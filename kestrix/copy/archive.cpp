// Archive copying.  Each object member is copied into an object held in
// memory; the members that are not objects are carried over unchanged; no
// member ever touches the file system on its own.  An intact input archive
// is read into memory in one piece and the library reads its members from
// there, so the many small reads and seeks of a member-by-member copy cost
// no system call each.  Where the output has the common ELF archive layout
// (archive_writer), each member goes into the new archive as soon as it is
// copied and its copy is closed at once, with its header fields set from
// the input member (or to fixed values) and the symbol map given a fixed
// time: copying the same archive twice gives the same bytes.  Otherwise
// (thin archives, other layouts, an input read from the file) the library
// writes the archive from all the copies at the end, giving the members it
// made the time and owner of the run, and those fields are then set in the
// written file, read back in one piece.

#include "copy/archive.h"

#include "copy/addrsig.h"
#include "copy/archive_writer.h"
#include "copy/debugfiles.h"
#include "copy/engine.h"
#include "copy/services.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The header fields one output member gets.
struct member_stamp {
  long long date;  // modification time
  long long uid;   // owner
  long long gid;   // group
  unsigned mode;   // file mode
};

const char archive_magic[] = "!<arch>\n";

// Largest archive read into memory; a larger one is read from the file.
const off_t archive_image_limit = off_t(256) << 20;

// Initial size of the library's hash tables while members are copied.
const unsigned long member_hash_size = 127;

member_stamp stamp_for(bfd *member) {
  member_stamp stamp{archive_fixed_time(), 0, 0, 0100644};
  if (copy_settings.member_headers == MEMBER_HEADERS_ZERO) {
    stamp.date = 0;
    return stamp;
  }
  struct stat info;
  if (bfd_stat_arch_elt(member, &info) == 0) {
    stamp.date = info.st_mtime;
    stamp.uid = info.st_uid;
    stamp.gid = info.st_gid;
    stamp.mode = info.st_mode;
  }
  return stamp;
}

// Writes `value` left-aligned and space-padded into a header field; a
// value too wide for the field leaves the field as it is.
void put_field(char *field, size_t width, const char *format, long long value) {
  char text[32];
  int length = snprintf(text, sizeof text, format, value);
  if (length < 0 || size_t(length) > width) return;
  memset(field, ' ', width);
  memcpy(field, text, length);
}

// Sets the date, owner, group and mode fields of a member header.
void stamp_header(char *header, const member_stamp &stamp) {
  put_field(header + ar_date_at, ar_date_width, "%lld", stamp.date);
  put_field(header + ar_uid_at, ar_uid_width, "%lld", stamp.uid);
  put_field(header + ar_gid_at, ar_gid_width, "%lld", stamp.gid);
  put_field(header + ar_mode_at, ar_mode_width, "%llo", (long long)stamp.mode);
}

// Symbol maps and name tables: headers that are not members.
bool is_special_member(const char *name) {
  if (name[0] == '/')
    return name[1] == ' ' || name[1] == '/' || strncmp(name + 1, "SYM64/", 6) == 0;
  return strncmp(name, "__.SYMDEF", 9) == 0 || strncmp(name, "ARFILENAMES/", 12) == 0;
}

// The archive just written, open as `fd`: read whole into memory when it
// is no larger than archive_image_limit, so that its headers cost no
// system call each, else read piece by piece.
struct written_archive {
  int fd;
  std::unique_ptr<unsigned char[]> bytes;  // the whole file, or null
  size_t size = 0;                         // bytes held

  explicit written_archive(int file) : fd(file) {
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size <= 0 || info.st_size > archive_image_limit) return;
    size_t length = size_t(info.st_size);
    std::unique_ptr<unsigned char[]> whole(new unsigned char[length]);
    size_t done = 0;
    while (done < length) {
      ssize_t got = pread(fd, whole.get() + done, length - done, off_t(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      done += size_t(got);
    }
    bytes = std::move(whole);
    size = length;
  }

  // Up to `length` bytes at `at` into `buffer`: the count read, or -1.
  ssize_t read(off_t at, void *buffer, size_t length) const {
    if (bytes == nullptr) return pread(fd, buffer, length, at);
    if (at < 0) return -1;
    if (size_t(at) >= size) return 0;
    size_t count = std::min(length, size - size_t(at));
    memcpy(buffer, bytes.get() + at, count);
    return ssize_t(count);
  }

  // The `length` bytes at `at` when they are held, else null.
  unsigned char *held(off_t at, unsigned long long length) const {
    if (bytes == nullptr || at < 0 || size_t(at) > size || length > size - size_t(at))
      return nullptr;
    return bytes.get() + at;
  }
};

// Sets the header fields of the archive written at `path`, member by
// member in order, and the links the library leaves out of object members.  False with a message when the file cannot be read back
// as the archive just written.
bool restore_member_headers(const char *path, const char *display,
                            const std::vector<member_stamp> &stamps) {
  int fd = open(path, O_RDWR | O_NOFOLLOW);
  if (fd < 0) {
    fprintf(stderr, "%s: %s: %s\n", program_name, display, strerror(errno));
    return false;
  }
  written_archive written(fd);
  char magic[8];
  bool ok = written.read(0, magic, sizeof magic) == ssize_t(sizeof magic) &&
            memcmp(magic, archive_magic, sizeof magic) == 0;
  off_t at = sizeof magic;
  size_t next = 0;
  while (ok) {
    char header[ar_header_size + 1];
    ssize_t got = written.read(at, header, ar_header_size);
    if (got == 0) break;
    if (got != ssize_t(ar_header_size) || memcmp(header + 58, "`\n", 2) != 0) {
      ok = false;
      break;
    }
    header[ar_header_size] = '\0';
    char before[ar_header_size];
    memcpy(before, header, ar_header_size);
    char size_text[ar_size_width + 1];
    memcpy(size_text, header + ar_size_at, ar_size_width);
    size_text[ar_size_width] = '\0';
    char *end = nullptr;
    unsigned long long size = strtoull(size_text, &end, 10);
    if (end == size_text) {
      ok = false;
      break;
    }
    if (is_special_member(header)) {
      if (header[0] == '/' && header[1] == ' ' &&
          copy_settings.member_headers != MEMBER_HEADERS_REAL_TIME)
        put_field(header + ar_date_at, ar_date_width, "%lld", archive_fixed_time());
    } else if (next < stamps.size()) {
      if (!link_address_significance(fd, at + ar_header_size, size,
                                     written.held(at + ar_header_size, size))) {
        fprintf(stderr, "%s: %s: %s\n", program_name, display, strerror(errno));
        close(fd);
        return false;
      }
      stamp_header(header, stamps[next++]);
    }
    if (memcmp(before, header, ar_header_size) != 0 &&
        pwrite(fd, header, ar_header_size, at) != ssize_t(ar_header_size)) {
      fprintf(stderr, "%s: %s: %s\n", program_name, display, strerror(errno));
      close(fd);
      return false;
    }
    at += ar_header_size + size + (size & 1);
  }
  if (close(fd) != 0 && ok) {
    fprintf(stderr, "%s: %s: %s\n", program_name, display, strerror(errno));
    return false;
  }
  if (!ok || next != stamps.size()) {
    fprintf(stderr, "%s: %s: cannot read back the archive just written\n", program_name,
            display);
    return false;
  }
  return true;
}

// A new object in memory for a copy of `member`, with the output target
// (that of `archive`, the new archive), or the member's own when none is
// named.
bfd *create_member_copy(bfd *member, const char *output_target, bfd *archive) {
  // The library sets up a new object for the target it is created with,
  // once: the target is taken from a file that has it.
  bfd *copy = bfd_create(bfd_get_filename(member), output_target ? archive : member);
  if (copy == nullptr) return nullptr;
  if ((output_target != nullptr && bfd_find_target(output_target, copy) == nullptr) ||
      !bfd_make_writable(copy)) {
    bfd_close_all_done(copy);
    return nullptr;
  }
  prepare_output_bfd(copy);
  return copy;
}

// Copies one object member into memory, for the new archive `archive`;
// null (with exit_status set) when the copy failed.
bfd *copy_object_member(bfd *member, const char *output_target, bfd *archive) {
  bfd *copy = create_member_copy(member, output_target, archive);
  if (copy == nullptr) {
    report_bfd_error(bfd_get_filename(member));
    exit_status = 1;
    return nullptr;
  }
  int before = exit_status;
  exit_status = 0;
  copy_object_file(member, copy);
  bool failed = exit_status != 0;
  exit_status |= before;
  // Making the copy readable writes it into its memory.
  if (!failed && !bfd_make_readable(copy)) {
    report_bfd_error(bfd_get_filename(member));
    exit_status = 1;
    failed = true;
  }
  if (failed) {
    bfd_close_all_done(copy);
    return nullptr;
  }
  return copy;
}

// An input archive read whole: the stream the library reads it through.
struct archive_image {
  std::unique_ptr<unsigned char[]> bytes;  // the file's contents
  size_t size = 0;                         // their length
  struct stat info;                        // the file's own status
  bool plain_names = true;                 // no member header holds a name of another
                                           // archive layout
};

// The image of the archive open in memory, and that archive: its members'
// bytes and headers are taken from there when the archive is copied.
const archive_image *held_image = nullptr;
const bfd *held_archive = nullptr;

// Set when the library has taken the image over: from then on it deletes
// the image when the archive is closed.
bool image_taken = false;

void *take_image(bfd *, void *image) {
  image_taken = true;
  return image;
}

file_ptr read_image(bfd *, void *stream, void *buffer, file_ptr count, file_ptr offset) {
  const archive_image *image = static_cast<const archive_image *>(stream);
  if (offset < 0 || count < 0) {
    errno = EINVAL;
    return -1;
  }
  if (uint64_t(offset) >= image->size) return 0;
  size_t length = std::min<uint64_t>(uint64_t(count), image->size - uint64_t(offset));
  memcpy(buffer, image->bytes.get() + offset, length);
  return file_ptr(length);
}

// Members share the archive's stream, and the library closes it for each
// member it closes: only the archive's own close ends the image.
int close_image(bfd *file, void *stream) {
  if (file->my_archive != nullptr) return 0;
  if (stream == held_image) {
    held_image = nullptr;
    held_archive = nullptr;
  }
  delete static_cast<archive_image *>(stream);
  return 0;
}

int stat_image(bfd *, void *stream, struct stat *info) {
  *info = static_cast<const archive_image *>(stream)->info;
  return 0;
}

// The input archive last read whose member headers ran past its end: a
// member claiming more bytes than the file holds hides the members after
// it, which the library then neither reads nor reports.
std::string overrun_archive;

// Reads the size field of the member header at `header`: digits, then
// spaces to the end of the field.
bool read_size_field(const unsigned char *header, unsigned long long &size) {
  size = 0;
  size_t digit = 0;
  for (; digit < ar_size_width && header[ar_size_at + digit] >= '0' &&
         header[ar_size_at + digit] <= '9'; digit++)
    size = size * 10 + (header[ar_size_at + digit] - '0');
  if (digit == 0) return false;
  for (; digit < ar_size_width; digit++)
    if (header[ar_size_at + digit] != ' ') return false;
  return true;
}

// True when the member headers of the archive in `image` follow each
// other up to its very end.  Only such an archive is read from memory: a
// damaged one is read from the file, where the library finds and reports
// the damage as it always has.  A member that runs past the end is
// remembered in overrun_archive.
bool members_fill_image(archive_image &image, const char *path) {
  const unsigned char *bytes = image.bytes.get();
  size_t at = sizeof archive_magic - 1;
  while (at < image.size) {
    if (image.size - at < ar_header_size || memcmp(bytes + at + 58, "`\n", 2) != 0) return false;
    unsigned long long size = 0;
    if (!read_size_field(bytes + at, size)) return false;
    const char *name = reinterpret_cast<const char *>(bytes + at);
    if (strncmp(name, "#1/", 3) == 0 || strncmp(name, "__.SYMDEF", 9) == 0 ||
        strncmp(name, "ARFILENAMES/", 12) == 0)
      image.plain_names = false;
    size_t room = image.size - at - ar_header_size;
    if (size > room) {
      overrun_archive = path;
      return false;
    }
    at += ar_header_size + size_t(size);
    if (size & 1) {
      if (at == image.size) return false;
      at++;
    }
  }
  return true;
}

// The whole of the archive open as `fd`, or null.
archive_image *read_archive_image(int fd, const char *path) {
  auto image = std::make_unique<archive_image>();
  const size_t magic_size = sizeof archive_magic - 1;
  char magic[magic_size];
  if (fstat(fd, &image->info) != 0 || !S_ISREG(image->info.st_mode) ||
      image->info.st_size < off_t(magic_size) || image->info.st_size > archive_image_limit ||
      pread(fd, magic, magic_size, 0) != ssize_t(magic_size) ||
      memcmp(magic, archive_magic, magic_size) != 0)
    return nullptr;
  image->size = size_t(image->info.st_size);
  // Left unset: every byte is read over.
  image->bytes.reset(new unsigned char[image->size]);
  size_t done = 0;
  while (done < image->size) {
    ssize_t got = pread(fd, image->bytes.get() + done, image->size - done, off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;
    done += size_t(got);
  }
  if (!members_fill_image(*image, path)) return nullptr;
  return image.release();
}

// True when `input` is open from its image and its copy can be written
// here, member by member, as the library would write it to `output`.
bool writes_members_directly(const bfd *input, const bfd *output) {
  return held_image != nullptr && input == held_archive && held_image->plain_names &&
         !bfd_is_thin_archive(input) && archive_layout_reproduced(output);
}

// The contents of `member` in the held image, right after its header, and
// their size as the header gives it; null when they are not held whole.
const unsigned char *held_member(const bfd *member, unsigned long long &size) {
  if (held_image == nullptr || member->my_archive != held_archive) return nullptr;
  ufile_ptr origin = member->origin;
  if (origin < ar_header_size || origin > held_image->size) return nullptr;
  const unsigned char *contents = held_image->bytes.get() + origin;
  if (memcmp(contents - 2, "`\n", 2) != 0 || !read_size_field(contents - ar_header_size, size) ||
      size > held_image->size - origin)
    return nullptr;
  return contents;
}

// True when the library lists `symbol` in an archive's symbol map: a
// defined global, weak or unique symbol, or a common one.
bool listed_in_map(const asymbol *symbol) {
  const asection *section = symbol->section;
  return ((symbol->flags & (BSF_GLOBAL | BSF_WEAK | BSF_INDIRECT | BSF_GNU_UNIQUE)) != 0 ||
          bfd_is_com_section(section)) &&
         !bfd_is_und_section(section);
}

// The marker of an object that holds only the compiler's intermediate code.
bool is_slim_marker(const char *name) {
  return name[0] == '_' && name[1] == '_' &&
         strcmp(name + (name[2] == '_'), "__gnu_lto_slim") == 0;
}

// Adds the member `copy` to `writer`, with the symbols it defines for the
// map.  False with the library's error set.
bool add_object_copy(archive_image_writer &writer, bfd *copy, const member_stamp &stamp) {
  ufile_ptr size = bfd_get_size(copy);
  unsigned char *bytes = writer.add_member(bfd_get_filename(copy), size, nullptr);
  if (bytes == nullptr || bfd_seek(copy, 0, SEEK_SET) != 0 ||
      bfd_bread(bytes, size, copy) != bfd_size_type(size))
    return false;
  stamp_header(writer.last_header(), stamp);
  // A copy that the library cannot read back as an object (its target
  // matches ambiguously, say) counts as no object, and lists no symbol.
  if (bfd_get_format(copy) == bfd_object) writer.note_object();
  if (bfd_get_format(copy) == bfd_object && (bfd_get_file_flags(copy) & HAS_SYMS) != 0) {
    long storage = bfd_get_symtab_upper_bound(copy);
    if (storage < 0) return false;
    if (storage > 0) {
      std::vector<asymbol *> symbols(size_t(storage) / sizeof(asymbol *) + 1);
      long count = bfd_canonicalize_symtab(copy, symbols.data());
      if (count < 0) return false;
      for (long i = 0; i < count; i++) {
        if (!listed_in_map(symbols[i])) continue;
        const char *name = bfd_asymbol_name(symbols[i]);
        if (copy->lto_slim_object && is_slim_marker(name))
          _bfd_error_handler("%pB: plugin needed to handle lto object", copy);
        if (!writer.add_symbol(name)) return false;
      }
    }
  }
  // Links that the library leaves out of the copy.
  link_address_significance(-1, 0, size_t(size), bytes);
  return true;
}

// Adds `member`, which is not an object, to `writer` as it is.
bool add_carried_member(archive_image_writer &writer, bfd *member, const member_stamp &stamp) {
  unsigned long long size = 0;
  const unsigned char *contents = held_member(member, size);
  if (contents == nullptr) {
    bfd_set_error(bfd_error_malformed_archive);
    return false;
  }
  unsigned char *bytes =
      writer.add_member(bfd_get_filename(member), size, contents - ar_header_size);
  if (bytes == nullptr) return false;
  memcpy(bytes, contents, size);
  stamp_header(writer.last_header(), stamp);
  link_address_significance(-1, 0, size_t(size), bytes);
  return true;
}

// The date the symbol map gets.
long long map_date() {
  if (copy_settings.member_headers == MEMBER_HEADERS_REAL_TIME) return time(nullptr);
  long long fixed = archive_fixed_time();
  char text[32];
  return snprintf(text, sizeof text, "%lld", fixed) <= int(ar_date_width) ? fixed : 0;
}

}  // namespace

bfd *open_archive_in_memory(const char *path, const char *target) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  overrun_archive.clear();
  archive_image *image = read_archive_image(fd, path);
  close(fd);
  if (image == nullptr) return nullptr;
  image_taken = false;
  bfd *input = bfd_openr_iovec(path, target, take_image, image, read_image, close_image,
                               stat_image);
  // Once taken, the library has deleted the image on a failure too.
  if (input == nullptr && !image_taken) delete image;
  if (input != nullptr) {
    held_image = image;
    held_archive = input;
  }
  return input;
}

long long archive_fixed_time() {
  const char *text = getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return 0;
  char *end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < 0) return 0;
  return value;
}

void copy_archive_members(bfd *input, bfd *output, const char *output_target,
                          const char *output_path) {
  const std::string display = bfd_get_filename(output);
  int before = exit_status;
  exit_status = 0;
  // Every member's copy sets up string tables whose hash tables the
  // library sizes for whole programs; clearing those dominated the copy of
  // archives of many small objects.  The size changes no output byte.
  unsigned long hash_size = bfd_hash_set_default_size(member_hash_size);
  output->has_armap = input->has_armap;
  // No time of the run goes into the archive, unless -U asks for the
  // library's date of the symbol map.
  if (copy_settings.member_headers == MEMBER_HEADERS_REAL_TIME)
    output->flags &= ~BFD_DETERMINISTIC_OUTPUT;
  else
    output->flags |= BFD_DETERMINISTIC_OUTPUT;
  bool failed = false;
  if (!bfd_set_format(output, bfd_get_format(input))) {
    report_bfd_error(bfd_get_filename(output));
    failed = true;
  }

  // Written here, member by member, or else by the library.
  std::unique_ptr<archive_image_writer> writer;
  if (!failed && writes_members_directly(input, output))
    writer = std::make_unique<archive_image_writer>(
        held_image->size + held_image->size / 8,
        copy_settings.member_headers == MEMBER_HEADERS_REAL_TIME);
  bool write_failed = false;  // the writer could not take a member
  bfd_error_type write_error = bfd_error_no_error;  // why
  std::vector<member_stamp> stamps;
  std::vector<bfd *> copies;  // closed once the archive is written
  bfd **chain = &output->archive_head;
  bfd_set_error(bfd_error_no_error);
  bfd *member = failed ? nullptr : bfd_openr_next_archived_file(input, nullptr);
  while (member != nullptr) {
    // The library hands members only some of the archive's flags.
    prepare_input_bfd(member);
    bool is_object = bfd_check_format(member, bfd_object);
    bfd_error_type why = bfd_get_error();
    bfd *added = nullptr;
    bool close_member = true;
    // Not an object: its bytes go into the archive unchanged.  A member
    // the library finds damaged is reported as well.
    if (!is_object && why != bfd_error_file_not_recognized && why != bfd_error_wrong_format &&
        why != bfd_error_wrong_object_format) {
      report_bfd_error(bfd_get_filename(member));
      exit_status = 1;
    }
    if (writer != nullptr) {
      // Each member goes into the new archive at once, and its copy is
      // closed before the next member is copied.
      bool taken = true;
      if (is_object) {
        bfd *copy = copy_object_member(member, output_target, output);
        if (copy != nullptr) {
          taken = write_failed || add_object_copy(*writer, copy, stamp_for(member));
          bfd_close(copy);
        }
      } else {
        taken = write_failed || add_carried_member(*writer, member, stamp_for(member));
      }
      if (!taken) {
        write_failed = true;
        write_error = bfd_get_error();
      }
    } else if (is_object) {
      added = copy_object_member(member, output_target, output);
      if (added != nullptr) copies.push_back(added);
    } else {
      // Read from the input when the library writes the archive.
      added = member;
      close_member = false;
    }
    if (added != nullptr) {
      stamps.push_back(stamp_for(member));
      *chain = added;
      chain = &added->archive_next;
    }
    bfd_set_error(bfd_error_no_error);
    bfd *next = bfd_openr_next_archived_file(input, member);
    if (close_member) bfd_close(member);
    member = next;
  }
  *chain = nullptr;
  if (!failed && bfd_get_error() != bfd_error_no_more_archived_files &&
      bfd_get_error() != bfd_error_no_error) {
    // A damaged member header ends the walk early: report it rather than
    // write a shorter archive.
    report_bfd_error(bfd_get_filename(input));
    failed = true;
  }
  bool written = false;
  if (writer != nullptr) {
    if (failed || exit_status != 0) {
      exit_status = 1;
      bfd_close_all_done(output);
    } else if (write_failed || !writer->write(output, output->has_armap, map_date())) {
      if (write_failed) bfd_set_error(write_error);
      report_bfd_error(display.c_str());
      exit_status = 1;
      bfd_close_all_done(output);
    } else if (!bfd_close_all_done(output)) {
      report_bfd_error(display.c_str());
      exit_status = 1;
    }
    writer.reset();
  } else if (failed || exit_status != 0) {
    // The output is deleted: writing it would only repeat the failures.
    exit_status = 1;
    bfd_close_all_done(output);
  } else if (!bfd_close(output)) {
    // (The failed close has freed the output.)
    report_bfd_error(display.c_str());
    exit_status = 1;
  } else if (!overrun_archive.empty() && overrun_archive == bfd_get_filename(input)) {
    // The library read the members it found, and wrote no error; but a
    // member claims more than the file holds, and the members it covers
    // would be lost without a word.  (A member the library cannot read
    // whole has been reported by the write above.)
    fprintf(stderr, "%s: %s: a member's size runs past the end of the archive\n",
            program_name, bfd_get_filename(input));
    exit_status = 1;
  } else {
    written = true;
  }
  for (bfd *copy : copies) bfd_close(copy);
  if (!bfd_close(input)) {
    report_bfd_error(bfd_get_filename(input));
    exit_status = 1;
  }
  if (written && !restore_member_headers(output_path, display.c_str(), stamps))
    exit_status = 1;
  exit_status |= before;
  bfd_hash_set_default_size(hash_size);
}

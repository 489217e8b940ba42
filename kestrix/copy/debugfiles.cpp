// Debugging files.  --only-keep-debug leaves a file with the debugging
// sections and the symbol table while every loaded section keeps only its
// header; --add-gnu-debuglink records in the stripped program the name of
// that file and the CRC-32 of its bytes, which a debugger checks before it
// uses the file.  Compression of debugging sections is the object library's
// work: it is asked for by flags on the two files.  --strip-sections ends
// with an output that has no section header table at all; the library
// always writes one, so the finished file is trimmed here: the header
// fields are cleared and the file cut after the last byte a segment holds.

#include "copy/debugfiles.h"

#include "copy/engine.h"
#include "copy/services.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

// The output's .gnu_debuglink section while it is being copied.
static asection *debuglink_section = nullptr;

// The library flags that ask for one kind of compression.
static flagword compression_flags(debug_compression_kind kind) {
  switch (kind) {
    case COMPRESS_ZLIB: return BFD_COMPRESS | BFD_COMPRESS_GABI;
    case COMPRESS_ZSTD: return BFD_COMPRESS | BFD_COMPRESS_GABI | BFD_COMPRESS_ZSTD;
    default: return 0;
  }
}

// The library compresses and decompresses debugging sections as it reads
// them, so the input carries the request as well as the output.
void prepare_input_bfd(bfd *input) {
  const flagword all = BFD_COMPRESS | BFD_COMPRESS_GABI | BFD_COMPRESS_ZSTD | BFD_DECOMPRESS;
  if (copy_settings.debug_compression == COMPRESS_KEEP) return;
  input->flags &= ~all;
  if (copy_settings.debug_compression == COMPRESS_NONE)
    input->flags |= BFD_DECOMPRESS;
  else
    input->flags |= compression_flags(copy_settings.debug_compression);
}

void prepare_output_bfd(bfd *output) {
  if (copy_settings.debug_compression != COMPRESS_KEEP) {
    output->flags &= ~(BFD_COMPRESS | BFD_COMPRESS_GABI | BFD_COMPRESS_ZSTD);
    output->flags |= compression_flags(copy_settings.debug_compression);
  }
}

bool create_debuglink_section(bfd *output) {
  debuglink_section = nullptr;
  if (copy_settings.debuglink_file == nullptr) return true;
  debuglink_section = bfd_create_gnu_debuglink_section(output, copy_settings.debuglink_file);
  if (debuglink_section == nullptr) {
    fprintf(stderr, "%s: %s: cannot add the debugging link to %s: %s\n", program_name,
            bfd_get_filename(output), copy_settings.debuglink_file, bfd_errmsg(bfd_get_error()));
    return false;
  }
  return true;
}

// The CRC-32 of a whole file as the debugging link holds it; false with
// errno set when the file cannot be read.
static bool file_crc32(const char *path, unsigned long *crc) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  std::vector<unsigned char> buffer(65536);
  *crc = 0;
  for (;;) {
    ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      int error = errno;
      close(fd);
      errno = error;
      return got == 0;
    }
    *crc = bfd_calc_gnu_debuglink_crc32(*crc, buffer.data(), got);
  }
}

// The contents are made here rather than by the library's own call, which
// does not release its buffer.
bool fill_debuglink_section(bfd *output) {
  if (debuglink_section == nullptr) return true;
  const char *path = copy_settings.debuglink_file;
  unsigned long crc = 0;
  if (!file_crc32(path, &crc)) {
    fprintf(stderr, "%s: %s: %s\n", program_name, path, strerror(errno));
    return false;
  }
  const char *slash = strrchr(path, '/');
  std::string name = slash != nullptr ? slash + 1 : path;
  size_t padded = (name.size() + 1 + 3) & ~size_t(3);
  std::vector<unsigned char> contents(padded + 4, 0);
  memcpy(contents.data(), name.data(), name.size());
  bfd_put_32(output, crc, contents.data() + padded);
  if (contents.size() != bfd_section_size(debuglink_section) ||
      !bfd_set_section_contents(output, debuglink_section, contents.data(), 0, contents.size())) {
    fprintf(stderr, "%s: %s: cannot add the debugging link to %s: %s\n", program_name,
            bfd_get_filename(output), path, bfd_errmsg(bfd_get_error()));
    return false;
  }
  return true;
}

static uint64_t field(const unsigned char *p, int width, bool big_endian) {
  uint64_t value = 0;
  for (int i = 0; i < width; i++) value |= uint64_t(p[i]) << (big_endian ? 8 * (width - 1 - i) : 8 * i);
  return value;
}

static void put_field(unsigned char *p, int width, bool big_endian, uint64_t value) {
  for (int i = 0; i < width; i++) p[big_endian ? width - 1 - i : i] = (value >> (8 * i)) & 0xff;
}

static bool read_exact(int fd, uint64_t offset, void *buffer, size_t size) {
  return pread(fd, buffer, size, offset) == ssize_t(size);
}

const char strip_sections_refusal[] =
    "only executables and shared objects can do without section headers";

bool remove_section_headers(const char *path, const char *shown) {
  int fd = open(path, O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "%s: %s: %s\n", program_name, shown, strerror(errno));
    return false;
  }
  unsigned char header[64];
  const char *problem = nullptr;
  if (!read_exact(fd, 0, header, sizeof header) || memcmp(header, "\177ELF", 4) != 0)
    problem = "not an ELF file";
  bool wide = header[4] == 2, big = header[5] == 2;
  uint64_t type = problem ? 0 : field(&header[16], 2, big);
  if (problem == nullptr && type != 2 && type != 3)
    problem = strip_sections_refusal;
  uint64_t end = wide ? 64 : 52;
  if (problem == nullptr) {
    uint64_t phoff = wide ? field(&header[0x20], 8, big) : field(&header[0x1c], 4, big);
    unsigned phentsize = field(&header[wide ? 0x36 : 0x2a], 2, big);
    unsigned phnum = field(&header[wide ? 0x38 : 0x2c], 2, big);
    if (phnum == 0 || phentsize < (wide ? 56u : 32u)) problem = "it has no program headers";
    std::vector<unsigned char> table(size_t(phnum) * phentsize);
    if (problem == nullptr && !read_exact(fd, phoff, table.data(), table.size()))
      problem = "its program headers cannot be read";
    if (problem == nullptr) {
      end = std::max(end, phoff + table.size());
      for (unsigned i = 0; i < phnum; i++) {
        const unsigned char *ph = &table[size_t(i) * phentsize];
        uint64_t offset = wide ? field(ph + 8, 8, big) : field(ph + 4, 4, big);
        uint64_t filesz = wide ? field(ph + 32, 8, big) : field(ph + 16, 4, big);
        end = std::max(end, offset + filesz);
      }
    }
  }
  if (problem != nullptr) {
    fprintf(stderr, "%s: %s: --strip-sections: %s\n", program_name, shown, problem);
    close(fd);
    return false;
  }
  // e_shoff, e_shentsize, e_shnum and e_shstrndx.
  put_field(&header[wide ? 0x28 : 0x20], wide ? 8 : 4, big, 0);
  put_field(&header[wide ? 0x3a : 0x2e], 2, big, 0);
  put_field(&header[wide ? 0x3c : 0x30], 2, big, 0);
  put_field(&header[wide ? 0x3e : 0x32], 2, big, 0);
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && pwrite(fd, header, sizeof header, 0) == ssize_t(sizeof header) &&
            (uint64_t(info.st_size) <= end || ftruncate(fd, end) == 0);
  if (!ok) fprintf(stderr, "%s: %s: %s\n", program_name, shown, strerror(errno));
  if (close(fd) != 0 && ok) {
    fprintf(stderr, "%s: %s: %s\n", program_name, shown, strerror(errno));
    ok = false;
  }
  return ok;
}

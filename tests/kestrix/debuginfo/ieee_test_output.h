// Output objects for the IEEE-695 writer's tests: an ELF object opened for
// writing in a private temporary directory, with the sections a test names.
#pragma once

#include <bfd.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "debuginfo/debug.h"
#include "debuginfo/wrieee.h"
#include "ieee_listing.h"

namespace ieee_test {

struct section_layout {
  const char *name;
  bfd_vma vma;
  bfd_size_type size;
  flagword flags;
};

// Code and data flags as the copy engine would leave them.
constexpr flagword CODE = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY;
constexpr flagword RODATA = SEC_ALLOC | SEC_LOAD | SEC_READONLY;
constexpr flagword DATA = SEC_ALLOC | SEC_LOAD;

class output_object {
 public:
  explicit output_object(const std::vector<section_layout> &sections,
                         const char *basename = "prog.o") {
    bfd_init();
    char dir_template[] = "/tmp/wrieee-XXXXXX";
    const char *made = mkdtemp(dir_template);
    dir_ = made != nullptr ? made : "/tmp";
    path_ = dir_ + "/" + basename;
    abfd_ = bfd_openw(path_.c_str(), "elf32-i386");
    if (abfd_ == nullptr) {
      ADD_FAILURE() << "bfd_openw: " << bfd_errmsg(bfd_get_error());
      return;
    }
    bfd_set_format(abfd_, bfd_object);
    bfd_set_arch_mach(abfd_, bfd_arch_i386, 0);
    for (const section_layout &s : sections) {
      asection *sec = bfd_make_section_with_flags(abfd_, s.name, s.flags);
      bfd_set_section_vma(sec, s.vma);
      bfd_set_section_size(sec, s.size);
    }
  }
  ~output_object() {
    if (abfd_ != nullptr) bfd_close_all_done(abfd_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  output_object(const output_object &) = delete;
  output_object &operator=(const output_object &) = delete;

  bfd *get() const { return abfd_; }
  // Writes the object out and reads its ".debug" section back; false when
  // either fails or there is no such section.  The object is no longer
  // usable afterwards.
  bool close_and_read_debug(std::vector<unsigned char> *bytes) {
    bool ok = bfd_close(abfd_);
    abfd_ = nullptr;
    bfd *in = ok ? bfd_openr(path_.c_str(), nullptr) : nullptr;
    if (in == nullptr) return false;
    asection *sec = bfd_check_format(in, bfd_object)
                        ? bfd_get_section_by_name(in, ".debug")
                        : nullptr;
    ok = sec != nullptr;
    if (ok) {
      bytes->resize(bfd_section_size(sec));
      ok = bfd_get_section_contents(in, sec, bytes->data(), 0, bytes->size());
    }
    bfd_close(in);
    return ok;
  }

 private:
  std::string dir_;
  std::string path_;
  bfd *abfd_ = nullptr;
};

// The listing of what the writer makes of `store` for `output`, or
// "failed" when the writer fails.
inline std::string listing_of(bfd *output, debug_store *store) {
  std::vector<unsigned char> bytes;
  if (!ieee_debugging_bytes(output, store, &bytes)) return "failed";
  return ieee_listing::list_records(bytes);
}

}  // namespace ieee_test

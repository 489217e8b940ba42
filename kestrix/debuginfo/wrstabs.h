// The stabs writer: a debug_store written as the contents of a ".stab"
// section (12-byte entries) and a ".stabstr" section (strings).
#ifndef KESTRIX_DEBUGINFO_WRSTABS_H
#define KESTRIX_DEBUGINFO_WRSTABS_H

#include <bfd.h>

#include <cstddef>
#include <vector>

#include "debuginfo/debug.h"

// A relocation the new ".stab" section needs: the entry value at OFFSET
// holds an offset within the input section of index SECTION_INDEX (values
// read from a relocatable object through its relocations).
struct stab_relocation {
  size_t offset;      // byte offset of the value within ".stab"
  int section_index;  // index of the input section the value lies in
};

// The bytes of a section being built, appended at the end.  Large
// contents live in pages of their own that grow in place or move without
// being copied; pages not yet written take no memory.
class stab_bytes {
 public:
  stab_bytes() = default;
  stab_bytes(const stab_bytes &) = delete;
  stab_bytes &operator=(const stab_bytes &) = delete;
  stab_bytes(stab_bytes &&other) noexcept { swap(other); }
  stab_bytes &operator=(stab_bytes &&other) noexcept {
    swap(other);
    return *this;
  }
  ~stab_bytes();
  void swap(stab_bytes &other) noexcept;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bfd_byte *data() { return data_; }
  const bfd_byte *data() const { return data_; }
  bfd_byte &operator[](size_t at) { return data_[at]; }
  const bfd_byte &operator[](size_t at) const { return data_[at]; }
  const bfd_byte *begin() const { return data_; }
  const bfd_byte *end() const { return data_ + size_; }

  // Makes room for SIZE bytes in all.
  void reserve(size_t size);
  // Sets the size; bytes added are zero.
  void resize(size_t size);
  void append(const void *bytes, size_t count);
  void push_back(bfd_byte byte) { append(&byte, 1); }

 private:
  bfd_byte *data_ = nullptr;  // the bytes, or null
  size_t size_ = 0;           // bytes in use
  size_t capacity_ = 0;       // bytes of room
  bool mapped_ = false;       // data_ is a page mapping, else malloc'd
};

// Walks the store and builds the bytes of the two sections in memory; the
// output object gives the byte order and the name of the one compilation
// unit.  True on success; false after a message on standard error (the
// vectors then hold whatever had been built).  RELOCATIONS, when given,
// receives the relocations that section addresses in the store need.
bool write_stabs_in_sections_debugging_info(
    bfd *output, debug_store *store, stab_bytes *symbols, stab_bytes *strings,
    std::vector<stab_relocation> *relocations = nullptr);

#endif

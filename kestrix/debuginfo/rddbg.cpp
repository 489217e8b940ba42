// Locating the debugging information of an input object.
//
// An object may carry stabs in .stab/.stabstr sections, stabs in its
// a.out symbol table, IEEE-695 records in a .debug section, or COFF
// symbol-table information; every kind found goes into one debug_store.
// This module walks the stab entries (string bases from header entries,
// strings continued with a trailing backslash) and hands each stab to the
// stabs reader, keeping the last sixteen in a ring so that an error can be
// shown with the stabs that led to it.
//
// Entries and strings come from the file: string offsets are checked
// against the string section and a string is never read past its end.

#include "debuginfo/rddbg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "debuginfo/stabs.h"

saved_stabs_ring saved_stabs;

void remember_stab(int type, int desc, bfd_vma value, const char *string) {
  saved_stab &slot = saved_stabs.entries[saved_stabs.next];
  slot.used = true;
  slot.type = type;
  slot.desc = desc;
  slot.value = value;
  slot.string = string ? string : "";
  saved_stabs.next = (saved_stabs.next + 1) % SAVED_STABS_COUNT;
}

void report_stab_context(void) {
  fprintf(stderr, "Last stabs entries before error:\n");
  fprintf(stderr, "n_type n_desc n_value  string\n");
  for (int i = 0; i < SAVED_STABS_COUNT; ++i) {
    const saved_stab &slot =
        saved_stabs.entries[(saved_stabs.next + i) % SAVED_STABS_COUNT];
    if (!slot.used) continue;
    const char *name = bfd_get_stab_name(slot.type);
    if (name != nullptr)
      fprintf(stderr, "%-6s", name);
    else if (slot.type == 0)
      fprintf(stderr, "HdrSym");
    else
      fprintf(stderr, "%-6d", slot.type);
    fprintf(stderr, " %-6d ", slot.desc);
    fprintf(stderr, "%08lx", (unsigned long)slot.value);
    if (slot.type != 0) fprintf(stderr, " %s", slot.string.c_str());
    fprintf(stderr, "\n");
  }
}

void clear_saved_stabs(void) {
  for (saved_stab &slot : saved_stabs.entries) {
    slot.used = false;
    slot.string.clear();
    slot.string.shrink_to_fit();
  }
  saved_stabs.next = 0;
}

namespace {

// The whole contents of a section, released on destruction.
struct section_bytes {
  bfd_byte *data = nullptr;  // the contents (malloc'd by the library)
  bfd_size_type size = 0;    // their length
  ~section_bytes() { free(data); }
};

bool read_section(bfd *abfd, asection *sec, section_bytes *out) {
  if (!bfd_malloc_and_get_section(abfd, sec, &out->data)) {
    fprintf(stderr, "%s: %s: %s\n", bfd_get_filename(abfd),
            bfd_section_name(sec), bfd_errmsg(bfd_get_error()));
    return false;
  }
  out->size = out->data ? bfd_section_size(sec) : 0;
  return true;
}

// A section that could be read at first and not later (the file shrank).
bool section_unreadable(bfd *abfd, asection *sec) {
  fprintf(stderr, "%s: %s: %s\n", bfd_get_filename(abfd),
          bfd_section_name(sec), bfd_errmsg(bfd_get_error()));
  return false;
}

// Appends the string at OFFSET of the string section to *OUT, never
// reading past the section's end.
void append_stab_string(const section_bytes &strings, bfd_vma offset,
                        std::string *out) {
  if (offset >= strings.size) {
    fprintf(stderr, "Warning: stab string offset out of range: %lu\n",
            (unsigned long)offset);
    return;
  }
  const char *start = reinterpret_cast<const char *>(strings.data) + offset;
  out->append(start, strnlen(start, strings.size - offset));
}

// Hands one stab to the reader; on failure shows the context.  The ring
// takes over STRING's text (and gives it a used string's room back).
bool read_one_stab(debug_store *store, stab_reader_state *state, int type,
                   int desc, bfd_vma value, std::string &string) {
  if (read_stab(store, state, type, desc, value, string.c_str())) {
    saved_stab &slot = saved_stabs.entries[saved_stabs.next];
    slot.used = true;
    slot.type = type;
    slot.desc = desc;
    slot.value = value;
    slot.string.swap(string);
    saved_stabs.next = (saved_stabs.next + 1) % SAVED_STABS_COUNT;
    return true;
  }
  remember_stab(type, desc, value, string.c_str());
  report_stab_context();
  clear_saved_stabs();
  return false;
}

// The entries of a .stab section, read a window at a time: only the
// strings are needed whole, and the entries are met in order.  A section
// the library cannot read in pieces (a compressed one), or one whose end
// cannot be read, is read whole as before, with the same message when that
// fails.
class stab_entries {
 public:
  bool open(bfd *abfd, asection *sec) {
    abfd_ = abfd;
    sec_ = sec;
    size_ = bfd_section_size(sec);
    count_ = size_ / STAB_ENTRY_SIZE;
    if (sec->compress_status == COMPRESS_SECTION_NONE &&
        (bfd_section_flags(sec) & SEC_HAS_CONTENTS) != 0 && count_ > 0) {
      window_.resize(std::min<bfd_size_type>(count_, WINDOW_ENTRIES) *
                     STAB_ENTRY_SIZE);
      // The last byte and the last entries first: when they can be read,
      // every earlier one can be too.
      bfd_byte last;
      if (bfd_get_section_contents(abfd, sec, &last, (file_ptr)(size_ - 1), 1) &&
          load(count_ - 1))
        return true;
    }
    window_.clear();
    window_.shrink_to_fit();
    first_ = 0;
    if (!read_section(abfd, sec, &whole_)) return false;
    size_ = whole_.size;
    count_ = size_ / STAB_ENTRY_SIZE;
    loaded_ = count_;
    return true;
  }
  bfd_size_type size() const { return size_; }
  bfd_size_type count() const { return count_; }
  // Entry I (below count()), or null when its window cannot be read.
  const bfd_byte *entry(bfd_size_type i) {
    if (whole_.data != nullptr) return whole_.data + i * STAB_ENTRY_SIZE;
    if ((i < first_ || i >= first_ + loaded_) && !load(i)) return nullptr;
    return window_.data() + (i - first_) * STAB_ENTRY_SIZE;
  }

 private:
  static constexpr bfd_size_type WINDOW_ENTRIES = 4096;
  bool load(bfd_size_type i) {
    bfd_size_type room = window_.size() / STAB_ENTRY_SIZE;
    bfd_size_type first = i - i % room;
    bfd_size_type n = std::min(room, count_ - first);
    if (!bfd_get_section_contents(abfd_, sec_, window_.data(),
                                  (file_ptr)(first * STAB_ENTRY_SIZE),
                                  n * STAB_ENTRY_SIZE))
      return false;
    first_ = first;
    loaded_ = n;
    return true;
  }
  bfd *abfd_ = nullptr;
  asection *sec_ = nullptr;
  bfd_size_type size_ = 0;     // bytes of the section
  bfd_size_type count_ = 0;    // whole entries
  section_bytes whole_;        // the section read whole, when it was
  std::vector<bfd_byte> window_;  // entries first_ .. first_ + loaded_
  bfd_size_type first_ = 0;
  bfd_size_type loaded_ = 0;
};

// A relocation completing a stab entry's value: the section it points
// into and its offset there before the entry's own value is added.
struct stab_value_relocation {
  bfd_size_type index;  // the entry
  uint32_t offset;      // addend and symbol value, low 32 bits
  uint32_t section;     // target section index + 1; top bit: in place
};
constexpr uint32_t IN_PLACE = 0x80000000u;

// The relocations of a relocatable object's stab entries that complete a
// value, in entry order.
std::vector<stab_value_relocation> stab_value_relocations(
    bfd *abfd, asection *stabsec, asymbol **syms, bfd_size_type size) {
  std::vector<stab_value_relocation> values;
  if ((abfd->flags & HAS_RELOC) == 0 || syms == nullptr ||
      (stabsec->flags & SEC_RELOC) == 0 || stabsec->reloc_count == 0)
    return values;
  long bound = bfd_get_reloc_upper_bound(abfd, stabsec);
  if (bound <= 0) return values;
  std::vector<arelent *> relocs((size_t)bound / sizeof(arelent *) + 1);
  long count = bfd_canonicalize_reloc(abfd, stabsec, relocs.data(), syms);
  for (long i = 0; i < count; ++i) {
    const arelent *r = relocs[i];
    if (r->address % STAB_ENTRY_SIZE != 8 || r->address + 4 > size ||
        r->howto == nullptr || r->howto->pc_relative ||
        bfd_get_reloc_size(r->howto) != 4 || r->sym_ptr_ptr == nullptr ||
        *r->sym_ptr_ptr == nullptr)
      continue;
    const asymbol *sym = *r->sym_ptr_ptr;
    asection *target = sym->section;
    if (target == nullptr || bfd_is_und_section(target) ||
        bfd_is_abs_section(target) || bfd_is_com_section(target))
      continue;
    uint32_t section = (uint32_t)(target->index + 1) & ~IN_PLACE;
    if (r->howto->partial_inplace) section |= IN_PLACE;
    values.push_back({r->address / STAB_ENTRY_SIZE,
                      (uint32_t)(r->addend + sym->value), section});
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const stab_value_relocation &a,
                      const stab_value_relocation &b) {
                     return a.index < b.index;
                   });
  return values;
}

// The value that relocation R gives an entry whose own value is VALUE.
bfd_vma relocated_value(const stab_value_relocation &r, bfd_vma value) {
  bfd_vma offset = r.offset;
  if (r.section & IN_PLACE) offset += value;
  offset &= 0xffffffff;
  return ((bfd_vma)(r.section & ~IN_PLACE) << STAB_SECTION_SHIFT) + offset;
}

bool read_stabs_in_sections(bfd *abfd, asymbol **syms, long symcount,
                            debug_store *store, bool *found) {
  asection *stabsec = bfd_get_section_by_name(abfd, ".stab");
  asection *strsec = bfd_get_section_by_name(abfd, ".stabstr");
  if (stabsec == nullptr || strsec == nullptr) return true;
  stab_entries entries;
  section_bytes strings;
  if (!entries.open(abfd, stabsec) || !read_section(abfd, strsec, &strings))
    return false;

  stab_reader_state *state = begin_stabs(store, abfd, true, syms, symcount);
  *found = true;
  bfd_vma base = 0, next_base = 0;
  bfd_size_type count = entries.count();
  auto relocated = stab_value_relocations(abfd, stabsec, syms, entries.size());
  size_t next_relocated = 0;
  std::string string;
  for (bfd_size_type i = 0; i < count; ++i) {
    const bfd_byte *entry = entries.entry(i);
    if (entry == nullptr) return section_unreadable(abfd, stabsec);
    bfd_vma strx = bfd_get_32(abfd, entry);
    int type = bfd_get_8(abfd, entry + 4);
    int desc = (int)bfd_get_16(abfd, entry + 6);
    bfd_vma value = bfd_get_32(abfd, entry + 8);
    while (next_relocated < relocated.size() &&
           relocated[next_relocated].index < i)
      ++next_relocated;
    // Of several relocations of one entry the lowest value counts.
    bool first = true;
    bfd_vma own = value;
    for (size_t k = next_relocated;
         k < relocated.size() && relocated[k].index == i; ++k) {
      bfd_vma v = relocated_value(relocated[k], own);
      if (first || v < value) value = v;
      first = false;
    }
    if (type == 0) {
      base = next_base;
      next_base += value;
      continue;
    }
    // One string serves every entry: its room is kept from one to the next.
    string.clear();
    append_stab_string(strings, base + strx, &string);
    while (!string.empty() && string.back() == '\\' && i + 1 < count) {
      // A joined string cannot be longer than all strings together.
      if (string.size() > strings.size) break;
      string.pop_back();
      ++i;
      const bfd_byte *next = entries.entry(i);
      if (next == nullptr) return section_unreadable(abfd, stabsec);
      append_stab_string(strings, base + bfd_get_32(abfd, next), &string);
    }
    if (!read_one_stab(store, state, type, desc, value, string)) return false;
  }
  clear_saved_stabs();
  return finish_stabs(store, state);
}

bool read_stabs_in_symbols(bfd *abfd, asymbol **syms, long symcount,
                           debug_store *store, bool *found) {
  stab_reader_state *state = nullptr;
  for (long i = 0; i < symcount; ++i) {
    symbol_info info;
    bfd_get_symbol_info(abfd, syms[i], &info);
    if (info.type != '-') continue;
    if (state == nullptr) {
      state = begin_stabs(store, abfd, false, syms, symcount);
      *found = true;
    }
    std::string string = info.name ? info.name : "";
    while (!string.empty() && string.back() == '\\' && i + 1 < symcount) {
      string.pop_back();
      ++i;
      const char *next = bfd_asymbol_name(syms[i]);
      if (next) string += next;
    }
    if (!read_one_stab(store, state, info.stab_type, info.stab_desc,
                       info.value, string))
      return false;
  }
  clear_saved_stabs();
  return state == nullptr || finish_stabs(store, state);
}

// The IEEE-695 flavour is known to the library only by its target name.
bool is_ieee_object(bfd *abfd) {
  const char *target = bfd_get_target(abfd);
  return target != nullptr && strcmp(target, "ieee") == 0;
}

bool read_ieee_debug_section(bfd *abfd, debug_store *store, bool *found) {
  asection *sec = bfd_get_section_by_name(abfd, ".debug");
  if (sec == nullptr) return true;
  bfd_byte *bytes = nullptr;
  if (!bfd_malloc_and_get_section(abfd, sec, &bytes)) return false;
  bool ok = read_ieee_debugging_info(store, abfd, bytes,
                                     bytes ? bfd_section_size(sec) : 0);
  free(bytes);
  if (ok) *found = true;
  return ok;
}

}  // namespace

debug_store *read_debugging_info(bfd *abfd, asymbol **syms, long symcount,
                                 bool *unreadable) {
  bool failed_flag = false;
  bool &failed = unreadable ? *unreadable : failed_flag;
  failed = true;
  debug_store *store = debug_init();
  bool found = false;
  if (!read_stabs_in_sections(abfd, syms, symcount, store, &found))
    return nullptr;
  enum bfd_flavour flavour = bfd_get_flavour(abfd);
  if (flavour == bfd_target_aout_flavour &&
      !read_stabs_in_symbols(abfd, syms, symcount, store, &found))
    return nullptr;
  if (is_ieee_object(abfd) && !read_ieee_debug_section(abfd, store, &found))
    return nullptr;
  if (!found && flavour == bfd_target_coff_flavour && symcount > 0) {
    if (!read_coff_debugging(abfd, syms, symcount, store)) return nullptr;
    found = true;
  }
  failed = false;
  if (!found) {
    fprintf(stderr, "%s: no recognized debugging information\n",
            bfd_get_filename(abfd));
    return nullptr;
  }
  return store;
}

// The stabs writer.  One walk of the debug_store (debug_write) drives the
// callbacks below, which build a ".stab" section and its ".stabstr" string
// table in memory for the copy engine to store.
//
// Everything goes into one compilation unit named after the output file:
// each unit and source file of the store becomes an N_SOL entry inside it,
// so that type numbers are shared by the whole output and a type written
// once is referred to by number everywhere after.  Types travel on a stack
// of texts; an entry remembers whether its text still holds the one "N="
// definition of a number, so that every number is defined exactly where
// its first text is written.  Identical strings share one copy in the
// string table.
//
// Tags without a number of their own (enumerations, structures that were
// only ever referred to) are referred to by name, as cross references, so
// that they read back as the same tag; a function's end is marked with an
// N_FUN without a string, which debuggers need when functions are not
// written in address order.

#include "debuginfo/wrstabs.h"

#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#define HAVE_DECL_BASENAME 1
#include <libiberty/libiberty.h>

#include "debuginfo/rddbg.h"
#include "debuginfo/stabs.h"
#include "debuginfo/wrstabs_internal.h"

// Stab texts are made of names and decimal numbers: stab_format handles
// those conversions (%s, %c, %%, and %d, %u with the length modifiers l
// and ll) itself in one pass, much faster than the library's printf, and
// hands a format with any other conversion to vsnprintf.
namespace {

// Text collected on the stack, spilling into a string when it grows long.
struct text_builder {
  char small[256];
  size_t used = 0;
  std::string spill;  // everything so far, once it no longer fits
  bool spilled = false;

  [[gnu::always_inline]] void add(const char *p, size_t n) {
    if (!spilled && used + n <= sizeof small) {
      // The pieces are short: a loop beats a call of memcpy.
      for (size_t i = 0; i < n; ++i) small[used + i] = p[i];
      used += n;
      return;
    }
    if (!spilled) {
      spill.reserve(2 * (used + n));
      spill.assign(small, used);
      spilled = true;
    }
    spill.append(p, n);
  }
  void add_long(const char *p, size_t n) {
    if (!spilled && used + n <= sizeof small) {
      memcpy(small + used, p, n);
      used += n;
    } else {
      add(p, n);
    }
  }
  template <typename T>
  void number(T value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    add(digits, (size_t)(result.ptr - digits));
  }
  std::string take() { return spilled ? std::move(spill) : std::string(small, used); }
};

// Formats FMT into *OUT; false, having used some of AP, when FMT has a
// conversion other than those above.
bool format_simple(std::string *out, const char *fmt, va_list ap) {
  text_builder text;
  for (const char *p = fmt;;) {
    const char *percent = strchr(p, '%');
    if (percent == nullptr) {
      text.add(p, strlen(p));
      break;
    }
    text.add(p, (size_t)(percent - p));
    p = percent + 1;
    int longs = 0;
    while (*p == 'l' && longs < 2) ++longs, ++p;
    switch (*p++) {
      case 's': {
        const char *arg = va_arg(ap, const char *);
        if (arg == nullptr) arg = "(null)";  // as printf has it
        size_t n = strlen(arg);
        if (n > 32)
          text.add_long(arg, n);
        else
          text.add(arg, n);
        break;
      }
      case 'c': {
        char c = (char)va_arg(ap, int);
        text.add(&c, 1);
        break;
      }
      case '%':
        text.add("%", 1);
        break;
      case 'u':
        if (longs == 0) text.number(va_arg(ap, unsigned int));
        else if (longs == 1) text.number(va_arg(ap, unsigned long));
        else text.number(va_arg(ap, unsigned long long));
        break;
      case 'd':
      case 'i':
        if (longs == 0) text.number(va_arg(ap, int));
        else if (longs == 1) text.number(va_arg(ap, long));
        else text.number(va_arg(ap, long long));
        break;
      default:
        return false;
    }
  }
  *out = text.take();
  return true;
}

}  // namespace

std::string stab_format(const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  std::string text;
  bool done = format_simple(&text, fmt, ap);
  va_end(ap);
  if (done) {
    va_end(again);
    return text;
  }
  va_list twice;
  va_copy(twice, again);
  char small[128];
  int n = vsnprintf(small, sizeof small, fmt, again);
  va_end(again);
  if (n < (int)sizeof small) {
    va_end(twice);
    return std::string(small, n > 0 ? n : 0);
  }
  text.assign(n, '\0');
  vsnprintf(text.data(), n + 1, fmt, twice);
  va_end(twice);
  return text;
}

// ---------------------------------------------------------------------------
// Section bytes
// ---------------------------------------------------------------------------

// Below this much room the bytes are malloc'd; from it up they get pages
// of their own.  The address sanitizer sees overruns only of malloc'd
// bytes, so it keeps them there.
#if defined(__linux__) && !KX_ADDRESS_SANITIZER
constexpr size_t STAB_MAPPED_BYTES = 64 * 1024;
#else
constexpr size_t STAB_MAPPED_BYTES = (size_t)-1;
#endif

stab_bytes::~stab_bytes() {
  if (mapped_)
    munmap(data_, capacity_);
  else
    free(data_);
}

void stab_bytes::swap(stab_bytes &other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(mapped_, other.mapped_);
}

void stab_bytes::reserve(size_t size) {
  if (size <= capacity_) return;
  size_t room = capacity_ < 256 ? 256 : capacity_;
  while (room < size) {
    if (room > (size_t)-1 / 2) xmalloc_failed(size);
    room *= 2;
  }
  if (room < STAB_MAPPED_BYTES) {
    data_ = static_cast<bfd_byte *>(xrealloc(data_, room));
    capacity_ = room;
    return;
  }
#if defined(__linux__)
  void *pages = mapped_ ? mremap(data_, capacity_, room, MREMAP_MAYMOVE)
                        : mmap(nullptr, room, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) xmalloc_failed(room);
  if (!mapped_) {
    if (size_ > 0) memcpy(pages, data_, size_);
    free(data_);
    mapped_ = true;
  }
  data_ = static_cast<bfd_byte *>(pages);
  capacity_ = room;
#endif
}

void stab_bytes::resize(size_t size) {
  if (size > size_) {
    reserve(size);
    // Mapped pages come zero-filled and bytes past the size are zeroed
    // when it shrinks, so only malloc'd room needs clearing.
    if (!mapped_) memset(data_ + size_, 0, size - size_);
  } else if (mapped_) {
    memset(data_ + size, 0, size_ - size);
  }
  size_ = size;
}

void stab_bytes::append(const void *bytes, size_t count) {
  reserve(size_ + count);
  memcpy(data_ + size_, bytes, count);
  size_ += count;
}

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

static bfd_hash_entry *number_entry_new(bfd_hash_entry *entry,
                                        bfd_hash_table *table,
                                        const char *string) {
  if (entry == nullptr) {
    entry = static_cast<bfd_hash_entry *>(
        bfd_hash_allocate(table, sizeof(stab_number_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = bfd_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    stab_number_entry *e = reinterpret_cast<stab_number_entry *>(entry);
    e->index = 0;
    e->size = 0;
    e->known = false;
    e->reserved = false;
  }
  return entry;
}

static bool lookup_failed(void) {
  fprintf(stderr, "string_hash_lookup failed: %s\n",
          bfd_errmsg(bfd_get_error()));
  return false;
}

// The entry for a name, made when create is set; null when absent (or,
// with create, after the lookup message).
stab_number_entry *number_lookup(bfd_hash_table *table,
                                        const char *name, bool create) {
  bfd_hash_entry *entry = bfd_hash_lookup(table, name, create, true);
  if (entry == nullptr && create) lookup_failed();
  return reinterpret_cast<stab_number_entry *>(entry);
}

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

// The value to store at AT: a section address becomes its offset and a
// relocation against its section.  (Differences of two section addresses,
// as line and block values are, carry no section.)
static bfd_vma entry_value(stab_write_state *info, size_t at, bfd_vma value) {
  bfd_vma section = value >> STAB_SECTION_SHIFT;
  if (section == 0 || section > STAB_MAX_SECTIONS) return value;
  info->relocations.push_back({at, (int)section - 1});
  return value & (((bfd_vma)1 << STAB_SECTION_SHIFT) - 1);
}

static void put_32(stab_write_state *info, size_t at, bfd_vma value) {
  value = entry_value(info, at, value);
  bfd_put_32(info->output, value & 0xffffffff, &info->symbol_bytes[at]);
}

static size_t string_hash(const char *text, size_t length) {
  return std::hash<std::string_view>{}(std::string_view(text, length));
}

// Doubles the string index (or makes its first slots).
static void grow_string_index(stab_write_state *info) {
  stab_string_index &index = info->string_index;
  std::vector<uint32_t> old;
  old.swap(index.slots);
  index.slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
  size_t mask = index.slots.size() - 1;
  for (uint32_t offset : old) {
    if (offset == 0) continue;
    const char *text =
        reinterpret_cast<const char *>(info->string_bytes.data()) + offset;
    size_t at = string_hash(text, strlen(text)) & mask;
    while (index.slots[at] != 0) at = (at + 1) & mask;
    index.slots[at] = offset;
  }
}

// The offset of STRING in string_bytes, appended there when new.
static long string_offset(stab_write_state *info, const char *string) {
  stab_string_index &index = info->string_index;
  if (2 * (index.used + 1) > index.slots.size()) grow_string_index(info);
  size_t length = strlen(string);
  size_t mask = index.slots.size() - 1;
  size_t at = string_hash(string, length) & mask;
  for (; index.slots[at] != 0; at = (at + 1) & mask) {
    const char *held = reinterpret_cast<const char *>(
        info->string_bytes.data() + index.slots[at]);
    if (strcmp(held, string) == 0) return index.slots[at];
  }
  long offset = (long)info->string_bytes.size();
  info->string_bytes.append(string, length + 1);
  // Past what a slot holds (the entries' 32-bit offsets cannot reach it
  // anyway) a string is stored again at each use.
  if (offset <= (long)UINT32_MAX) {
    index.slots[at] = (uint32_t)offset;
    index.used++;
  }
  return offset;
}

// Appends one 12-byte entry; the string (when given) is stored once.
// Writes the tag that waited for a typedef of its name; a tag that was
// never defined has nothing to say: the reader makes it an incomplete type
// again from the references.
static bool flush_pending_tag(stab_write_state *info) {
  stab_pending_tag tag = std::move(info->pending_tag);
  info->pending_tag = stab_pending_tag();
  if (tag.xref) return true;
  return write_stab_entry(info, N_LSYM, 0, 0,
                          stab_format("%s:T%s", tag.name.c_str(),
                                      tag.type.c_str()));
}

bool write_stab_entry(stab_write_state *info, int type, int desc,
                             bfd_vma value, const char *string) {
  if (info->pending_tag.active && !flush_pending_tag(info)) return false;
  long offset = string != nullptr ? string_offset(info, string) : 0;
  size_t at = info->symbol_bytes.size();
  info->symbol_bytes.resize(at + STAB_ENTRY_SIZE);
  bfd_byte *p = &info->symbol_bytes[at];
  bfd_put_32(info->output, (bfd_vma)offset, p);
  bfd_put_8(info->output, type, p + 4);
  bfd_put_8(info->output, 0, p + 5);
  bfd_put_16(info->output, (bfd_vma)(desc & 0xffff), p + 6);
  bfd_put_32(info->output, entry_value(info, at + 8, value) & 0xffffffff,
             p + 8);
  return true;
}

bool write_stab_entry(stab_write_state *info, int type, int desc,
                             bfd_vma value, const std::string &string) {
  return write_stab_entry(info, type, desc, value, string.c_str());
}

// ---------------------------------------------------------------------------
// The type stack
// ---------------------------------------------------------------------------

bool push_type_text(stab_write_state *info, std::string text,
                           long index, bool definition, unsigned int size) {
  stab_type_entry &entry = info->type_stack.emplace_back();
  entry.text = std::move(text);
  entry.index = index;
  entry.definition = definition;
  entry.size = size;
  return true;
}

bool push_type_number(stab_write_state *info, long index,
                             unsigned int size) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, index);
  return push_type_text(info, std::string(digits, result.ptr), index, false,
                        size);
}

stab_type_entry &top_type(stab_write_state *info) {
  DEBUG_ASSERT(!info->type_stack.empty());
  return info->type_stack.back();
}

std::string pop_type_text(stab_write_state *info) {
  DEBUG_ASSERT(!info->type_stack.empty());
  std::string text = std::move(info->type_stack.back().text);
  info->type_stack.pop_back();
  return text;
}

// ---------------------------------------------------------------------------
// Units
// ---------------------------------------------------------------------------

// The entries' one N_SO names the first unit's source file (the directory
// it was compiled in, when known, in an N_SO before it, as compilers write
// it) rather than the output;
// every unit starts with an N_SOL, since all units share one set of type
// numbers.
// A file name as an N_SOL gives it: relative to the N_SO's directory when
// it lies below it, as compilers write the names of a unit's own files.
static std::string sol_name(const stab_write_state *info, const char *name) {
  const std::string &dir = info->unit_dir;
  if (!dir.empty() && strncmp(name, dir.c_str(), dir.size()) == 0 &&
      name[dir.size()] != '\0')
    return name + dir.size();
  return name;
}

static bool stab_start_compilation_unit(void *handle, const char *filename) {
  stab_write_state *info = S(handle);
  if (info->pending_tag.active && !flush_pending_tag(info)) return false;
  info->lineno_filename = filename;
  if (info->units_started++ != 0 ||
      info->symbol_bytes.size() != info->so_offset + STAB_ENTRY_SIZE)
    return write_stab_entry(info, N_SOL, 0, 0, sol_name(info, filename));
  std::string name = filename;
  size_t dir_length = debug_get_unit_dir_length(info->store, filename);
  if (dir_length >= name.size()) dir_length = 0;
  std::string dir = name.substr(0, dir_length);
  name.erase(0, dir_length);
  info->unit_dir = dir;
  info->unit_address = debug_get_unit_address(info->store, filename);
  info->symbol_bytes.resize(info->so_offset);
  if (!dir.empty()) {
    // Both N_SO entries get the unit's address, as compilers write them.
    info->so_dir_offset = info->symbol_bytes.size();
    if (!write_stab_entry(info, N_SO, 0, 0, dir)) return false;
  }
  info->so_offset = info->symbol_bytes.size();
  return write_stab_entry(info, N_SO, 0, 0, name) &&
         write_stab_entry(info, N_SOL, 0, 0, sol_name(info, filename));
}

static bool stab_start_source(void *handle, const char *filename) {
  stab_write_state *info = S(handle);
  info->lineno_filename = filename;
  return write_stab_entry(info, N_SOL, 0, 0, sol_name(info, filename));
}

// ---------------------------------------------------------------------------
// Names and constants
// ---------------------------------------------------------------------------

// Typedefs may be numbered before their stabs come (structures use them
// before gcc names them); a base name's number is then a range of its own.
// An enumeration's number is then first written as a cross reference, as
// g++ writes it: gdb keeps the bit size of a field only for a type it
// knows to be an enumeration there.  A class's name as a type (g++'s
// "Tt") is referred to as the class: its typedef joins the tag's stab.
static bool forward_typedef(void *handle, const char *,
                            debug_type_kind kind) {
  S(handle)->forward_enum = kind == DEBUG_KIND_ENUM;
  return kind != DEBUG_KIND_TAGGED;
}

// "INDEX=", the start of a text that defines type number INDEX.
struct number_definition {
  char text[24];  // the characters, not NUL-terminated
  size_t size;    // how many
  explicit number_definition(long index) {
    auto result = std::to_chars(text, text + sizeof text - 1, index);
    *result.ptr = '=';
    size = (size_t)(result.ptr - text) + 1;
  }
  bool starts(const std::string &type) const {
    return type.compare(0, size, text, size) == 0;
  }
};

static bool stab_typedef_name(void *handle, const char *name) {
  stab_write_state *info = S(handle);
  long index = top_type(info).index;
  unsigned int size = top_type(info).size;
  bool definition = top_type(info).definition;
  bool named = top_type(info).named;
  std::string type = pop_type_text(info);
  stab_number_entry *entry = number_lookup(&info->typedef_index, name, true);
  if (entry == nullptr) return false;
  const char *builtin = builtin_bool_name(index);
  if (builtin != nullptr && strcmp(builtin, name) == 0) {
    // A builtin number already stands for this name: the reader names it
    // at its first use, a typedef entry would name it twice.
    entry->index = index;
    entry->size = size;
    entry->known = true;
    return true;
  }
  // gdb gives a typedef's name to the type it names when that has none,
  // but not to a pointer or function type; the name of a reference or an
  // array type would be the type's own, and a qualified type shares its
  // name with the unqualified one: the typedef of such a type is a number
  // of its own, defined as the type's number, as gcc writes it.
  size_t body = 0;
  if (index > 0 && definition) {
    number_definition own(index);
    if (own.starts(type)) body = own.size;
  }
  if ((index <= 0 || body > 0) && body < type.size() &&
      strchr("kB*f&a", type[body]) != nullptr) {
    if (index <= 0) type = stab_format("%ld=", info->type_counter++) + type;
    index = 0;
    definition = true;
  }
  std::string text;
  // A base type's name names its number; a second base name for the same
  // number (char and signed char) gets a definition of its own.  So does
  // void's: gdb drops the const of a const void whose void is a typedef.
  bool base_name = stab_base_type_name(name) ||
                   (index > 0 && index == info->void_index &&
                    strcmp(name, "void") == 0);
  bool base_named = base_name && index > 0 && !named &&
                    !info->named_bases.insert(index).second;
  bool base = base_named && base_type_cached(info, index);
  number_definition own(index);
  if (entry->reserved && definition && index > 0 && own.starts(type) &&
      (type[own.size] == 's' || type[own.size] == 'u')) {
    // A nameless structure defined under its typedef takes the typedef's
    // name, as gdb names it; the number used before is the same type.
    long reserved = entry->index;
    entry->reserved = false;
    if (!write_stab_entry(info, N_LSYM, 0, 0,
                          stab_format("%s:t%s", name, type.c_str())))
      return false;
    text = stab_format(":t%ld=%ld", reserved, index);
  } else if (entry->reserved && base_name &&
             base_type_cached(info, index)) {
    // A base name used before its stab: its number is a range of its own,
    // as a base type's is; the type's own number stays defined.
    if (definition && !write_stab_entry(info, N_LSYM, 0, 0, ":t" + type))
      return false;
    long top_index = index;
    index = entry->index;
    entry->reserved = false;
    text = stab_format("%s:t%s", name,
                       base_type_copy(info, top_index, index).c_str());
  } else if (entry->reserved) {
    index = entry->index;
    entry->reserved = false;
    text = stab_format("%s:t%ld=%s", name, index, type.c_str());
  } else if (base) {
    long top_index = index;
    // Base types that read alike (char and signed char, int and long on
    // 32-bit targets) keep their own names: each gets its own definition.
    index = info->type_counter++;
    text = stab_format("%s:t%s", name,
                       base_type_copy(info, top_index, index).c_str());
  } else if (index > 0 && !definition && !base_name) {
    // A name of its own for a type numbered before: the name must not
    // rename that type's other uses.
    index = info->type_counter++;
    text = stab_format("%s:t%ld=%s", name, index, type.c_str());
  } else if (index > 0) {
    text = stab_format("%s:t%s", name, type.c_str());
  } else {
    index = info->type_counter++;
    text = stab_format("%s:t%ld=%s", name, index, type.c_str());
  }
  if (info->class_stub) text.insert(strlen(name) + 1, "T");
  info->class_stub = false;
  if (!write_stab_entry(info, N_LSYM, 0, 0, text)) return false;
  entry->index = index;
  entry->size = size;
  entry->known = true;
  return true;
}

// A class's name as a type: one "NAME:Tt" stab with the tag just met.  A
// class only declared is its tag and a typedef of the cross reference; a
// defined one's typedef is the class's own number, so that other typedefs
// of it read as the class (gdb's "struct NAME").
static bool stab_class_typedef_name(void *handle, const char *name) {
  stab_write_state *info = S(handle);
  stab_pending_tag &tag = info->pending_tag;
  if (!tag.active || tag.name != name) return stab_typedef_name(handle, name);
  if (tag.xref) {
    tag = stab_pending_tag();
    info->class_stub = true;
    return stab_typedef_name(handle, name);
  }
  stab_number_entry *entry = number_lookup(&info->typedef_index, name, true);
  if (entry == nullptr) return false;
  if (entry->reserved || tag.index <= 0 || top_type(info).index != tag.index ||
      top_type(info).definition)
    return flush_pending_tag(info) && stab_typedef_name(handle, name);
  unsigned int size = top_type(info).size;
  pop_type_text(info);
  std::string text = stab_format("%s:Tt%s", name, tag.type.c_str());
  long index = tag.index;
  tag = stab_pending_tag();
  if (!write_stab_entry(info, N_LSYM, 0, 0, text)) return false;
  entry->index = index;
  entry->size = size;
  entry->known = true;
  return true;
}

static bool stab_tag_name(void *handle, const char *tag) {
  stab_write_state *info = S(handle);
  if (info->pending_tag.active && !flush_pending_tag(info)) return false;
  stab_pending_tag &pending = info->pending_tag;
  pending.xref = top_type(info).xref;
  pending.index = top_type(info).index;
  pending.type = pop_type_text(info);
  pending.name = tag;
  pending.active = true;
  return true;
}

static bool stab_int_constant(void *handle, const char *name, bfd_vma val) {
  return write_stab_entry(S(handle), N_LSYM, 0, 0,
                          stab_format("%s:c=i%" PRId64, name, (int64_t)val));
}

static bool stab_float_constant(void *handle, const char *name, double val) {
  return write_stab_entry(S(handle), N_LSYM, 0, 0,
                          stab_format("%s:c=r%.17g", name, val));
}

static bool stab_typed_constant(void *handle, const char *name, bfd_vma val) {
  stab_write_state *info = S(handle);
  std::string type = pop_type_text(info);
  return write_stab_entry(info, N_LSYM, 0, 0,
                          stab_format("%s:c=e%s,%" PRId64, name, type.c_str(),
                                 (int64_t)val));
}

static bool stab_variable(void *handle, const char *name, debug_var_kind kind,
                          bfd_vma val) {
  stab_write_state *info = S(handle);
  std::string type = pop_type_text(info);
  int stab_type;
  const char *letter;
  switch (kind) {
    case DEBUG_GLOBAL: stab_type = N_GSYM; letter = "G"; break;
    case DEBUG_STATIC: stab_type = N_STSYM; letter = "S"; break;
    case DEBUG_LOCAL_STATIC: stab_type = N_STSYM; letter = "V"; break;
    case DEBUG_LOCAL:
      stab_type = N_LSYM;
      letter = "";
      // Without a letter the text must start with a type number.
      if (type.empty() || type[0] < '0' || type[0] > '9')
        type = stab_format("%ld=", info->type_counter++) + type;
      break;
    case DEBUG_REGISTER: stab_type = N_RSYM; letter = "r"; break;
    default: DEBUG_ASSERT(!"variable kind");
  }
  return write_stab_entry(info, stab_type, 0, val,
                          stab_format("%s:%s%s", name, letter, type.c_str()));
}

// The end of the last function: an N_FUN without a string whose value is
// the function's size tells debuggers where it ends, since the next
// function in the entries need not follow it in memory.  It is written
// when the next function starts or the unit ends, and left out when line
// entries come between (they are relative to this function's start, which
// debuggers forget at its end).  Readers of "name:" strings pass over it.
static bool write_pending_fun_end(stab_write_state *info) {
  if (info->pending_fun_end == STAB_NO_VALUE) return true;
  bfd_vma size = info->pending_fun_end;
  info->pending_fun_end = STAB_NO_VALUE;
  return write_stab_entry(info, N_FUN, 0, size, nullptr);
}

static bool stab_start_function(void *handle, const char *name, bool global) {
  stab_write_state *info = S(handle);
  DEBUG_ASSERT(info->nesting == 0 && info->fun_offset == STAB_NO_OFFSET);
  std::string return_type = pop_type_text(info);
  if (!write_pending_fun_end(info)) return false;
  if (info->pending_tag.active && !flush_pending_tag(info)) return false;
  info->fun_offset = info->symbol_bytes.size();
  return write_stab_entry(info, N_FUN, 0, 0,
                          stab_format("%s:%c%s", name, global ? 'F' : 'f',
                                 return_type.c_str()));
}

static bool stab_function_parameter(void *handle, const char *name,
                                    debug_parm_kind kind, bfd_vma val) {
  stab_write_state *info = S(handle);
  std::string type = pop_type_text(info);
  int stab_type;
  char letter;
  switch (kind) {
    case DEBUG_PARM_STACK: stab_type = N_PSYM; letter = 'p'; break;
    case DEBUG_PARM_REG: stab_type = N_RSYM; letter = 'P'; break;
    case DEBUG_PARM_REFERENCE: stab_type = N_PSYM; letter = 'v'; break;
    case DEBUG_PARM_REF_REG: stab_type = N_RSYM; letter = 'a'; break;
    default: DEBUG_ASSERT(!"parameter kind");
  }
  return write_stab_entry(info, stab_type, 0, val,
                          stab_format("%s:%c%s", name, letter, type.c_str()));
}

// ---------------------------------------------------------------------------
// Blocks and lines
// ---------------------------------------------------------------------------

// Raises the unit's highest text address.  In a relocatable object only
// addresses in the section of the unit's first function count: the unit's
// closing N_SO is relative to that section.
static void raise_text_end(stab_write_state *info, bfd_vma addr) {
  if (addr >> STAB_SECTION_SHIFT != info->unit_section) return;
  if (addr > info->last_text_address) info->last_text_address = addr;
}

static bool write_pending_lbrac(stab_write_state *info) {
  if (info->pending_lbrac == STAB_NO_VALUE) return true;
  bfd_vma value = info->pending_lbrac;
  info->pending_lbrac = STAB_NO_VALUE;
  return write_stab_entry(info, N_LBRAC, 0, value, nullptr);
}

static bool stab_start_block(void *handle, bfd_vma addr) {
  stab_write_state *info = S(handle);
  if (info->so_offset != STAB_NO_OFFSET) {
    // In a relocatable object the unit starts where its N_SO said (gcc's
    // start of .text), not in the section of its first function: gdb
    // looks for the unit's lines within that section.
    bfd_vma start = addr;
    if (info->unit_address >> STAB_SECTION_SHIFT != 0 &&
        addr >> STAB_SECTION_SHIFT != 0)
      start = info->unit_address;
    if (info->so_dir_offset != STAB_NO_OFFSET)
      put_32(info, info->so_dir_offset + 8, start);
    info->so_dir_offset = STAB_NO_OFFSET;
    put_32(info, info->so_offset + 8, start);
    info->so_offset = STAB_NO_OFFSET;
    info->unit_section = start >> STAB_SECTION_SHIFT;
    if (info->last_text_address >> STAB_SECTION_SHIFT != info->unit_section)
      info->last_text_address = start;
  }
  if (info->fun_offset != STAB_NO_OFFSET) {
    put_32(info, info->fun_offset + 8, addr);
    info->fun_offset = STAB_NO_OFFSET;
  }
  ++info->nesting;
  if (info->nesting == 1) {
    info->fnaddr = addr;
    return true;
  }
  // A block's N_LBRAC follows its local variables: it is written when the
  // next block starts or a block ends.
  if (!write_pending_lbrac(info)) return false;
  info->pending_lbrac = addr - info->fnaddr;
  return true;
}

static bool stab_end_block(void *handle, bfd_vma addr) {
  stab_write_state *info = S(handle);
  raise_text_end(info, addr);
  if (!write_pending_lbrac(info)) return false;
  DEBUG_ASSERT(info->nesting > 0);
  --info->nesting;
  if (info->nesting == 0) {
    // (An end at all-ones is unknown: the input ended inside the function.)
    if (addr > info->fnaddr && addr != (bfd_vma)-1)
      info->pending_fun_end = addr - info->fnaddr;
    return true;
  }
  return write_stab_entry(info, N_RBRAC, 0, addr - info->fnaddr, nullptr);
}

static bool stab_end_function(void *) { return true; }

static bool stab_lineno(void *handle, const char *filename,
                        unsigned long lineno, bfd_vma addr) {
  stab_write_state *info = S(handle);
  DEBUG_ASSERT(info->lineno_filename != nullptr);
  raise_text_end(info, addr);
  info->pending_fun_end = STAB_NO_VALUE;
  if (filename != info->lineno_filename &&
      strcmp(filename, info->lineno_filename) != 0) {
    if (!write_stab_entry(info, N_SOL, 0, addr, sol_name(info, filename)))
      return false;
    info->lineno_filename = filename;
  }
  return write_stab_entry(info, N_SLINE, (int)lineno, addr - info->fnaddr,
                          nullptr);
}

static const debug_writer_ops stab_writer_ops = {
    stab_start_compilation_unit,
    stab_start_source,
    stab_empty_type,
    stab_void_type,
    stab_int_type,
    stab_float_type,
    stab_complex_type,
    stab_bool_type,
    stab_enum_type,
    stab_pointer_type,
    stab_function_type,
    stab_reference_type,
    stab_range_type,
    stab_array_type,
    stab_set_type,
    stab_offset_type,
    stab_method_type,
    stab_const_type,
    stab_volatile_type,
    stab_start_struct_type,
    stab_struct_field,
    stab_end_struct_type,
    stab_start_class_type,
    stab_class_static_member,
    stab_class_baseclass,
    stab_class_start_method,
    stab_class_method_variant,
    stab_class_static_method_variant,
    stab_class_end_method,
    stab_end_class_type,
    stab_typedef_type,
    stab_tag_type,
    stab_typedef_name,
    stab_tag_name,
    stab_int_constant,
    stab_float_constant,
    stab_typed_constant,
    stab_variable,
    stab_start_function,
    stab_function_parameter,
    stab_start_block,
    stab_end_block,
    stab_end_function,
    stab_lineno,
    stab_class_typedef_name,
};

// ---------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------

bool write_stabs_in_sections_debugging_info(
    bfd *output, debug_store *store, stab_bytes *symbols, stab_bytes *strings,
    std::vector<stab_relocation> *relocations) {
  stab_write_state info;
  info.output = output;
  info.store = store;
  info.symbol_bytes.reserve(STAB_INITIAL_BYTES);
  info.string_bytes.reserve(STAB_INITIAL_BYTES);
  info.string_bytes.push_back(0);
  bfd_hash_table *tables[] = {&info.typedef_index, &info.enum_tags};
  for (bfd_hash_table *table : tables) {
    if (!bfd_hash_table_init(table, number_entry_new,
                             sizeof(stab_number_entry))) {
      fprintf(stderr, "bfd_hash_table_init_failed: %s\n",
              bfd_errmsg(bfd_get_error()));
      return false;
    }
    ++info.tables_made;
  }

  bool ok = write_stab_entry(&info, 0, 0, 0, nullptr);
  info.so_offset = info.symbol_bytes.size();
  ok = ok && write_stab_entry(&info, N_SO, 0, 0, bfd_get_filename(output));
  ok = ok && debug_write(store, &stab_writer_ops, &info, forward_typedef);
  if (ok) {
    DEBUG_ASSERT(info.pending_lbrac == STAB_NO_VALUE);
    ok = write_pending_fun_end(&info) &&
         write_stab_entry(&info, N_SO, 0, info.last_text_address, nullptr);
  }
  if (ok) put_32(&info, 8, info.string_bytes.size());
  if (relocations != nullptr) relocations->swap(info.relocations);
  symbols->swap(info.symbol_bytes);
  strings->swap(info.string_bytes);
  return ok;
}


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

#include "debuginfo/wrstabs.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Stab types written.
enum {
  STAB_N_GSYM = 0x20,
  STAB_N_FUN = 0x24,
  STAB_N_STSYM = 0x26,
  STAB_N_RSYM = 0x40,
  STAB_N_SLINE = 0x44,
  STAB_N_SO = 0x64,
  STAB_N_LSYM = 0x80,
  STAB_N_SOL = 0x84,
  STAB_N_PSYM = 0xa0,
  STAB_N_LBRAC = 0xc0,
  STAB_N_RBRAC = 0xe0
};

// Initial room of the two byte blocks.
constexpr size_t STAB_INITIAL_BYTES = 500;
// Initial length of the caches indexed by type number or class id.
constexpr size_t STAB_INITIAL_CACHE = 10;
// "Not set" for the entry positions and the pending N_LBRAC.
constexpr size_t STAB_NO_OFFSET = (size_t)-1;
constexpr bfd_vma STAB_NO_LBRAC = (bfd_vma)-1;

// A string of the string table and its offset there.
struct stab_string_entry {
  bfd_hash_entry root;  // the text (a copy kept by the table)
  long offset;          // offset in string_bytes, -1 while new
};

// A name and the type number it stands for.
struct stab_number_entry {
  bfd_hash_entry root;  // the name
  long index;           // type number (a builtin number is negative)
  unsigned int size;    // size of the type in bytes
  bool known;           // index has been given
  bool reserved;        // referred to before its definition was written
};

// One type on the writer's stack.
struct stab_type_entry {
  std::string text;                      // the type's stabs text
  long index = 0;                        // its number, 0 for none
  unsigned int size = 0;                 // size in bytes
  bool definition = false;               // text holds an unwritten "N="
  bool xref = false;                     // text is a bare cross reference
  std::string fields;                    // structure being built: fields
  std::vector<std::string> baseclasses;  // base class texts
  std::string methods;                   // member functions
  std::string vtable;                    // virtual-table part
};

// A class id's number.
struct stab_struct_slot {
  long index;             // type number, 0 = not yet given
  const char *tag;        // its tag, or null
  debug_type_kind kind;   // DEBUG_KIND_ILLEGAL once defined
  unsigned int size;      // size recorded at the definition
};

// State of one call of write_stabs_in_sections_debugging_info.
struct stab_write_state {
  // Output
  bfd *output = nullptr;                 // byte order and file name
  std::vector<bfd_byte> symbol_bytes;    // ".stab" contents
  std::vector<bfd_byte> string_bytes;    // ".stabstr" contents
  // Names
  bfd_hash_table string_index;           // string -> offset
  bfd_hash_table typedef_index;          // typedef name -> number, size
  bfd_hash_table enum_tags;              // enumeration tag -> number
  int tables_made = 0;                   // how many tables to free
  // Types
  std::vector<stab_type_entry> type_stack;  // top is back()
  long type_counter = 1;                 // next type number
  long void_index = 0;                   // cached void
  long signed_ints[8] = {};              // cached signed INT by size - 1
  long unsigned_ints[8] = {};            // cached unsigned INT by size - 1
  long floats[16] = {};                  // cached FLOAT by size - 1
  std::vector<long> pointer_types;       // by target number
  std::vector<long> function_types;      // by return type number
  std::vector<long> reference_types;     // by target number
  std::vector<stab_struct_slot> struct_table;  // by class id
  // Position
  size_t so_offset = STAB_NO_OFFSET;     // first N_SO, until its value is set
  size_t fun_offset = STAB_NO_OFFSET;    // current N_FUN, until set
  bfd_vma last_text_address = 0;         // highest line or block end
  int nesting = 0;                       // open blocks of the function
  bfd_vma fnaddr = 0;                    // start of the current function
  bfd_vma pending_lbrac = STAB_NO_LBRAC; // unwritten N_LBRAC value
  const char *lineno_filename = nullptr; // file that lines refer to
  bfd_vma pending_fun_end = STAB_NO_LBRAC;  // size of the function just ended

  ~stab_write_state() {
    if (tables_made > 0) bfd_hash_table_free(&string_index);
    if (tables_made > 1) bfd_hash_table_free(&typedef_index);
    if (tables_made > 2) bfd_hash_table_free(&enum_tags);
  }
};

static stab_write_state *S(void *handle) {
  return static_cast<stab_write_state *>(handle);
}

static std::string format(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));
static std::string format(const char *fmt, ...) {
  char small[128];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < (int)sizeof small) return std::string(small, n > 0 ? n : 0);
  std::string text(n, '\0');
  va_start(ap, fmt);
  vsnprintf(text.data(), n + 1, fmt, ap);
  va_end(ap);
  return text;
}

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

static bfd_hash_entry *string_entry_new(bfd_hash_entry *entry,
                                        bfd_hash_table *table,
                                        const char *string) {
  if (entry == nullptr) {
    entry = static_cast<bfd_hash_entry *>(
        bfd_hash_allocate(table, sizeof(stab_string_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = bfd_hash_newfunc(entry, table, string);
  if (entry != nullptr) reinterpret_cast<stab_string_entry *>(entry)->offset = -1;
  return entry;
}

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
static stab_number_entry *number_lookup(bfd_hash_table *table,
                                        const char *name, bool create) {
  bfd_hash_entry *entry = bfd_hash_lookup(table, name, create, true);
  if (entry == nullptr && create) lookup_failed();
  return reinterpret_cast<stab_number_entry *>(entry);
}

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

static void put_32(stab_write_state *info, size_t at, bfd_vma value) {
  bfd_put_32(info->output, value & 0xffffffff, &info->symbol_bytes[at]);
}

// Appends one 12-byte entry; the string (when given) is stored once.
static bool write_stab_entry(stab_write_state *info, int type, int desc,
                             bfd_vma value, const char *string) {
  long offset = 0;
  if (string != nullptr) {
    bfd_hash_entry *found =
        bfd_hash_lookup(&info->string_index, string, true, true);
    if (found == nullptr) return lookup_failed();
    stab_string_entry *entry = reinterpret_cast<stab_string_entry *>(found);
    if (entry->offset == -1) {
      entry->offset = (long)info->string_bytes.size();
      info->string_bytes.insert(info->string_bytes.end(), string,
                                string + strlen(string) + 1);
    }
    offset = entry->offset;
  }
  size_t at = info->symbol_bytes.size();
  info->symbol_bytes.resize(at + STAB_WRITE_ENTRY_SIZE);
  bfd_byte *p = &info->symbol_bytes[at];
  bfd_put_32(info->output, (bfd_vma)offset, p);
  bfd_put_8(info->output, type, p + 4);
  bfd_put_8(info->output, 0, p + 5);
  bfd_put_16(info->output, (bfd_vma)(desc & 0xffff), p + 6);
  bfd_put_32(info->output, value & 0xffffffff, p + 8);
  return true;
}

static bool write_stab_entry(stab_write_state *info, int type, int desc,
                             bfd_vma value, const std::string &string) {
  return write_stab_entry(info, type, desc, value, string.c_str());
}

// ---------------------------------------------------------------------------
// The type stack
// ---------------------------------------------------------------------------

static bool push_type_text(stab_write_state *info, std::string text,
                           long index, bool definition, unsigned int size) {
  stab_type_entry entry;
  entry.text = std::move(text);
  entry.index = index;
  entry.definition = definition;
  entry.size = size;
  info->type_stack.push_back(std::move(entry));
  return true;
}

static bool push_type_number(stab_write_state *info, long index,
                             unsigned int size) {
  return push_type_text(info, format("%ld", index), index, false, size);
}

static stab_type_entry &top_type(stab_write_state *info) {
  DEBUG_ASSERT(!info->type_stack.empty());
  return info->type_stack.back();
}

static std::string pop_type_text(stab_write_state *info) {
  DEBUG_ASSERT(!info->type_stack.empty());
  std::string text = std::move(info->type_stack.back().text);
  info->type_stack.pop_back();
  return text;
}

// The number kept for a type number in one of the modifier caches.
static long &cache_slot(std::vector<long> *cache, long index) {
  size_t want = (size_t)index + 1;
  if (cache->size() < want) {
    size_t size = cache->empty() ? STAB_INITIAL_CACHE : cache->size();
    while (size < want) size *= 2;
    cache->resize(size, 0);
  }
  return (*cache)[index];
}

// A type made from the top entry by a one-letter modifier.
static bool modify_type(stab_write_state *info, char letter,
                        unsigned int size, std::vector<long> *cache) {
  stab_type_entry &target = top_type(info);
  long target_index = target.index;
  if (target_index <= 0 || cache == nullptr) {
    bool definition = target.definition;
    std::string text = pop_type_text(info);
    return push_type_text(info, format("%c%s", letter, text.c_str()), 0,
                          definition, size);
  }
  long &cached = cache_slot(cache, target_index);
  if (cached != 0 && !target.definition) {
    pop_type_text(info);
    return push_type_number(info, cached, size);
  }
  // Not yet made, or the target's definition is only now being written
  // (a type whose number was handed out before it was defined): either way
  // the text must travel, so the modified type gets a number of its own.
  long index = info->type_counter++;
  cached = index;
  std::string text = pop_type_text(info);
  return push_type_text(info, format("%ld=%c%s", index, letter, text.c_str()),
                        index, true, size);
}

// The number of a class id; a definition (kind ILLEGAL) records the size,
// a reference gets the recorded size back.
static long struct_type_number(stab_write_state *info, const char *tag,
                               unsigned int id, debug_type_kind kind,
                               unsigned int *size) {
  if (info->struct_table.size() <= id) {
    size_t length = info->struct_table.empty() ? STAB_INITIAL_CACHE
                                               : info->struct_table.size();
    while (length <= id) length *= 2;
    info->struct_table.resize(length, stab_struct_slot{0, nullptr,
                                                       DEBUG_KIND_ILLEGAL, 0});
  }
  stab_struct_slot &slot = info->struct_table[id];
  if (slot.index == 0) {
    slot.index = info->type_counter++;
    slot.tag = tag;
    slot.kind = kind;
  }
  if (kind == DEBUG_KIND_ILLEGAL) {
    slot.kind = kind;
    slot.size = *size;
  } else {
    *size = slot.size;
  }
  return slot.index;
}

// The cross-reference letter for a kind of tagged type.
static char xref_letter(debug_type_kind kind) {
  switch (kind) {
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_UNION_CLASS:
      return 'u';
    case DEBUG_KIND_ENUM:
      return 'e';
    default:
      return 's';
  }
}

static bool push_xref(stab_write_state *info, const char *tag,
                      debug_type_kind kind) {
  push_type_text(info, format("x%c%s:", xref_letter(kind), tag), 0, false, 0);
  top_type(info).xref = true;
  return true;
}

// ---------------------------------------------------------------------------
// Units and simple types
// ---------------------------------------------------------------------------

static bool stab_start_compilation_unit(void *handle, const char *filename) {
  stab_write_state *info = S(handle);
  info->lineno_filename = filename;
  return write_stab_entry(info, STAB_N_SOL, 0, 0, filename);
}

static bool stab_start_source(void *handle, const char *filename) {
  return stab_start_compilation_unit(handle, filename);
}

static bool stab_empty_type(void *handle) {
  stab_write_state *info = S(handle);
  if (info->void_index != 0) return push_type_number(info, info->void_index, 0);
  long index = info->type_counter++;
  return push_type_text(info, format("%ld=%ld", index, index), index, false, 0);
}

static bool stab_void_type(void *handle) {
  stab_write_state *info = S(handle);
  if (info->void_index != 0) return push_type_number(info, info->void_index, 0);
  long index = info->type_counter++;
  info->void_index = index;
  return push_type_text(info, format("%ld=%ld", index, index), index, true, 0);
}

static bool stab_int_type(void *handle, unsigned int size, bool unsignedp) {
  stab_write_state *info = S(handle);
  if (size == 0 || (size > 4 && size != 8)) {
    fprintf(stderr, "stab_int_type: bad size %u\n", size);
    return false;
  }
  long &cached = unsignedp ? info->unsigned_ints[size - 1]
                           : info->signed_ints[size - 1];
  if (cached != 0) return push_type_number(info, cached, size);
  long index = info->type_counter++;
  cached = index;
  std::string text = format("%ld=r%ld;", index, index);
  if (unsignedp) {
    if (size < 4)
      text += format("0;%ld;", (long)((1UL << (8 * size)) - 1));
    else if (size == 4)
      text += "0;-1;";
    else
      text += "0;01777777777777777777777;";
  } else {
    if (size <= 4) {
      long half = 1L << (8 * size - 1);
      text += format("%ld;%ld;", -half, half - 1);
    } else {
      text += "01000000000000000000000;0777777777777777777777;";
    }
  }
  return push_type_text(info, text, index, true, size);
}

static bool stab_float_type(void *handle, unsigned int size) {
  stab_write_state *info = S(handle);
  if (size >= 1 && size <= 16 && info->floats[size - 1] != 0)
    return push_type_number(info, info->floats[size - 1], size);
  if (!stab_int_type(handle, 4, false)) return false;
  bool int_defined = top_type(info).definition;
  long int_index = top_type(info).index;
  std::string int_text = pop_type_text(info);
  if (int_defined) {
    // A base type defined inside a range would make the range read back as
    // a plain range rather than a floating type: define it first.
    if (!write_stab_entry(info, STAB_N_LSYM, 0, 0, ":t" + int_text))
      return false;
    int_text = format("%ld", int_index);
  }
  long index = info->type_counter++;
  if (size >= 1 && size <= 16) info->floats[size - 1] = index;
  return push_type_text(info,
                        format("%ld=r%s;%u;0;", index, int_text.c_str(), size),
                        index, true, size);
}

static bool stab_complex_type(void *handle, unsigned int size) {
  stab_write_state *info = S(handle);
  long index = info->type_counter++;
  return push_type_text(info, format("%ld=r%ld;%u;0;", index, index, size),
                        index, true, size * 2);
}

// The name a reader gives a builtin number of bool_type by itself.
static const char *builtin_bool_name(long index) {
  switch (index) {
    case -16: return "boolean";
    case -21: return "logical*1";
    case -22: return "logical*2";
    case -33: return "logical*8";
    default: return nullptr;
  }
}

static bool stab_bool_type(void *handle, unsigned int size) {
  long index;
  switch (size) {
    case 1: index = -21; break;
    case 2: index = -22; break;
    case 8: index = -33; break;
    default: index = -16; break;
  }
  return push_type_number(S(handle), index, size);
}

static std::string enum_members(const char **names, bfd_signed_vma *values) {
  std::string text;
  for (int i = 0; names[i] != nullptr; ++i)
    text += format("%s:%" PRId64 ",", names[i], (int64_t)values[i]);
  return text + ";";
}

static bool stab_enum_type(void *handle, const char *tag, const char **names,
                           bfd_signed_vma *values) {
  stab_write_state *info = S(handle);
  if (names == nullptr) {
    DEBUG_ASSERT(tag != nullptr);
    return push_xref(info, tag, DEBUG_KIND_ENUM);
  }
  if (tag == nullptr)
    return push_type_text(info, "e" + enum_members(names, values), 0, false, 4);
  // A tagged enumeration is being defined under its tag: the definition
  // travels to the tag's entry (one entry, not two), and later references
  // to the tag find its number by name.
  long index = info->type_counter++;
  stab_number_entry *entry = number_lookup(&info->enum_tags, tag, true);
  if (entry == nullptr) return false;
  entry->index = index;
  entry->size = 4;
  return push_type_text(info,
                        format("%ld=e", index) + enum_members(names, values),
                        index, true, 4);
}

static bool stab_pointer_type(void *handle) {
  stab_write_state *info = S(handle);
  return modify_type(info, '*', 4, &info->pointer_types);
}

static bool stab_function_type(void *handle, int argcount, bool) {
  stab_write_state *info = S(handle);
  // Argument types have no place in the text; those that define a number
  // are written as nameless typedefs so that the number stays defined.
  for (int i = 0; i < argcount; ++i) {
    bool definition = top_type(info).definition;
    std::string text = pop_type_text(info);
    if (definition &&
        !write_stab_entry(info, STAB_N_LSYM, 0, 0, ":t" + text))
      return false;
  }
  return modify_type(info, 'f', 0, &info->function_types);
}

static bool stab_reference_type(void *handle) {
  stab_write_state *info = S(handle);
  return modify_type(info, '&', 4, &info->reference_types);
}

static bool stab_range_type(void *handle, bfd_signed_vma lower,
                            bfd_signed_vma upper) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  unsigned int size = top_type(info).size;
  std::string base = pop_type_text(info);
  return push_type_text(info,
                        format("r%s;%" PRId64 ";%" PRId64 ";", base.c_str(),
                               (int64_t)lower, (int64_t)upper),
                        0, definition, size);
}

static bool stab_array_type(void *handle, bfd_signed_vma lower,
                            bfd_signed_vma upper, bool stringp) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string range = pop_type_text(info);
  definition = definition || top_type(info).definition;
  unsigned int element_size = top_type(info).size;
  std::string element = pop_type_text(info);
  long index = 0;
  std::string text;
  if (stringp) {
    index = info->type_counter++;
    definition = true;
    text = format("%ld=@S;", index);
  }
  text += format("ar%s;%" PRId64 ";%" PRId64 ";%s", range.c_str(),
                 (int64_t)lower, (int64_t)upper, element.c_str());
  unsigned int size = upper > lower
                          ? (unsigned int)(element_size * (upper - lower + 1))
                          : 0;
  return push_type_text(info, text, index, definition, size);
}

static bool stab_set_type(void *handle, bool bitstringp) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string element = pop_type_text(info);
  long index = 0;
  std::string text;
  if (bitstringp) {
    index = info->type_counter++;
    definition = true;
    text = format("%ld=@S;", index);
  }
  text += "S" + element;
  return push_type_text(info, text, index, definition, 0);
}

static bool stab_offset_type(void *handle) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string member = pop_type_text(info);
  definition = definition || top_type(info).definition;
  std::string base = pop_type_text(info);
  return push_type_text(info, "@" + base + "," + member, 0, definition, 0);
}

// Pops one type into args (at the front) and notes its definition flag.
static void pop_argument(stab_write_state *info,
                         std::vector<std::string> *args, bool *definition) {
  *definition = *definition || top_type(info).definition;
  args->insert(args->begin(), pop_type_text(info));
}

static bool stab_method_type(void *handle, bool domainp, int argcount,
                             bool varargs) {
  stab_write_state *info = S(handle);
  if (!domainp && !stab_empty_type(handle)) return false;
  bool definition = top_type(info).definition;
  std::string domain = pop_type_text(info);
  std::vector<std::string> args;
  if (argcount == 0 && !varargs) {
    if (!stab_empty_type(handle)) return false;
    pop_argument(info, &args, &definition);
  } else if (argcount > 0) {
    for (int i = 0; i < argcount; ++i) pop_argument(info, &args, &definition);
    if (!varargs) {
      if (!stab_empty_type(handle)) return false;
      definition = definition || top_type(info).definition;
      args.push_back(pop_type_text(info));
    }
  }
  definition = definition || top_type(info).definition;
  std::string return_type = pop_type_text(info);
  std::string text = "#" + domain + "," + return_type;
  for (const std::string &arg : args) text += "," + arg;
  text += ";";
  return push_type_text(info, text, 0, definition, 0);
}

static bool stab_const_type(void *handle) {
  stab_write_state *info = S(handle);
  return modify_type(info, 'k', top_type(info).size, nullptr);
}

static bool stab_volatile_type(void *handle) {
  stab_write_state *info = S(handle);
  return modify_type(info, 'B', top_type(info).size, nullptr);
}

// ---------------------------------------------------------------------------
// Structures and classes
// ---------------------------------------------------------------------------

static const char *visibility_text(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VISIBILITY_PROTECTED: return "/1";
    case DEBUG_VISIBILITY_PRIVATE: return "/0";
    default: return "";
  }
}

static char visibility_digit(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VISIBILITY_PROTECTED: return '1';
    case DEBUG_VISIBILITY_PRIVATE: return '0';
    default: return '2';
  }
}

static bool stab_start_struct_type(void *handle, const char *tag,
                                   unsigned int id, bool structp,
                                   unsigned int size) {
  stab_write_state *info = S(handle);
  // A structure without contents (only referred to, never defined) stays a
  // reference to its tag, so that it reads back as an incomplete type.
  if (id == 0 && tag != nullptr)
    return push_xref(info, tag, structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION);
  std::string text;
  long index = 0;
  bool definition = false;
  if (id != 0) {
    unsigned int defined_size = size;
    index = struct_type_number(info, tag, id, DEBUG_KIND_ILLEGAL,
                               &defined_size);
    text = format("%ld=", index);
    definition = true;
  }
  text += format("%c%u", structp ? 's' : 'u', size);
  return push_type_text(info, text, index, definition, size);
}

static bool stab_struct_field(void *handle, const char *name, bfd_vma bitpos,
                              bfd_vma bitsize, debug_visibility visibility) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  unsigned int size = top_type(info).size;
  std::string type = pop_type_text(info);
  if (bitsize == 0) {
    bitsize = 8 * (bfd_vma)size;
    if (bitsize == 0)
      fprintf(stderr, "%s: warning: unknown size for field `%s' in struct\n",
              bfd_get_filename(info->output), name);
  }
  stab_type_entry &aggregate = top_type(info);
  aggregate.fields += format("%s:%s%s,%" PRId64 ",%" PRId64 ";", name,
                             visibility_text(visibility), type.c_str(),
                             (int64_t)bitpos, (int64_t)bitsize);
  if (definition) aggregate.definition = true;
  return true;
}

static bool stab_end_struct_type(void *handle) {
  stab_type_entry &aggregate = top_type(S(handle));
  if (aggregate.xref) return true;
  aggregate.text += aggregate.fields + ";";
  aggregate.fields.clear();
  return true;
}

static bool stab_start_class_type(void *handle, const char *tag,
                                  unsigned int id, bool structp,
                                  unsigned int size, bool vptr, bool ownvptr) {
  stab_write_state *info = S(handle);
  bool definition = false;
  std::string base;
  if (vptr && !ownvptr) {
    definition = top_type(info).definition;
    base = pop_type_text(info);
  }
  if (!stab_start_struct_type(handle, tag, id, structp, size)) return false;
  stab_type_entry &aggregate = top_type(info);
  if (vptr) {
    if (ownvptr) {
      DEBUG_ASSERT(aggregate.index > 0);
      aggregate.vtable = format("~%%%ld", aggregate.index);
    } else {
      // The reader skips a base's text up to its ";".
      aggregate.vtable = "~%" + base + ";";
    }
  }
  if (definition) aggregate.definition = true;
  return true;
}

static bool stab_class_static_member(void *handle, const char *name,
                                     const char *physname,
                                     debug_visibility visibility) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string type = pop_type_text(info);
  stab_type_entry &aggregate = top_type(info);
  aggregate.fields += format("%s:%s%s:%s;", name, visibility_text(visibility),
                             type.c_str(), physname);
  if (definition) aggregate.definition = true;
  return true;
}

static bool stab_class_baseclass(void *handle, bfd_vma bitpos, bool is_virtual,
                                 debug_visibility visibility) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string type = pop_type_text(info);
  stab_type_entry &aggregate = top_type(info);
  aggregate.baseclasses.push_back(format("%c%c%" PRId64 ",%s;",
                                         is_virtual ? '1' : '0',
                                         visibility_digit(visibility),
                                         (int64_t)bitpos, type.c_str()));
  if (definition) aggregate.definition = true;
  return true;
}

static bool stab_class_start_method(void *handle, const char *name) {
  top_type(S(handle)).methods += format("%s::", name);
  return true;
}

static char qualifier_letter(bool constp, bool volatilep) {
  if (constp && volatilep) return 'D';
  if (constp) return 'B';
  if (volatilep) return 'C';
  return 'A';
}

static bool stab_class_method_variant(void *handle, const char *physname,
                                      debug_visibility visibility, bool constp,
                                      bool volatilep, bfd_vma voffset,
                                      bool contextp) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string type = pop_type_text(info);
  std::string context;
  if (contextp) {
    definition = definition || top_type(info).definition;
    context = pop_type_text(info);
  }
  stab_type_entry &aggregate = top_type(info);
  aggregate.methods += format("%s:%s;%c%c%c", type.c_str(), physname,
                              visibility_digit(visibility),
                              qualifier_letter(constp, volatilep),
                              contextp ? '*' : '.');
  if (contextp)
    aggregate.methods += format("%ld;%s;", (long)voffset, context.c_str());
  if (definition) aggregate.definition = true;
  return true;
}

static bool stab_class_static_method_variant(void *handle,
                                             const char *physname,
                                             debug_visibility visibility,
                                             bool constp, bool volatilep) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string type = pop_type_text(info);
  stab_type_entry &aggregate = top_type(info);
  aggregate.methods += format("%s:%s;%c%c?", type.c_str(), physname,
                              visibility_digit(visibility),
                              qualifier_letter(constp, volatilep));
  if (definition) aggregate.definition = true;
  return true;
}

static bool stab_class_end_method(void *handle) {
  top_type(S(handle)).methods += ";";
  return true;
}

static bool stab_end_class_type(void *handle) {
  stab_type_entry &aggregate = top_type(S(handle));
  if (aggregate.xref) return true;
  std::string text = aggregate.text;
  if (!aggregate.baseclasses.empty()) {
    text += format("!%u,", (unsigned)aggregate.baseclasses.size());
    for (const std::string &base : aggregate.baseclasses) text += base;
  }
  text += aggregate.fields + aggregate.methods + ";" + aggregate.vtable;
  aggregate.text = std::move(text);
  aggregate.fields.clear();
  aggregate.baseclasses.clear();
  aggregate.methods.clear();
  aggregate.vtable.clear();
  return true;
}

// ---------------------------------------------------------------------------
// Names and constants
// ---------------------------------------------------------------------------

static bool stab_typedef_type(void *handle, const char *name) {
  stab_write_state *info = S(handle);
  stab_number_entry *entry = number_lookup(&info->typedef_index, name, true);
  if (entry == nullptr) return false;
  if (!entry->known) {
    // Referred to from inside its own definition: hand out its number now;
    // typedef_name defines it.
    entry->index = info->type_counter++;
    entry->size = 0;
    entry->known = true;
    entry->reserved = true;
  }
  return push_type_number(info, entry->index, entry->size);
}

static bool stab_tag_type(void *handle, const char *name, unsigned int id,
                          debug_type_kind kind) {
  stab_write_state *info = S(handle);
  if (id == 0) {
    // No class id: an enumeration (found by its tag once written) or a
    // structure without contents.  Anything else is referred to by name.
    DEBUG_ASSERT(name != nullptr);
    stab_number_entry *entry = number_lookup(&info->enum_tags, name, false);
    if (kind == DEBUG_KIND_ENUM && entry != nullptr && entry->index > 0)
      return push_type_number(info, entry->index, entry->size);
    return push_xref(info, name, kind);
  }
  unsigned int size = 0;
  long index = struct_type_number(info, name, id, kind, &size);
  return push_type_number(info, index, size);
}

static bool stab_typedef_name(void *handle, const char *name) {
  stab_write_state *info = S(handle);
  long index = top_type(info).index;
  unsigned int size = top_type(info).size;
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
  std::string text;
  if (entry->reserved) {
    index = entry->index;
    entry->reserved = false;
    text = format("%s:t%ld=%s", name, index, type.c_str());
  } else if (index > 0) {
    text = format("%s:t%s", name, type.c_str());
  } else {
    index = info->type_counter++;
    text = format("%s:t%ld=%s", name, index, type.c_str());
  }
  if (!write_stab_entry(info, STAB_N_LSYM, 0, 0, text)) return false;
  entry->index = index;
  entry->size = size;
  entry->known = true;
  return true;
}

static bool stab_tag_name(void *handle, const char *tag) {
  stab_write_state *info = S(handle);
  bool xref = top_type(info).xref;
  std::string type = pop_type_text(info);
  // A tag that was never defined has nothing to say: the reader makes it an
  // incomplete type again from the references.
  if (xref) return true;
  return write_stab_entry(info, STAB_N_LSYM, 0, 0,
                          format("%s:T%s", tag, type.c_str()));
}

static bool stab_int_constant(void *handle, const char *name, bfd_vma val) {
  return write_stab_entry(S(handle), STAB_N_LSYM, 0, 0,
                          format("%s:c=i%" PRId64, name, (int64_t)val));
}

static bool stab_float_constant(void *handle, const char *name, double val) {
  return write_stab_entry(S(handle), STAB_N_LSYM, 0, 0,
                          format("%s:c=r%.17g", name, val));
}

static bool stab_typed_constant(void *handle, const char *name, bfd_vma val) {
  stab_write_state *info = S(handle);
  std::string type = pop_type_text(info);
  return write_stab_entry(info, STAB_N_LSYM, 0, 0,
                          format("%s:c=e%s,%" PRId64, name, type.c_str(),
                                 (int64_t)val));
}

static bool stab_variable(void *handle, const char *name, debug_var_kind kind,
                          bfd_vma val) {
  stab_write_state *info = S(handle);
  std::string type = pop_type_text(info);
  int stab_type;
  const char *letter;
  switch (kind) {
    case DEBUG_GLOBAL: stab_type = STAB_N_GSYM; letter = "G"; break;
    case DEBUG_STATIC: stab_type = STAB_N_STSYM; letter = "S"; break;
    case DEBUG_LOCAL_STATIC: stab_type = STAB_N_STSYM; letter = "V"; break;
    case DEBUG_LOCAL:
      stab_type = STAB_N_LSYM;
      letter = "";
      // Without a letter the text must start with a type number.
      if (type.empty() || type[0] < '0' || type[0] > '9')
        type = format("%ld=", info->type_counter++) + type;
      break;
    case DEBUG_REGISTER: stab_type = STAB_N_RSYM; letter = "r"; break;
    default: DEBUG_ASSERT(!"variable kind");
  }
  return write_stab_entry(info, stab_type, 0, val,
                          format("%s:%s%s", name, letter, type.c_str()));
}

// The end of the last function: an N_FUN without a string whose value is
// the function's size tells debuggers where it ends, since the next
// function in the entries need not follow it in memory.  It is written
// when the next function starts or the unit ends, and left out when line
// entries come between (they are relative to this function's start, which
// debuggers forget at its end).  Readers of "name:" strings pass over it.
static bool write_pending_fun_end(stab_write_state *info) {
  if (info->pending_fun_end == STAB_NO_LBRAC) return true;
  bfd_vma size = info->pending_fun_end;
  info->pending_fun_end = STAB_NO_LBRAC;
  return write_stab_entry(info, STAB_N_FUN, 0, size, nullptr);
}

static bool stab_start_function(void *handle, const char *name, bool global) {
  stab_write_state *info = S(handle);
  DEBUG_ASSERT(info->nesting == 0 && info->fun_offset == STAB_NO_OFFSET);
  std::string return_type = pop_type_text(info);
  if (!write_pending_fun_end(info)) return false;
  info->fun_offset = info->symbol_bytes.size();
  return write_stab_entry(info, STAB_N_FUN, 0, 0,
                          format("%s:%c%s", name, global ? 'F' : 'f',
                                 return_type.c_str()));
}

static bool stab_function_parameter(void *handle, const char *name,
                                    debug_parm_kind kind, bfd_vma val) {
  stab_write_state *info = S(handle);
  std::string type = pop_type_text(info);
  int stab_type;
  char letter;
  switch (kind) {
    case DEBUG_PARM_STACK: stab_type = STAB_N_PSYM; letter = 'p'; break;
    case DEBUG_PARM_REG: stab_type = STAB_N_RSYM; letter = 'P'; break;
    case DEBUG_PARM_REFERENCE: stab_type = STAB_N_PSYM; letter = 'v'; break;
    case DEBUG_PARM_REF_REG: stab_type = STAB_N_RSYM; letter = 'a'; break;
    default: DEBUG_ASSERT(!"parameter kind");
  }
  return write_stab_entry(info, stab_type, 0, val,
                          format("%s:%c%s", name, letter, type.c_str()));
}

// ---------------------------------------------------------------------------
// Blocks and lines
// ---------------------------------------------------------------------------

static bool write_pending_lbrac(stab_write_state *info) {
  if (info->pending_lbrac == STAB_NO_LBRAC) return true;
  bfd_vma value = info->pending_lbrac;
  info->pending_lbrac = STAB_NO_LBRAC;
  return write_stab_entry(info, STAB_N_LBRAC, 0, value, nullptr);
}

static bool stab_start_block(void *handle, bfd_vma addr) {
  stab_write_state *info = S(handle);
  if (info->so_offset != STAB_NO_OFFSET) {
    put_32(info, info->so_offset + 8, addr);
    info->so_offset = STAB_NO_OFFSET;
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
  if (addr > info->last_text_address) info->last_text_address = addr;
  if (!write_pending_lbrac(info)) return false;
  DEBUG_ASSERT(info->nesting > 0);
  --info->nesting;
  if (info->nesting == 0) {
    // (An end at all-ones is unknown: the input ended inside the function.)
    if (addr > info->fnaddr && addr != (bfd_vma)-1)
      info->pending_fun_end = addr - info->fnaddr;
    return true;
  }
  return write_stab_entry(info, STAB_N_RBRAC, 0, addr - info->fnaddr, nullptr);
}

static bool stab_end_function(void *) { return true; }

static bool stab_lineno(void *handle, const char *filename,
                        unsigned long lineno, bfd_vma addr) {
  stab_write_state *info = S(handle);
  DEBUG_ASSERT(info->lineno_filename != nullptr);
  if (addr > info->last_text_address) info->last_text_address = addr;
  info->pending_fun_end = STAB_NO_LBRAC;
  if (strcmp(filename, info->lineno_filename) != 0) {
    if (!write_stab_entry(info, STAB_N_SOL, 0, addr, filename)) return false;
    info->lineno_filename = filename;
  }
  return write_stab_entry(info, STAB_N_SLINE, (int)lineno, addr - info->fnaddr,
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
};

// ---------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------

bool write_stabs_in_sections_debugging_info(bfd *output, debug_store *store,
                                            std::vector<bfd_byte> *symbols,
                                            std::vector<bfd_byte> *strings) {
  stab_write_state info;
  info.output = output;
  info.symbol_bytes.reserve(STAB_INITIAL_BYTES);
  info.string_bytes.reserve(STAB_INITIAL_BYTES);
  info.string_bytes.push_back(0);
  bfd_hash_table *tables[] = {&info.string_index, &info.typedef_index,
                              &info.enum_tags};
  for (bfd_hash_table *table : tables) {
    bool made = table == &info.string_index
                    ? bfd_hash_table_init(table, string_entry_new,
                                          sizeof(stab_string_entry))
                    : bfd_hash_table_init(table, number_entry_new,
                                          sizeof(stab_number_entry));
    if (!made) {
      fprintf(stderr, "bfd_hash_table_init_failed: %s\n",
              bfd_errmsg(bfd_get_error()));
      return false;
    }
    ++info.tables_made;
  }

  bool ok = write_stab_entry(&info, 0, 0, 0, nullptr);
  info.so_offset = info.symbol_bytes.size();
  ok = ok && write_stab_entry(&info, STAB_N_SO, 0, 0, bfd_get_filename(output));
  ok = ok && debug_write(store, &stab_writer_ops, &info);
  if (ok) {
    DEBUG_ASSERT(info.pending_lbrac == STAB_NO_LBRAC);
    ok = write_pending_fun_end(&info) &&
         write_stab_entry(&info, STAB_N_SO, 0, info.last_text_address, nullptr);
  }
  if (ok) put_32(&info, 8, info.string_bytes.size());
  symbols->swap(info.symbol_bytes);
  strings->swap(info.string_bytes);
  return ok;
}

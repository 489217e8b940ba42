// The type callbacks of the stabs writer: each pushes the stabs text of one
// type on the writer's stack (or builds a structure or class on it).  A
// type that gets a number is defined as "N=..." where its text is first
// written and referred to by N afterwards; pointer, function and
// reference types made from a numbered type are numbered once, and the
// integer, floating and void types once per size.

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "debuginfo/stabs.h"
#include "debuginfo/wrstabs_internal.h"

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
    return push_type_text(info, stab_format("%c%s", letter, text.c_str()), 0,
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
  return push_type_text(info, stab_format("%ld=%c%s", index, letter, text.c_str()),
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
  push_type_text(info, stab_format("x%c%s:", xref_letter(kind), tag), 0, false, 0);
  top_type(info).xref = true;
  return true;
}

bool stab_empty_type(void *handle) {
  stab_write_state *info = S(handle);
  if (info->void_index != 0) return push_type_number(info, info->void_index, 0);
  long index = info->type_counter++;
  return push_type_text(info, stab_format("%ld=%ld", index, index), index, false, 0);
}

bool stab_void_type(void *handle) {
  stab_write_state *info = S(handle);
  if (info->void_index != 0) return push_type_number(info, info->void_index, 0);
  long index = info->type_counter++;
  info->void_index = index;
  return push_type_text(info, stab_format("%ld=%ld", index, index), index, true, 0);
}

// The definition of type number INDEX as an integer of SIZE bytes.  Each
// size has bounds of its own (a four-byte unsigned type is not written as
// 0 to -1, which 64-bit readers take for eight bytes).
static std::string int_definition(long index, unsigned int size,
                                  bool unsignedp) {
  std::string text = stab_format("%ld=r%ld;", index, index);
  if (size == 16)
    text += unsignedp ? "0;03777777777777777777777777777777777777777777;"
                      : "02000000000000000000000000000000000000000000;"
                        "01777777777777777777777777777777777777777777;";
  else if (unsignedp && size < 8)
    text += stab_format("0;%lu;", (unsigned long)((1UL << (8 * size)) - 1));
  else if (unsignedp)
    text += "0;01777777777777777777777;";
  else if (size < 8)
    text += stab_format("%ld;%ld;", -(1L << (8 * size - 1)),
                        (1L << (8 * size - 1)) - 1);
  else
    text += "01000000000000000000000;0777777777777777777777;";
  return text;
}

bool stab_int_type(void *handle, unsigned int size, bool unsignedp) {
  stab_write_state *info = S(handle);
  if (size == 0 || (size > 4 && size != 8 && size != 16)) {
    fprintf(stderr, "stab_int_type: bad size %u\n", size);
    return false;
  }
  long &cached = unsignedp ? info->unsigned_ints[size - 1]
                           : info->signed_ints[size - 1];
  if (cached != 0) return push_type_number(info, cached, size);
  long index = info->type_counter++;
  cached = index;
  return push_type_text(info, int_definition(index, size, unsignedp), index,
                        true, size);
}

bool base_type_cached(const stab_write_state *info, long cached) {
  for (unsigned int size = 1; size <= 16; ++size)
    if (info->signed_ints[size - 1] == cached ||
        info->unsigned_ints[size - 1] == cached ||
        (info->floats[size - 1] == cached && info->signed_ints[3] != 0))
      return true;
  return false;
}

std::string base_type_copy(stab_write_state *info, long cached, long fresh) {
  for (unsigned int size = 1; size <= 16; ++size) {
    if (info->signed_ints[size - 1] == cached)
      return int_definition(fresh, size, false);
    if (info->unsigned_ints[size - 1] == cached)
      return int_definition(fresh, size, true);
    if (info->floats[size - 1] == cached && info->signed_ints[3] != 0)
      return stab_format("%ld=r%ld;%u;0;", fresh, info->signed_ints[3], size);
  }
  return std::string();
}

bool stab_float_type(void *handle, unsigned int size) {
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
    if (!write_stab_entry(info, N_LSYM, 0, 0, ":t" + int_text))
      return false;
    int_text = stab_format("%ld", int_index);
  }
  long index = info->type_counter++;
  if (size >= 1 && size <= 16) info->floats[size - 1] = index;
  return push_type_text(info,
                        stab_format("%ld=r%s;%u;0;", index, int_text.c_str(), size),
                        index, true, size);
}

bool stab_complex_type(void *handle, unsigned int size) {
  stab_write_state *info = S(handle);
  long index = info->type_counter++;
  return push_type_text(info, stab_format("%ld=r%ld;%u;0;", index, index, size),
                        index, true, size * 2);
}

// The name a reader gives a builtin number of bool_type by itself.
const char *builtin_bool_name(long index) {
  switch (index) {
    case -16: return "boolean";
    case -21: return "logical*1";
    case -22: return "logical*2";
    case -33: return "logical*8";
    default: return nullptr;
  }
}

bool stab_bool_type(void *handle, unsigned int size) {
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
    text += stab_format("%s:%" PRId64 ",", names[i], (int64_t)values[i]);
  return text + ";";
}

bool stab_enum_type(void *handle, const char *tag, const char **names,
                           bfd_signed_vma *values, unsigned int size) {
  stab_write_state *info = S(handle);
  if (names == nullptr) {
    DEBUG_ASSERT(tag != nullptr);
    return push_xref(info, tag, DEBUG_KIND_ENUM);
  }
  // A size other than an int's is written as g++ writes it, in bits.
  std::string body = "e" + enum_members(names, values);
  if (size != 0 && size != 4) body = stab_format("@s%u;", size * 8) + body;
  else size = 4;
  if (tag == nullptr) return push_type_text(info, body, 0, false, size);
  // A tagged enumeration is being defined under its tag: the definition
  // travels to the tag's entry (one entry, not two), and later references
  // to the tag find its number by name.
  long index = info->type_counter++;
  stab_number_entry *entry = number_lookup(&info->enum_tags, tag, true);
  if (entry == nullptr) return false;
  entry->index = index;
  entry->size = size;
  return push_type_text(info, stab_format("%ld=", index) + body, index, true,
                        size);
}

bool stab_pointer_type(void *handle) {
  stab_write_state *info = S(handle);
  return modify_type(info, '*', 4, &info->pointer_types);
}

bool stab_function_type(void *handle, int argcount, bool) {
  stab_write_state *info = S(handle);
  // Argument types have no place in the text; those that define a number
  // are written as nameless typedefs so that the number stays defined.
  for (int i = 0; i < argcount; ++i) {
    bool definition = top_type(info).definition;
    std::string text = pop_type_text(info);
    if (definition &&
        !write_stab_entry(info, N_LSYM, 0, 0, ":t" + text))
      return false;
  }
  return modify_type(info, 'f', 0, &info->function_types);
}

bool stab_reference_type(void *handle) {
  stab_write_state *info = S(handle);
  return modify_type(info, '&', 4, &info->reference_types);
}

bool stab_range_type(void *handle, bfd_signed_vma lower,
                            bfd_signed_vma upper) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  unsigned int size = top_type(info).size;
  std::string base = pop_type_text(info);
  return push_type_text(info,
                        stab_format("r%s;%" PRId64 ";%" PRId64 ";", base.c_str(),
                               (int64_t)lower, (int64_t)upper),
                        0, definition, size);
}

bool stab_array_type(void *handle, bfd_signed_vma lower,
                            bfd_signed_vma upper, bool stringp) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string range = pop_type_text(info);
  definition = definition || top_type(info).definition;
  unsigned int element_size = top_type(info).size;
  std::string element = pop_type_text(info);
  // The element is written first, so it may hold the first use, and with it
  // the definition, of the index type; the definition must move to the
  // index, which comes first in the text.
  if (range.find('=') == std::string::npos) {
    std::string defined = base_type_copy(info, atol(range.c_str()),
                                         atol(range.c_str()));
    size_t at = defined.empty() ? std::string::npos : element.find(defined);
    if (at != std::string::npos &&
        (at == 0 || !isdigit((unsigned char)element[at - 1]))) {
      element.replace(at, defined.size(), range);
      range = defined;
    }
  }
  long index = 0;
  std::string text;
  if (stringp) {
    index = info->type_counter++;
    definition = true;
    text = stab_format("%ld=@S;", index);
  }
  text += stab_format("ar%s;%" PRId64 ";%" PRId64 ";%s", range.c_str(),
                 (int64_t)lower, (int64_t)upper, element.c_str());
  unsigned int size = upper > lower
                          ? (unsigned int)(element_size * (upper - lower + 1))
                          : 0;
  return push_type_text(info, text, index, definition, size);
}

bool stab_set_type(void *handle, bool bitstringp) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string element = pop_type_text(info);
  long index = 0;
  std::string text;
  if (bitstringp) {
    index = info->type_counter++;
    definition = true;
    text = stab_format("%ld=@S;", index);
  }
  text += "S" + element;
  return push_type_text(info, text, index, definition, 0);
}

bool stab_offset_type(void *handle) {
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

bool stab_method_type(void *handle, bool domainp, int argcount,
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

bool stab_const_type(void *handle) {
  stab_write_state *info = S(handle);
  return modify_type(info, 'k', top_type(info).size, nullptr);
}

bool stab_volatile_type(void *handle) {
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

bool stab_start_struct_type(void *handle, const char *tag,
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
    text = stab_format("%ld=", index);
    definition = true;
  }
  text += stab_format("%c%u", structp ? 's' : 'u', size);
  return push_type_text(info, text, index, definition, size);
}

bool stab_struct_field(void *handle, const char *name, bfd_vma bitpos,
                              bfd_vma bitsize, debug_visibility visibility) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  unsigned int size = top_type(info).size;
  std::string type = pop_type_text(info);
  // A field at bit 0 with bit size 0 is how static members read without
  // their physical names; it is written back as it came.
  bool sizeless = visibility == DEBUG_VISIBILITY_IGNORE && bitpos == 0;
  if (bitsize == 0 && !sizeless) {
    bitsize = 8 * (bfd_vma)size;
    if (bitsize == 0)
      fprintf(stderr, "%s: warning: unknown size for field `%s' in struct\n",
              bfd_get_filename(info->output), name);
  }
  stab_type_entry &aggregate = top_type(info);
  aggregate.fields += stab_format("%s:%s%s,%" PRId64 ",%" PRId64 ";", name,
                             visibility_text(visibility), type.c_str(),
                             (int64_t)bitpos, (int64_t)bitsize);
  if (definition) aggregate.definition = true;
  return true;
}

bool stab_end_struct_type(void *handle) {
  stab_type_entry &aggregate = top_type(S(handle));
  if (aggregate.xref) return true;
  aggregate.text += aggregate.fields + ";";
  aggregate.fields.clear();
  return true;
}

bool stab_start_class_type(void *handle, const char *tag,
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
      aggregate.vtable = stab_format("~%%%ld", aggregate.index);
    } else {
      // The reader skips a base's text up to its ";".
      aggregate.vtable = "~%" + base + ";";
    }
  }
  if (definition) aggregate.definition = true;
  return true;
}

bool stab_class_static_member(void *handle, const char *name,
                                     const char *physname,
                                     debug_visibility visibility) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string type = pop_type_text(info);
  stab_type_entry &aggregate = top_type(info);
  aggregate.fields += stab_format("%s:%s%s:%s;", name, visibility_text(visibility),
                             type.c_str(), physname);
  if (definition) aggregate.definition = true;
  return true;
}

bool stab_class_baseclass(void *handle, bfd_vma bitpos, bool is_virtual,
                                 debug_visibility visibility) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string type = pop_type_text(info);
  stab_type_entry &aggregate = top_type(info);
  aggregate.baseclasses.push_back(stab_format("%c%c%" PRId64 ",%s;",
                                         is_virtual ? '1' : '0',
                                         visibility_digit(visibility),
                                         (int64_t)bitpos, type.c_str()));
  if (definition) aggregate.definition = true;
  return true;
}

bool stab_class_start_method(void *handle, const char *name) {
  top_type(S(handle)).methods += stab_format("%s::", name);
  return true;
}

static char qualifier_letter(bool constp, bool volatilep) {
  if (constp && volatilep) return 'D';
  if (constp) return 'B';
  if (volatilep) return 'C';
  return 'A';
}

bool stab_class_method_variant(void *handle, const char *physname,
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
  aggregate.methods += stab_format("%s:%s;%c%c%c", type.c_str(), physname,
                              visibility_digit(visibility),
                              qualifier_letter(constp, volatilep),
                              contextp ? '*' : '.');
  if (contextp)
    aggregate.methods += stab_format("%ld;%s;", (long)voffset, context.c_str());
  if (definition) aggregate.definition = true;
  return true;
}

bool stab_class_static_method_variant(void *handle,
                                             const char *physname,
                                             debug_visibility visibility,
                                             bool constp, bool volatilep) {
  stab_write_state *info = S(handle);
  bool definition = top_type(info).definition;
  std::string type = pop_type_text(info);
  stab_type_entry &aggregate = top_type(info);
  aggregate.methods += stab_format("%s:%s;%c%c?", type.c_str(), physname,
                              visibility_digit(visibility),
                              qualifier_letter(constp, volatilep));
  if (definition) aggregate.definition = true;
  return true;
}

bool stab_class_end_method(void *handle) {
  top_type(S(handle)).methods += ";";
  return true;
}

bool stab_end_class_type(void *handle) {
  stab_type_entry &aggregate = top_type(S(handle));
  if (aggregate.xref) return true;
  std::string text = aggregate.text;
  if (!aggregate.baseclasses.empty()) {
    text += stab_format("!%u,", (unsigned)aggregate.baseclasses.size());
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

bool stab_typedef_type(void *handle, const char *name) {
  stab_write_state *info = S(handle);
  stab_number_entry *entry = number_lookup(&info->typedef_index, name, true);
  if (entry == nullptr) return false;
  bool forward_enum = info->forward_enum;
  info->forward_enum = false;
  if (!entry->known) {
    // Referred to from inside its own definition: hand out its number now;
    // typedef_name defines it.
    entry->index = info->type_counter++;
    entry->size = 0;
    entry->known = true;
    entry->reserved = true;
    if (forward_enum) {
      push_type_text(info, stab_format("%ld=xe%s:", entry->index, name),
                     entry->index, false, 0);
      top_type(info).named = true;
      return true;
    }
  }
  if (!push_type_number(info, entry->index, entry->size)) return false;
  top_type(info).named = true;
  return true;
}

bool stab_tag_type(void *handle, const char *name, unsigned int id,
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


// The stabs reader: one stab at a time, in the order of the input.
//
// Units start lazily (N_SO stabs only collect the file name), functions run
// from their "f"/"F" stab to whatever ends them, N_LBRAC/N_RBRAC open and
// close blocks, and every NAME:DESCRIPTOR... string becomes a builder call.
// Type numbers index per-file tables of 16-slot blocks; a number used before
// its definition gives an INDIRECT type that resolves once the slot is
// filled, and a tag used before its definition gives a pending tag that is
// settled when the tag appears or, failing that, at the end of the input.
// The type grammar itself lives in stabtypes.cpp.
//
// Stab strings are outside data: every name the store keeps is copied into
// the store's arena, so the caller may release the strings once a stab has
// been read.

#include "debuginfo/stabs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/stabtypes.h"

// ---------------------------------------------------------------------------
// Messages and numbers
// ---------------------------------------------------------------------------

bool bad_stab(const char *text) {
  fprintf(stderr, "Bad stab: %s\n", text);
  return false;
}

void warn_stab(const char *text, const char *what) {
  fprintf(stderr, "Warning: %s: %s\n", what, text);
}

namespace {

int digit_value(char c, int base) {
  int v;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else
    return -1;
  return v < base ? v : -1;
}

}  // namespace

bfd_vma read_stab_number(const char **pp, bool *overflow) {
  const char *orig = *pp;
  const char *p = *pp;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  const char *digits = p;
  bfd_vma value = 0;
  bool over = false;
  for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
    bfd_vma next;
    // (The checks of the machine's arithmetic spare a division a digit.)
    if (over || __builtin_mul_overflow(value, (bfd_vma)base, &next) ||
        __builtin_add_overflow(next, (bfd_vma)d, &next))
      over = true;
    else
      value = next;
  }
  if (p == digits) {
    *pp = orig;
    return 0;
  }
  *pp = p;
  if (over) {
    if (overflow)
      *overflow = true;
    else
      warn_stab(orig, "numeric overflow");
    return 0;
  }
  return negative ? (bfd_vma)0 - value : value;
}

long long read_signed_decimal(const char **pp) {
  const char *p = *pp;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  if (!isdigit((unsigned char)*p)) return 0;
  unsigned long long value = 0;
  const unsigned long long limit = negative ? 0x8000000000000000ULL
                                            : 0x7fffffffffffffffULL;
  for (; isdigit((unsigned char)*p); ++p) {
    unsigned d = (unsigned)(*p - '0');
    if (value > (limit - d) / 10)
      value = limit;
    else
      value = value * 10 + d;
  }
  *pp = p;
  if (negative) return value == 0x8000000000000000ULL
                           ? (long long)(-0x7fffffffffffffffLL - 1)
                           : -(long long)value;
  return (long long)value;
}

// ---------------------------------------------------------------------------
// Type numbers and slots
// ---------------------------------------------------------------------------

namespace {

// One part of a type number; false when it has no digits or does not fit.
bool read_type_number_part(const char **pp, int *part) {
  const char *start = *pp;
  bool overflow = false;
  bfd_signed_vma v = (bfd_signed_vma)read_stab_number(pp, &overflow);
  if (*pp == start || overflow || v < -0x7fffffffLL - 1 || v > 0x7fffffffLL)
    return false;
  *part = (int)v;
  return true;
}

}  // namespace

bool read_type_number(const char **pp, int typenums[2]) {
  const char *orig = *pp;
  if (**pp != '(') {
    typenums[0] = 0;
    if (!read_type_number_part(pp, &typenums[1])) return bad_stab(orig);
    return true;
  }
  ++*pp;
  if (!read_type_number_part(pp, &typenums[0]) || **pp != ',')
    return bad_stab(orig);
  ++*pp;
  if (!read_type_number_part(pp, &typenums[1]) || **pp != ')')
    return bad_stab(orig);
  ++*pp;
  return true;
}

debug_type **find_type_slot(stab_reader_state *state, const int typenums[2]) {
  int filenum = typenums[0];
  int index = typenums[1];
  if (filenum < 0 || filenum >= state->file_count) {
    fprintf(stderr, "Type file number %d out of range\n", filenum);
    return nullptr;
  }
  if (index < 0 || index >= STAB_MAX_TYPE_INDEX) {
    fprintf(stderr, "Type index number %d out of range\n", index);
    return nullptr;
  }
  stab_type_file &file = state->file_types[filenum];
  int block = index / STAB_TYPE_BLOCK_SLOTS;
  if (block >= file.block_count) {
    int count = file.block_count * 2 > block + 1 ? file.block_count * 2
                                                 : block + 1;
    file.blocks = static_cast<stab_type_block **>(debug_realloc(
        file.blocks, (size_t)file.block_count * sizeof(stab_type_block *),
        (size_t)count * sizeof(stab_type_block *)));
    file.block_count = count;
  }
  if (file.blocks[block] == nullptr)
    file.blocks[block] =
        static_cast<stab_type_block *>(debug_alloc(sizeof(stab_type_block)));
  return &file.blocks[block]->slots[index % STAB_TYPE_BLOCK_SLOTS];
}

namespace {

// Builtin numbers -1 to -34: name, kind, size, unsigned flag.
struct builtin_type_desc {
  const char *name;       // typedef name given to the type
  debug_type_kind kind;   // INT, VOID, FLOAT, BOOL, COMPLEX; ILLEGAL: none
  unsigned int size;      // size in bytes
  bool unsignedp;         // unsigned integer
};

const builtin_type_desc builtin_types_table[STAB_BUILTIN_COUNT] = {
    {"int", DEBUG_KIND_INT, 4, false},
    {"char", DEBUG_KIND_INT, 1, false},
    {"short", DEBUG_KIND_INT, 2, false},
    {"long", DEBUG_KIND_INT, 4, false},
    {"unsigned char", DEBUG_KIND_INT, 1, true},
    {"signed char", DEBUG_KIND_INT, 1, false},
    {"unsigned short", DEBUG_KIND_INT, 2, true},
    {"unsigned int", DEBUG_KIND_INT, 4, true},
    {"unsigned", DEBUG_KIND_INT, 4, true},
    {"unsigned long", DEBUG_KIND_INT, 4, true},
    {"void", DEBUG_KIND_VOID, 0, false},
    {"float", DEBUG_KIND_FLOAT, 4, false},
    {"double", DEBUG_KIND_FLOAT, 8, false},
    {"long double", DEBUG_KIND_FLOAT, 8, false},
    {"integer", DEBUG_KIND_INT, 4, false},
    {"boolean", DEBUG_KIND_BOOL, 4, false},
    {"short real", DEBUG_KIND_FLOAT, 4, false},
    {"real", DEBUG_KIND_FLOAT, 8, false},
    {"stringptr", DEBUG_KIND_ILLEGAL, 0, false},
    {"character", DEBUG_KIND_INT, 1, true},
    {"logical*1", DEBUG_KIND_BOOL, 1, false},
    {"logical*2", DEBUG_KIND_BOOL, 2, false},
    {"logical*4", DEBUG_KIND_BOOL, 4, false},
    {"logical", DEBUG_KIND_BOOL, 4, false},
    {"complex", DEBUG_KIND_COMPLEX, 8, false},
    {"double complex", DEBUG_KIND_COMPLEX, 16, false},
    {"integer*1", DEBUG_KIND_INT, 1, false},
    {"integer*2", DEBUG_KIND_INT, 2, false},
    {"integer*4", DEBUG_KIND_INT, 4, false},
    {"wchar", DEBUG_KIND_INT, 2, false},
    {"long long", DEBUG_KIND_INT, 8, false},
    {"unsigned long long", DEBUG_KIND_INT, 8, true},
    {"logical*8", DEBUG_KIND_BOOL, 8, false},
    {"integer*8", DEBUG_KIND_INT, 8, false},
};

debug_type *builtin_stab_type(debug_store *store, stab_reader_state *state,
                              int typenum) {
  if (typenum >= 0 || typenum < -STAB_BUILTIN_COUNT) {
    fprintf(stderr, "Unrecognized XCOFF type %d\n", typenum);
    return nullptr;
  }
  int index = -typenum - 1;
  if (state->builtin_types[index]) return state->builtin_types[index];
  const builtin_type_desc &d = builtin_types_table[index];
  debug_type *type = nullptr;
  switch (d.kind) {
    case DEBUG_KIND_INT:
      type = debug_make_int_type(store, d.size, d.unsignedp);
      break;
    case DEBUG_KIND_VOID:
      type = debug_make_void_type(store);
      break;
    case DEBUG_KIND_FLOAT:
      type = debug_make_float_type(store, d.size);
      break;
    case DEBUG_KIND_BOOL:
      type = debug_make_bool_type(store, d.size);
      break;
    case DEBUG_KIND_COMPLEX:
      type = debug_make_complex_type(store, d.size);
      break;
    default:
      return nullptr;
  }
  type = debug_name_type(store, d.name, type);
  state->builtin_types[index] = type;
  return type;
}

}  // namespace

debug_type *find_stab_type(debug_store *store, stab_reader_state *state,
                           const int typenums[2]) {
  if (typenums[0] == 0 && typenums[1] < 0)
    return builtin_stab_type(store, state, typenums[1]);
  debug_type **slot = find_type_slot(state, typenums);
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr) return debug_make_indirect_type(store, slot, nullptr);
  return *slot;
}

debug_type **find_alias_cell(stab_reader_state *state, const int typenums[2]) {
  for (stab_alias *a = state->aliases; a != nullptr; a = a->next)
    if (a->typenums[0] == typenums[0] && a->typenums[1] == typenums[1])
      return &a->cell;
  return nullptr;
}

// bool and _Bool are not base names: their builtin numbers have names of
// their own, so they are named through a typedef number.
bool stab_base_type_name(const char *name) {
  static constexpr std::string_view words[] = {
      "unsigned", "signed", "char",   "short",    "int",      "long",
      "float",    "double", "__int128", "wchar_t",
      "char16_t", "char32_t", "char8_t", "complex", "_Float128", "__float128"};
  std::string_view text = name;
  size_t at = 0;
  bool any = false;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    bool known = false;
    for (std::string_view w : words) known = known || word == w;
    if (!known) return false;
    any = true;
    at = end + 1;
  }
  return any;
}

debug_type *find_or_forward_tag(debug_store *store, stab_reader_state *state,
                                const char *name, size_t length,
                                debug_type_kind kind) {
  const char *copy = debug_savestring(name, length);
  debug_type *found = debug_find_tagged_type(store, copy, DEBUG_KIND_ILLEGAL);
  if (found) return found;
  for (pending_tag *pt = state->pending_tags; pt; pt = pt->next) {
    if (strcmp(pt->name, copy) == 0) {
      if (pt->kind == DEBUG_KIND_ILLEGAL) pt->kind = kind;
      return pt->type;
    }
  }
  auto *pt = static_cast<pending_tag *>(debug_alloc(sizeof(pending_tag)));
  pt->name = copy;
  pt->kind = kind;
  pt->type = debug_make_indirect_type(store, &pt->slot, copy);
  pt->next = state->pending_tags;
  state->pending_tags = pt;
  return pt->type;
}

// ---------------------------------------------------------------------------
// Reader state
// ---------------------------------------------------------------------------

namespace {

void reset_type_files(stab_reader_state *state) {
  memset(state->base_named, 0, sizeof state->base_named);
  state->file_count = 1;
  state->file_types =
      static_cast<stab_type_file *>(debug_alloc(sizeof(stab_type_file)));
  state->aliases = nullptr;
}

void add_type_file(stab_reader_state *state) {
  state->file_types = static_cast<stab_type_file *>(debug_realloc(
      state->file_types, (size_t)state->file_count * sizeof(stab_type_file),
      (size_t)(state->file_count + 1) * sizeof(stab_type_file)));
  ++state->file_count;
}

bool flush_pending_variables(debug_store *store, stab_reader_state *state) {
  // The list is newest first; the block keeps the stabs' order.  The
  // builder keeps what it needs, so the records are used again.
  std::vector<pending_variable *> order;
  pending_variable *last = nullptr;
  for (pending_variable *v = state->pending_variables; v; v = v->next) {
    order.push_back(v);
    last = v;
  }
  bool ok = true;
  for (auto v = order.rbegin(); ok && v != order.rend(); ++v)
    ok = debug_record_variable(store, (*v)->name, (*v)->type, (*v)->kind,
                               (*v)->val);
  if (last != nullptr) {
    last->next = state->free_variables;
    state->free_variables = state->pending_variables;
  }
  state->pending_variables = nullptr;
  return ok;
}

bool record_pending_variable(debug_store *store, stab_reader_state *state,
                             const char *name, debug_type *type,
                             debug_var_kind kind, bfd_vma val) {
  // gcc repeats the static locals of every function after the last one's
  // end; each is already in its own function, and gdb reads the copies as
  // nobody's, so they are not kept.
  if (kind == DEBUG_LOCAL_STATIC && state->within_function &&
      state->function_end_known)
    return true;
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC || !state->within_function ||
      (state->compiler_marker == 0 && state->n_opt_found))
    return debug_record_variable(store, name, type, kind, val);
  pending_variable *v = state->free_variables;
  if (v != nullptr)
    state->free_variables = v->next;
  else
    v = static_cast<pending_variable *>(debug_alloc(sizeof(pending_variable)));
  v->name = name;
  v->type = type;
  v->kind = kind;
  v->val = val;
  v->next = state->pending_variables;
  state->pending_variables = v;
  return true;
}

// Ends the open function at ADDR.
bool end_open_function(debug_store *store, stab_reader_state *state,
                       bfd_vma addr) {
  state->within_function = false;
  if (state->function_end_known) addr = state->function_end;
  state->function_end_known = false;
  if (!flush_pending_variables(store, state)) return false;
  return debug_end_function(store, addr);
}

}  // namespace

// The first symbol of each name (less the leading character), as symbol
// numbers plus one in an open hash table at least twice the size of the
// symbol table, made once per source.
struct stab_symbol_index {
  uint32_t *slots;  // symbol number + 1, 0 for a free slot
  size_t mask;      // the number of slots (a power of two) less one
  char leading;     // the object's symbol leading character
};

namespace {

size_t symbol_name_hash(const char *name) {
  return std::hash<std::string_view>{}(std::string_view(name));
}

// Symbol I's name less the leading character, or null.
const char *indexed_name(const stab_reader_state *state, char leading,
                         size_t i) {
  asymbol *sym = state->symbols[i];
  if (sym == nullptr) return nullptr;
  const char *name = bfd_asymbol_name(sym);
  if (name != nullptr && leading != '\0' && *name == leading) ++name;
  return name;
}

stab_symbol_index *make_symbol_index(stab_reader_state *state) {
  auto *index =
      static_cast<stab_symbol_index *>(debug_alloc(sizeof(stab_symbol_index)));
  index->leading =
      state->object ? bfd_get_symbol_leading_char(state->object) : '\0';
  // Symbol numbers beyond what a slot holds are not indexed.
  size_t count = std::min<size_t>(state->symbol_count, UINT32_MAX - 1);
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  index->slots = static_cast<uint32_t *>(debug_alloc(slots * sizeof(uint32_t)));
  index->mask = slots - 1;
  for (size_t i = 0; i < count; ++i) {
    const char *name = indexed_name(state, index->leading, i);
    if (name == nullptr) continue;
    for (size_t at = symbol_name_hash(name) & index->mask;;
         at = (at + 1) & index->mask) {
      uint32_t held = index->slots[at];
      if (held == 0) {
        index->slots[at] = (uint32_t)(i + 1);
        break;
      }
      // The first symbol of a name wins.
      if (strcmp(indexed_name(state, index->leading, held - 1), name) == 0)
        break;
    }
  }
  return index;
}

// The address of a global variable: that of the first symbol of its name,
// else the stab's value.
bfd_vma global_address(stab_reader_state *state, const char *name,
                       bfd_vma value) {
  if (name == nullptr || state->symbols == nullptr) return value;
  if (state->global_index == nullptr)
    state->global_index = make_symbol_index(state);
  stab_symbol_index *index = state->global_index;
  for (size_t at = symbol_name_hash(name) & index->mask;;
       at = (at + 1) & index->mask) {
    uint32_t held = index->slots[at];
    if (held == 0) return value;
    if (strcmp(indexed_name(state, index->leading, held - 1), name) == 0)
      return bfd_asymbol_value(state->symbols[held - 1]);
  }
}

// A type after "p" (a parameter): "F" and a type is a pointer to a function
// returning that type.
debug_type *read_parameter_type(debug_store *store, stab_reader_state *state,
                                const char **pp) {
  if (**pp != 'F') return read_stab_type(store, state, nullptr, pp, nullptr);
  ++*pp;
  debug_type *ret = read_stab_type(store, state, nullptr, pp, nullptr);
  if (ret == nullptr) return nullptr;
  return debug_make_pointer_type(
      store, debug_make_function_type(store, ret, nullptr, false));
}

// Reads and discards types while a ";" follows.
bool skip_type_list(debug_store *store, stab_reader_state *state,
                    const char **pp) {
  while (**pp == ';') {
    ++*pp;
    if (read_stab_type(store, state, nullptr, pp, nullptr) == nullptr)
      return false;
  }
  return true;
}

bool read_constant(debug_store *store, stab_reader_state *state,
                   const char *name, const char *p, const char *string) {
  if (*p != '=') return bad_stab(string);
  ++p;
  switch (*p) {
    case 'r': {
      ++p;
      double d = strtod(p, nullptr);
      return debug_record_float_const(store, name, d);
    }
    case 'i': {
      ++p;
      return debug_record_int_const(store, name,
                                    (bfd_vma)read_signed_decimal(&p));
    }
    case 'e': {
      ++p;
      debug_type *type = read_stab_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      if (*p != ',') return bad_stab(string);
      ++p;
      return debug_record_typed_const(store, name, type,
                                      (bfd_vma)read_signed_decimal(&p));
    }
    default:
      return bad_stab(string);
  }
}

// A "t" or "T" stab: the type, and the typedef name and/or tag for it.
bool read_type_definition(debug_store *store, stab_reader_state *state,
                          const char *name, const char *p, bool tag) {
  bool also_typedef = false;
  if (tag && *p == 't') {
    also_typedef = true;
    ++p;
  }
  debug_type **slot = nullptr;
  // "NAME:tN" names a number defined before; when N was defined as another
  // number, its uses now read as NAME.
  debug_type **alias_cell = nullptr;
  debug_type **named_slot = nullptr;  // the number a name names, if any
  if (state->aliases != nullptr || !tag) {
    // Read quietly: the type read below reports a bad number.
    int nums[2] = {0, 0};
    const char *q = p;
    bool paren = *q == '(';
    if (paren) ++q;
    long first = strtol(q, const_cast<char **>(&q), 10);
    if (paren && *q == ',') {
      long second = strtol(q + 1, const_cast<char **>(&q), 10);
      if (*q == ')') {
        ++q;
        nums[0] = (int)first;
        nums[1] = (int)second;
        if (*q != '=' && first == nums[0] && second == nums[1]) {
          alias_cell = find_alias_cell(state, nums);
          if (nums[0] >= 0 && nums[1] >= 0)
            named_slot = find_type_slot(state, nums);
        }
      }
    } else if (!paren && isdigit((unsigned char)*p) && *q != '=' &&
               first == (int)first) {
      nums[1] = (int)first;
      alias_cell = find_alias_cell(state, nums);
      named_slot = find_type_slot(state, nums);
    }
  }
  state->redefined = nullptr;
  debug_type *type = read_stab_type(store, state, name, &p, &slot);
  if (type == nullptr) return false;
  if (name == nullptr) return true;
  if (!tag && named_slot != nullptr && *named_slot == type &&
      alias_cell == nullptr && type->kind == DEBUG_KIND_INT &&
      type->size <= 16 && stab_base_type_name(name)) {
    // gdb names the number itself.  A second base name for an integer of a
    // size already named (signed char after char, long after int on 32-bit
    // targets) keeps its uses apart: the uses read before the name read
    // as that name, not as the first.
    bool &seen = state->base_named[type->u.kint != 0][type->size];
    if (seen) {
      debug_type *own =
          debug_make_int_type(store, type->size, type->u.kint != 0);
      debug_type *named = debug_name_type(store, name, own);
      if (named == nullptr) return false;
      debug_type *pointer = type->pointer;
      *type = *named;
      type->pointer = pointer;
      return true;
    }
    seen = true;
  }
  if (!tag) {
    // The name goes to what the alias stood for, not to the alias itself.
    debug_type *named =
        debug_name_type(store, name, alias_cell ? *alias_cell : type);
    if (named == nullptr) return false;
    if (slot) *slot = named;
    if (alias_cell) *alias_cell = named;
    // A number first written as a cross reference and then defined as a
    // structure under a typedef (gcc's __va_list_tag): the uses of the
    // cross reference are that structure, as gdb reads them.
    for (pending_tag **link = &state->pending_tags;
         slot != nullptr && state->redefined != nullptr && *link;
         link = &(*link)->next) {
      if ((*link)->type == state->redefined &&
          debug_get_type_kind(store, type) == (*link)->kind) {
        (*link)->slot = named;
        *link = (*link)->next;
        break;
      }
    }
    return true;
  }
  debug_type *tagged = debug_tag_type(store, name, type);
  if (tagged == nullptr) return false;
  if (slot) *slot = tagged;
  for (pending_tag **link = &state->pending_tags; *link;
       link = &(*link)->next) {
    if (strcmp((*link)->name, name) == 0) {
      (*link)->slot = tagged;
      *link = (*link)->next;
      break;
    }
  }
  if (also_typedef) {
    debug_type *named = debug_name_type(store, name, tagged);
    if (named == nullptr) return false;
    if (slot) *slot = named;
  }
  return true;
}

// A NAME:DESCRIPTOR... string.
bool read_stab_string(debug_store *store, stab_reader_state *state,
                      int stabtype, bfd_vma value, const char *string) {
  const char *p = strchr(string, ':');
  if (p == nullptr) return true;
  while (p[1] == ':') {
    p = strchr(p + 2, ':');
    if (p == nullptr) return bad_stab(string);
  }

  const char *name = nullptr;
  bool special = false;
  if (string[0] == '$') {
    switch (string[1]) {
      case 't':
        name = "this";
        special = true;
        break;
      case 'e':
        name = "eh_throw";
        special = true;
        break;
      case 'X':
      case '_':
      case 'v':
        break;
      default:
        warn_stab(string, "unknown C++ encoded name");
        break;
    }
  }
  if (!special && !(p == string || (p == string + 1 && string[0] == ' ')))
    name = debug_savestring(string, (size_t)(p - string));

  ++p;
  char descriptor;
  if (isdigit((unsigned char)*p) || *p == '(' || *p == '-') {
    descriptor = 'l';
  } else {
    descriptor = *p;
    if (*p != '\0') ++p;
  }

  debug_type *type;
  switch (descriptor) {
    case 'c':
      return read_constant(store, state, name, p, string);
    case 'C':
      type = read_stab_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      return debug_record_label(store, name, type, value);
    case 'f':
    case 'F':
      type = read_stab_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      if (!debug_record_function(store, name, type, descriptor == 'F', value))
        return false;
      return skip_type_list(store, state, &p);
    case 'G':
    case 'S':
    case 'V':
    case 'r':
    case 'l':
    case 's':
    case 'X': {
      type = read_stab_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      debug_var_kind kind = DEBUG_LOCAL;
      bfd_vma val = value;
      if (descriptor == 'G') {
        kind = DEBUG_GLOBAL;
        val = global_address(state, name, value);
      } else if (descriptor == 'S') {
        kind = DEBUG_STATIC;
      } else if (descriptor == 'V') {
        kind = DEBUG_LOCAL_STATIC;
      } else if (descriptor == 'r') {
        kind = DEBUG_REGISTER;
      }
      return record_pending_variable(store, state, name, type, kind, val);
    }
    case 'p':
      type = read_parameter_type(store, state, &p);
      if (type == nullptr) return false;
      if (state->within_function && state->function_end_known) return true;
      return debug_record_parameter(store, name, type, DEBUG_PARM_STACK,
                                    value);
    case 'P':
      if (stabtype == N_FUN) return skip_type_list(store, state, &p);
      [[fallthrough]];
    case 'R':
    case 'v':
    case 'a': {
      type = read_stab_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      debug_parm_kind kind = descriptor == 'v'   ? DEBUG_PARM_REFERENCE
                             : descriptor == 'a' ? DEBUG_PARM_REF_REG
                                                 : DEBUG_PARM_REG;
      return debug_record_parameter(store, name, type, kind, value);
    }
    case 't':
      return read_type_definition(store, state, name, p, false);
    case 'T':
      return read_type_definition(store, state, name, p, true);
    default:
      return bad_stab(string);
  }
}

// A stab whose string describes a function ("NAME:f..." or "NAME:F...").
bool is_function_stab(const char *string) {
  const char *colon = strchr(string, ':');
  return colon && (colon[1] == 'f' || colon[1] == 'F');
}

// Opens the unit whose file name the N_SO stabs collected.
bool start_pending_unit(debug_store *store, stab_reader_state *state) {
  const char *name = state->so_string;
  state->so_string = nullptr;
  if (!debug_set_filename(store, name)) return false;
  debug_set_unit_dir_length(store, state->so_dir_length);
  if (state->sections) debug_set_unit_address(store, state->so_value);
  state->main_filename = name;
  state->compiler_marker = 0;
  state->n_opt_found = false;
  if (!state->sections) state->file_start_offset = state->so_value;
  reset_type_files(state);
  return true;
}

}  // namespace

stab_reader_state *begin_stabs(debug_store *, bfd *object, bool sections,
                               asymbol **symbols, long symbol_count) {
  auto *state =
      static_cast<stab_reader_state *>(debug_alloc(sizeof(stab_reader_state)));
  state->object = object;
  state->sections = sections;
  state->symbols = symbols;
  state->symbol_count = symbol_count;
  reset_type_files(state);
  return state;
}

bool read_stab(debug_store *store, stab_reader_state *state, int type,
               int desc, bfd_vma value, const char *string) {
  if (string == nullptr) string = "";
  if (state->so_string != nullptr &&
      (type != N_SO || *string == '\0' || value != state->so_value)) {
    if (!start_pending_unit(store, state)) return false;
  }

  bfd_vma block_offset = state->file_start_offset + state->function_start_offset;
  switch (type) {
    case N_SO:
      if (state->within_function && !end_open_function(store, state, value))
        return false;
      if (*string == '\0') return true;
      if (state->so_string == nullptr || string[0] == '/') {
        state->so_string = debug_strdup(string);
        state->so_dir_length = 0;
      } else if (strlen(state->so_string) + strlen(string) >
                 STAB_MAX_FILE_NAME) {
        warn_stab(string, "file name too long");
      } else {
        // A directory, then the file's name within it.
        state->so_dir_length = strlen(state->so_string);
        state->so_string = debug_strdup(
            (std::string(state->so_string) + string).c_str());
      }
      state->so_value = value;
      return true;

    case N_SLINE:
      // g++ writes the members of a class local to a function after the
      // function's end, with no function of their own: their lines and
      // parameters have no start to count from and are not kept.
      if (state->within_function && state->function_end_known) return true;
      return debug_record_line(store, (unsigned long)(desc & 0xffff),
                               value + state->function_start_offset);

    case N_OPT:
      // The compiler's marker.  gcc writes it under its own name.
      if (strcmp(string, "yrc2_compiled.") == 0 ||
          strcmp(string, "gcc2_compiled.") == 0)
        state->compiler_marker = 2;
      else if (strcmp(string, "yrc_compiled.") == 0 ||
               strcmp(string, "gcc_compiled.") == 0)
        state->compiler_marker = 1;
      else
        state->n_opt_found = true;
      return true;

    case N_LBRAC:
      if (state->n_opt_found && desc == 1) return true;
      if (!state->within_function) {
        fprintf(stderr, "N_LBRAC not within function\n");
        return false;
      }
      if (!debug_start_block(store, value + block_offset)) return false;
      if (!flush_pending_variables(store, state)) return false;
      ++state->block_depth;
      return true;

    case N_RBRAC:
      if (state->n_opt_found && desc == 1) return true;
      if (!flush_pending_variables(store, state)) return false;
      if (state->block_depth <= 0) {
        fprintf(stderr, "Too many N_RBRACs\n");
        return false;
      }
      if (!debug_end_block(store, value + block_offset)) return false;
      --state->block_depth;
      return true;

    case N_SOL:
      return debug_start_source(store, debug_strdup(string));

    case N_BINCL: {
      auto *inc = static_cast<stab_include *>(debug_alloc(sizeof(stab_include)));
      inc->name = debug_strdup(string);
      inc->next = state->include_stack;
      state->include_stack = inc;
      add_type_file(state);
      return debug_start_source(store, inc->name);
    }

    case N_EINCL:
      if (state->include_stack)
        state->include_stack = state->include_stack->next;
      return debug_start_source(store, state->include_stack
                                           ? state->include_stack->name
                                           : state->main_filename);

    case N_EXCL:
      add_type_file(state);
      return true;

    case N_BCOMM:
      return debug_start_common_block(store, string);

    case N_ECOMM:
      return debug_end_common_block(store, string);

    case N_FN_SEQ:
    case N_FN:
    case N_MAIN:
    case N_OBJ:
    case N_ENDM:
      return true;

    default:
      if (type == N_FUN && *string == '\0' && state->within_function) {
        if (state->function_end_known) return true;
        // gcc's end of a function: the value is its size.  The function
        // stays open for what gcc writes after it, but ends there.
        bfd_vma start = state->sections ? state->function_start_offset : 0;
        state->function_end = start + value;
        state->function_end_known = true;
        return true;
      }
      if (is_function_stab(string)) {
        if (state->within_function && !end_open_function(store, state, value))
          return false;
        if (state->sections) state->function_start_offset = value;
        state->within_function = true;
      }
      return read_stab_string(store, state, type, value, string);
  }
}

bool finish_stabs(debug_store *store, stab_reader_state *state) {
  if (state->within_function &&
      !end_open_function(store, state, ~(bfd_vma)0))
    return false;
  for (pending_tag *pt = state->pending_tags; pt; pt = pt->next) {
    debug_type_kind kind =
        pt->kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : pt->kind;
    pt->slot = debug_make_undefined_type(store, pt->name, kind);
    if (pt->slot == nullptr) return false;
  }
  state->pending_tags = nullptr;
  return true;
}

// Type records and C++ class descriptions of the IEEE-695 debugging
// reader: builtin type indexes, TY records with every type code the reader
// knows, and the C++ records (class descriptions, default values and
// reference parameters, references) that arrive as misc records.
//
// A type index may be used before its TY record; it then stands for a
// placeholder whose cell the definition fills.  Pointer types that a C++
// record may later turn into references are kept in cells of their own
// (of a variable, of a function's arguments, of a structure's fields), and
// a named structure reaches its definition through a cell that a class
// description replaces by the class.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debuginfo/ieee_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Builtin types
// ---------------------------------------------------------------------------

enum builtin_form { B_NONE, B_VOID, B_INT, B_FLOAT, B_STRING, B_BCD };

struct builtin_entry {
  builtin_form form;  // what the index stands for
  unsigned size;      // size in bytes
  bool unsignedp;     // an unsigned integer
  const char *name;   // the name it is given, or null
};

// Builtin indexes 0 to 31; 32 to 63 are pointers to these.
const builtin_entry builtin_table[32] = {
    {B_VOID, 0, false, nullptr},
    {B_VOID, 0, false, "void"},
    {B_INT, 1, false, "signed char"},
    {B_INT, 1, true, "unsigned char"},
    {B_INT, 2, false, "signed short int"},
    {B_INT, 2, true, "unsigned short int"},
    {B_INT, 4, false, "signed long"},
    {B_INT, 4, true, "unsigned long"},
    {B_INT, 8, false, "signed long long"},
    {B_INT, 8, true, "unsigned long long"},
    {B_FLOAT, 4, false, "float"},
    {B_FLOAT, 8, false, "double"},
    {B_FLOAT, 12, false, "long double"},
    {B_FLOAT, 16, false, "long long double"},
    {B_STRING, 0, false, "QUOTED STRING"},
    {B_INT, 4, true, "instruction address"},
    {B_INT, 4, false, "int"},
    {B_INT, 4, true, "unsigned"},
    {B_INT, 4, true, "unsigned int"},
    {B_INT, 1, false, "char"},
    {B_INT, 4, false, "long"},
    {B_INT, 2, false, "short"},
    {B_INT, 2, true, "unsigned short"},
    {B_INT, 2, false, "short int"},
    {B_INT, 2, false, "signed short"},
    {B_BCD, 0, false, nullptr},
    {B_NONE, 0, false, nullptr},
    {B_NONE, 0, false, nullptr},
    {B_NONE, 0, false, nullptr},
    {B_NONE, 0, false, nullptr},
    {B_NONE, 0, false, nullptr},
    {B_NONE, 0, false, nullptr},
};

char *copy_name(const char *name, size_t length) {
  return debug_savestring(name, length);
}

bool same_name(const char *a, size_t a_length, const char *b,
               size_t b_length) {
  return a_length == b_length && memcmp(a, b, a_length) == 0;
}

bool same_name(const char *a, size_t a_length, const char *b) {
  return b != nullptr && same_name(a, a_length, b, strlen(b));
}

// A null-terminated array in the store's memory.
template <typename T>
T **store_array(const std::vector<T *> &items) {
  T **array = (T **)debug_alloc((items.size() + 1) * sizeof(T *));
  for (size_t i = 0; i < items.size(); i++) array[i] = items[i];
  return array;
}

debug_type **new_cell(debug_type *type) {
  debug_type **cell = (debug_type **)debug_alloc(sizeof(debug_type *));
  *cell = type;
  return cell;
}

}  // namespace

debug_type *ieee_builtin_type(ieee_read_state *state, const bfd_byte *pos,
                              unsigned int index) {
  if (index < IEEE_BUILTIN_CACHE && state->builtin_cache[index] != nullptr)
    return state->builtin_cache[index];
  debug_store *store = state->store;
  debug_type *type = nullptr;
  if (index >= 32 && index < 64) {
    debug_type *target = ieee_builtin_type(state, pos, index - 32);
    if (target == nullptr) return nullptr;
    type = debug_make_pointer_type(store, target);
  } else {
    const builtin_entry *b = index < 32 ? &builtin_table[index] : nullptr;
    builtin_form form = b != nullptr ? b->form : B_NONE;
    switch (form) {
      case B_VOID:
        type = debug_make_void_type(store);
        break;
      case B_INT:
        type = debug_make_int_type(store, b->size, b->unsignedp);
        break;
      case B_FLOAT:
        type = debug_make_float_type(store, b->size);
        break;
      case B_STRING: {
        debug_type *element = ieee_builtin_type(state, pos, 19);
        debug_type *range = ieee_builtin_type(state, pos, 16);
        if (element == nullptr || range == nullptr) return nullptr;
        type = debug_make_array_type(store, element, range, 0, -1, true);
        break;
      }
      case B_BCD:
        report_ieee_error(state, pos, "BCD float type not supported");
        return nullptr;
      case B_NONE:
        report_ieee_error(state, pos, "unknown builtin type");
        return nullptr;
    }
    if (type != nullptr && b->name != nullptr)
      type = debug_name_type(store, b->name, type);
  }
  if (type != nullptr && index < IEEE_BUILTIN_CACHE)
    state->builtin_cache[index] = type;
  return type;
}

bool read_type_index(ieee_read_state *state, const bfd_byte **pp,
                     debug_type **type) {
  const bfd_byte *at = *pp;
  bfd_vma index;
  if (!read_number(state, pp, &index)) return false;
  if (index < IEEE_FIRST_TYPE) {
    *type = ieee_builtin_type(state, at, (unsigned)index);
    return *type != nullptr;
  }
  if (!ensure_type_slot(state, at, index - IEEE_FIRST_TYPE, true))
    return false;
  *type = state->types[index - IEEE_FIRST_TYPE].type;
  return true;
}

// ---------------------------------------------------------------------------
// TY records
// ---------------------------------------------------------------------------

namespace {

// What one type code made, beyond the type itself.
struct ty_result {
  debug_type *type = nullptr;                // the type made
  debug_type **argument_slots = nullptr;     // 'x': argument cells
  size_t argument_count = 0;                 // their number
  unsigned long bit_size = 0;                // 'g': the bit size
};

// Names until an optional id is absent (for 'E' and 'X').
bool read_id_list(ieee_read_state *state, const bfd_byte **pp,
                  std::vector<const char *> *names) {
  for (;;) {
    const char *name;
    size_t length;
    bool present;
    if (!read_optional_id(state, pp, &name, &length, &present)) return false;
    if (!present) return true;
    if (names != nullptr) names->push_back(copy_name(name, length));
  }
}

// The fields of an 'S' or 'U' record.
bool read_struct_fields(ieee_read_state *state, const bfd_byte **pp,
                        const bfd_byte *code_at,
                        std::vector<debug_field *> *fields) {
  debug_store *store = state->store;
  for (;;) {
    const char *name;
    size_t length;
    bool present;
    if (!read_optional_id(state, pp, &name, &length, &present)) return false;
    if (!present) return true;
    const bfd_byte *index_at = *pp;
    bfd_vma index, offset;
    if (!read_number(state, pp, &index) || !read_number(state, pp, &offset))
      return false;
    debug_type *type;
    bfd_vma bitpos, bitsize = 0;
    if (index < IEEE_FIRST_TYPE) {
      type = ieee_builtin_type(state, code_at, (unsigned)index);
      if (type == nullptr) return false;
      bitpos = offset * 8;
    } else {
      size_t n = index - IEEE_FIRST_TYPE;
      if (!ensure_type_slot(state, index_at, n, true)) return false;
      type = state->types[n].type;
      bitsize = state->types[n].bit_size;
      bitpos = bitsize == 0 ? offset * 8 : offset;
    }
    debug_field *f = debug_make_field(store, copy_name(name, length), type,
                                      bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC);
    if (f == nullptr) return false;
    fields->push_back(f);
  }
}

// The fields of a 'G' record.
bool read_bit_fields(ieee_read_state *state, const bfd_byte **pp,
                     std::vector<debug_field *> *fields) {
  for (;;) {
    const char *name;
    size_t length;
    bool present;
    if (!read_optional_id(state, pp, &name, &length, &present)) return false;
    if (!present) return true;
    debug_type *type;
    bfd_vma bitpos, bitsize;
    if (!read_type_index(state, pp, &type) ||
        !read_number(state, pp, &bitpos) || !read_number(state, pp, &bitsize))
      return false;
    debug_field *f =
        debug_make_field(state->store, copy_name(name, length), type, bitpos,
                         bitsize, DEBUG_VISIBILITY_PUBLIC);
    if (f == nullptr) return false;
    fields->push_back(f);
  }
}

// The return-type rule of function records: a named function returning a
// pointer keeps its return type in a cell an 'R' record may change.
debug_type *function_return_type(ieee_read_state *state, reader_variable *var,
                                 debug_type *type) {
  if (var->name_length == 0 ||
      debug_get_type_kind(state->store, type) != DEBUG_KIND_POINTER)
    return type;
  var->reference_slot = new_cell(type);
  return debug_make_indirect_type(state->store, var->reference_slot, nullptr);
}

// An 'x' record: a function type with its argument list.
bool read_x_function(ieee_read_state *state, const bfd_byte **pp,
                     reader_variable *var, ty_result *r) {
  debug_store *store = state->store;
  bfd_vma attribute, frame, push_mask, count, unused;
  debug_type *return_type;
  if (!read_number(state, pp, &attribute) || !read_number(state, pp, &frame) ||
      !read_number(state, pp, &push_mask) ||
      !read_type_index(state, pp, &return_type) ||
      !read_number(state, pp, &count))
    return false;
  debug_type **arguments = nullptr;
  bool varargs = false;
  if (count != 0xFFFFFFFFu) {
    std::vector<debug_type *> args;
    for (bfd_vma i = 0; i < count; i++) {
      debug_type *t;
      if (!read_type_index(state, pp, &t)) return false;
      args.push_back(t);
    }
    if (!args.empty() &&
        debug_get_type_kind(store, args.back()) == DEBUG_KIND_POINTER &&
        debug_get_type_kind(store, debug_get_target_type(store, args.back())) ==
            DEBUG_KIND_VOID) {
      varargs = true;
      args.pop_back();
    }
    for (size_t i = 0; i < args.size(); i++) {
      if (debug_get_type_kind(store, args[i]) != DEBUG_KIND_POINTER) continue;
      if (r->argument_slots == nullptr) {
        r->argument_slots =
            (debug_type **)debug_alloc(args.size() * sizeof(debug_type *));
        r->argument_count = args.size();
      }
      r->argument_slots[i] = args[i];
      args[i] = debug_make_indirect_type(store, &r->argument_slots[i], nullptr);
      if (args[i] == nullptr) return false;
    }
    arguments = store_array(args);
  }
  bool present;
  if (!read_number(state, pp, &unused) ||
      !read_optional_number(state, pp, &unused, &present))
    return false;
  var->kind = IEEE_VAR_FUNCTION;
  return_type = function_return_type(state, var, return_type);
  if (return_type == nullptr) return false;
  r->type = debug_make_function_type(store, return_type, arguments, varargs);
  return r->type != nullptr;
}

// An array of ELEMENT indexed by builtin 16.
debug_type *array_of(ieee_read_state *state, const bfd_byte *code_at,
                     debug_type *element, bfd_signed_vma lower,
                     bfd_signed_vma upper) {
  debug_type *index = ieee_builtin_type(state, code_at, 16);
  if (index == nullptr) return nullptr;
  return debug_make_array_type(state->store, element, index, lower, upper,
                               false);
}

// The operands of type code CODE and the type they make.
bool read_type_code(ieee_read_state *state, const bfd_byte **pp,
                    const bfd_byte *index_at, const bfd_byte *code_at,
                    bfd_vma code, reader_variable *var, ty_result *r) {
  debug_store *store = state->store;
  bfd_vma a, b, c, d;
  debug_type *t;
  switch (code) {
    case '!':
      if (!read_number(state, pp, &a)) return false;
      r->type = debug_make_int_type(store, (unsigned)a, false);
      break;
    case 'A':
    case 'a':
      if (!read_type_index(state, pp, &t) || !read_number(state, pp, &a) ||
          !read_number(state, pp, &b))
        return false;
      r->type = array_of(state, code_at, t, ieee_signed_value(a),
                         ieee_signed_value(b));
      break;
    case 'C':
      // Our own writer's array with a lower bound: the third operand is one
      // past the upper bound.
      if (!read_type_index(state, pp, &t) || !read_number(state, pp, &a) ||
          !read_number(state, pp, &b))
        return false;
      r->type = array_of(state, code_at, t, ieee_signed_value(a),
                         ieee_signed_value(b) - 1);
      break;
    case 'E': {
      std::vector<const char *> names;
      if (!read_number(state, pp, &a) || !read_id_list(state, pp, &names))
        return false;
      bfd_signed_vma *values =
          (bfd_signed_vma *)debug_alloc((names.size() + 1) * sizeof *values);
      for (size_t i = 0; i < names.size(); i++) values[i] = (bfd_signed_vma)i;
      r->type = debug_make_enum_type(store, store_array(names), values);
      break;
    }
    case 'G': {
      std::vector<debug_field *> fields;
      if (!read_number(state, pp, &a) || !read_bit_fields(state, pp, &fields))
        return false;
      r->type = debug_make_struct_type(store, true, a, store_array(fields));
      break;
    }
    case 'N': {
      std::vector<const char *> names;
      std::vector<bfd_signed_vma> values;
      for (;;) {
        const char *name;
        size_t length;
        bool present;
        if (!read_optional_id(state, pp, &name, &length, &present))
          return false;
        if (!present) break;
        if (!read_number(state, pp, &a)) return false;
        if (length == 0) continue;
        names.push_back(copy_name(name, length));
        values.push_back(ieee_signed_value(a));
      }
      bfd_signed_vma *array =
          (bfd_signed_vma *)debug_alloc((values.size() + 1) * sizeof *array);
      for (size_t i = 0; i < values.size(); i++) array[i] = values[i];
      r->type = debug_make_enum_type(store, store_array(names), array);
      break;
    }
    case 'O':
    case 'P':
      if (!read_type_index(state, pp, &t)) return false;
      r->type = debug_make_pointer_type(store, t);
      break;
    case 'R':
      if (!read_number(state, pp, &a) || !read_number(state, pp, &b) ||
          !read_number(state, pp, &c) || !read_number(state, pp, &d))
        return false;
      t = debug_make_int_type(store, (unsigned)d, c == 0);
      r->type = debug_make_range_type(store, t, ieee_signed_value(a),
                                      ieee_signed_value(b));
      break;
    case 'S':
    case 'U': {
      std::vector<debug_field *> fields;
      if (!read_number(state, pp, &a) ||
          !read_struct_fields(state, pp, code_at, &fields))
        return false;
      r->type =
          debug_make_struct_type(store, code == 'S', a, store_array(fields));
      break;
    }
    case 'T':
      if (!read_type_index(state, pp, &r->type)) return false;
      break;
    case 'V':
      r->type = debug_make_void_type(store);
      break;
    case 'X':
      if (!read_number(state, pp, &a) || !read_type_index(state, pp, &t) ||
          !read_number(state, pp, &b) || !read_id_list(state, pp, nullptr))
        return false;
      var->kind = IEEE_VAR_EXTERNAL;
      t = function_return_type(state, var, t);
      if (t == nullptr) return false;
      r->type = debug_make_function_type(store, t, nullptr, false);
      break;
    case 'Z':
      if (!read_type_index(state, pp, &t) || !read_number(state, pp, &a))
        return false;
      r->type = array_of(state, code_at, t, 0, ieee_signed_value(a));
      break;
    case 'c':
    case 'd': {
      const char *name;
      size_t length;
      if (!read_id(state, pp, &name, &length)) return false;
      r->type = debug_make_complex_type(store, code == 'c' ? 4 : 8);
      break;
    }
    case 'f':
      report_ieee_error(state, code_at, "Pascal file name not supported");
      return false;
    case 'g':
      if (!read_number(state, pp, &a) || !read_number(state, pp, &b) ||
          !read_type_index(state, pp, &r->type))
        return false;
      if (a == 0) r->type = debug_make_int_type(store, 4, true);
      r->bit_size = b;
      break;
    case 'n':
      if (!read_number(state, pp, &a) || !read_type_index(state, pp, &t))
        return false;
      if (a == 1) {
        r->type = debug_make_const_type(store, t);
      } else if (a == 2) {
        r->type = debug_make_volatile_type(store, t);
      } else {
        report_ieee_error(state, index_at, "unsupported qualifer");
        return false;
      }
      break;
    case 's':
      if (!read_number(state, pp, &a) || !read_type_index(state, pp, &t))
        return false;
      r->type = debug_make_set_type(store, t, false);
      break;
    case 'x':
      return read_x_function(state, pp, var, r);
    default:
      report_ieee_error(state, code_at, "unknown TY code");
      return false;
  }
  return r->type != nullptr;
}

}  // namespace

bool read_ty(ieee_read_state *state, const bfd_byte **pp) {
  debug_store *store = state->store;
  *pp += 1;
  const bfd_byte *index_at = *pp;
  bfd_vma index;
  if (!read_number(state, pp, &index)) return false;
  if (index < IEEE_FIRST_TYPE) {
    report_ieee_error(state, index_at, "illegal type index");
    return false;
  }
  size_t t = index - IEEE_FIRST_TYPE;
  if (!ensure_type_slot(state, index_at, t, false)) return false;
  if (*pp >= state->data_end || **pp != IEEE_READ_NAME_PREFIX) {
    report_ieee_error(state, *pp, "unknown TY code");
    return false;
  }
  *pp += 1;
  const bfd_byte *n_at = *pp;
  bfd_vma n;
  if (!read_number(state, pp, &n)) return false;
  if (n < IEEE_FIRST_NAME) {
    report_ieee_error(state, n_at, "illegal variable index");
    return false;
  }
  if (n - IEEE_FIRST_NAME >= state->variables.size() ||
      state->variables[n - IEEE_FIRST_NAME].name == nullptr) {
    report_ieee_error(state, n_at, "undefined variable in TY");
    return false;
  }
  reader_variable *var = &state->variables[n - IEEE_FIRST_NAME];
  const bfd_byte *code_at = *pp;
  bfd_vma code;
  ty_result r;
  if (!read_number(state, pp, &code) ||
      !read_type_code(state, pp, index_at, code_at, code, var, &r))
    return false;
  var->type = r.type;

  debug_type *type = r.type;
  if (var->name_length != 0) {
    char *name = copy_name(var->name, var->name_length);
    switch (code) {
      case 'T':
        type = debug_name_type(store, name, type);
        break;
      case 'E':
      case 'N':
        type = debug_tag_type(store, name, type);
        break;
      case 'S':
      case 'U':
      case 'G': {
        reader_tag tag{};
        tag.name = name;
        tag.slot = new_cell(type);
        debug_type *indirect = debug_make_indirect_type(store, tag.slot, name);
        type = indirect ? debug_tag_type(store, name, indirect) : nullptr;
        tag.type = type;
        state->tags.push_back(tag);
        break;
      }
      default:
        break;
    }
    if (type == nullptr) return false;
  }

  reader_type &entry = state->types[t];
  entry.type = type;
  entry.argument_slots = r.argument_slots;
  entry.argument_count = r.argument_count;
  entry.bit_size = r.bit_size;
  if (entry.slot != nullptr) *entry.slot = type;
  return true;
}

// ---------------------------------------------------------------------------
// C++ descriptions
// ---------------------------------------------------------------------------

namespace {

// The newest tag of that name, or null.
reader_tag *find_tag(ieee_read_state *state, const char *name, size_t length) {
  for (size_t i = state->tags.size(); i-- > 0;)
    if (same_name(name, length, state->tags[i].name)) return &state->tags[i];
  return nullptr;
}

// The first variable-table entry of that name, or null.
reader_variable *find_variable(ieee_read_state *state, const char *name,
                               size_t length) {
  for (reader_variable &v : state->variables)
    if (v.name != nullptr && same_name(name, length, v.name, v.name_length))
      return &v;
  return nullptr;
}

// The position of the field of that name in FIELDS, or -1.
long find_field(debug_store *store, debug_field **fields, const char *name,
                size_t length) {
  if (fields == nullptr) return -1;
  for (long i = 0; fields[i] != nullptr; i++)
    if (same_name(name, length, debug_get_field_name(store, fields[i])))
      return i;
  return -1;
}

bool visibility_of(bfd_vma flags, debug_visibility *visibility) {
  switch (flags & 3) {
    case 0:
      *visibility = DEBUG_VISIBILITY_PUBLIC;
      return true;
    case 1:
      *visibility = DEBUG_VISIBILITY_PRIVATE;
      return true;
    case 2:
      *visibility = DEBUG_VISIBILITY_PROTECTED;
      return true;
    default:
      return false;
  }
}

// A method being collected: its name and variants in order.
struct cxx_method {
  const char *name;                              // points into the data
  size_t length;                                 // length of name
  std::vector<debug_method_variant *> variants;  // in order of the records
};

// One C++ misc group read as its records; only the ids and values a
// group's letter uses are meaningful.
struct cxx_group {
  bfd_vma flags = 0;           // the first ASN of the group
  const char *name1 = nullptr;  // the first ATN65
  size_t length1 = 0;
  const char *name2 = nullptr;  // the second ATN65
  size_t length2 = 0;
  bfd_vma value = 0;           // 'b': v; 'v': the virtual-table offset
};

bool read_class_group(ieee_read_state *state, const bfd_byte **pp, int letter,
                      cxx_group *g, long long *count) {
  bfd_vma unused;
  const char *id;
  size_t id_length;
  switch (letter) {
    case 'b':
      *count = 5;
      return require_asn(state, pp, &g->flags) &&
             require_atn65(state, pp, &g->name1, &g->length1) &&
             require_asn(state, pp, &g->value) &&
             require_atn65(state, pp, &g->name2, &g->length2);
    case 'd':
      *count = 4;
      return require_asn(state, pp, &g->flags) &&
             require_atn65(state, pp, &g->name1, &g->length1) &&
             require_atn65(state, pp, &g->name2, &g->length2);
    case 'm':
      *count = 5;
      return require_asn(state, pp, &g->flags) &&
             require_atn65(state, pp, &g->name1, &g->length1) &&
             require_atn65(state, pp, &g->name2, &g->length2) &&
             require_asn(state, pp, &unused);
    case 'v':
      *count = 6;
      return require_asn(state, pp, &g->flags) &&
             require_atn65(state, pp, &g->name1, &g->length1) &&
             require_atn65(state, pp, &g->name2, &g->length2) &&
             require_asn(state, pp, &g->value) &&
             require_asn(state, pp, &unused);
    case 'z':
      *count = 5;
      return require_atn65(state, pp, &id, &id_length) &&
             require_asn(state, pp, &unused) &&
             require_atn65(state, pp, &g->name1, &g->length1) &&
             require_asn(state, pp, &unused);
    default:
      return true;
  }
}

bool cxx_fail(ieee_read_state *state, const bfd_byte *pos,
              const char *message) {
  report_ieee_error(state, pos, message);
  return false;
}

// A class description: the groups after the letter 'T'.
bool read_cxx_class(ieee_read_state *state, const bfd_byte **pp,
                    long long left) {
  debug_store *store = state->store;
  const bfd_byte *start = *pp;
  bfd_vma class_kind;
  const char *class_name;
  size_t class_length;
  if (!require_asn(state, pp, &class_kind) ||
      !require_atn65(state, pp, &class_name, &class_length))
    return false;
  left -= 2;
  reader_tag *tag = find_tag(state, class_name, class_length);
  if (tag == nullptr) return cxx_fail(state, start, "undefined C++ object");
  size_t tag_index = tag - state->tags.data();
  debug_field **fields = debug_get_fields(store, tag->type);
  std::vector<debug_field *> new_fields;
  std::vector<debug_baseclass *> bases;
  std::vector<cxx_method> methods;
  debug_type *vptrbase = nullptr;
  bool ownvptr = false;

  while (left != 0) {
    const bfd_byte *group_at = *pp;
    bfd_vma letter;
    if (!require_asn(state, pp, &letter)) return false;
    cxx_group g;
    long long count = 0;
    if (letter == 'o') {
      const char *id;
      size_t id_length;
      bfd_vma unused;
      if (!require_asn(state, pp, &g.flags)) return false;
      if (g.flags & 4) {
        if (!require_atn65(state, pp, &id, &id_length) ||
            !require_asn(state, pp, &unused))
          return false;
        count = 4;
      } else if (g.flags & 8) {
        if (!require_atn65(state, pp, &id, &id_length)) return false;
        count = 3;
      } else {
        return cxx_fail(state, start, "unrecognized C++ object overhead spec");
      }
      left -= count;
      continue;
    }
    if (letter != 'b' && letter != 'd' && letter != 'm' && letter != 'v' &&
        letter != 'z')
      return cxx_fail(state, group_at, "unrecognized C++ object spec");
    if (!read_class_group(state, pp, (int)letter, &g, &count)) return false;
    left -= count;
    tag = &state->tags[tag_index];

    if (letter == 'b') {
      if (g.flags & 0x10) continue;
      bool has_field = g.length2 != 0;
      if (has_field != (g.value == 0))
        return cxx_fail(state, start, "unsupported C++ object type");
      debug_type *base = debug_find_tagged_type(
          store, copy_name(g.name1, g.length1), DEBUG_KIND_ILLEGAL);
      if (base == nullptr)
        return cxx_fail(state, start, "C++ base class not defined");
      bfd_vma bitpos = 0;
      if (has_field) {
        if (fields == nullptr)
          return cxx_fail(state, start, "C++ object has no fields");
        long i = find_field(store, fields, g.name2, g.length2);
        if (i >= 0) {
          bitpos = debug_get_field_bitpos(store, fields[i]);
        } else if (!(g.flags & 2)) {
          // A virtual base has no field at a fixed place in the container.
          return cxx_fail(state, start, "C++ base class not found in container");
        }
      }
      debug_baseclass *bc = debug_make_baseclass(
          store, base, bitpos, (g.flags & 2) != 0,
          (g.flags & 1) ? DEBUG_VISIBILITY_PRIVATE : DEBUG_VISIBILITY_PUBLIC);
      if (bc == nullptr) return false;
      bases.push_back(bc);
    } else if (letter == 'd') {
      debug_visibility visibility;
      if (!visibility_of(g.flags, &visibility))
        return cxx_fail(state, start, "unknown C++ visibility");
      debug_field *f;
      if (!(g.flags & 4)) {
        if (fields == nullptr)
          return cxx_fail(state, start, "C++ object has no fields");
        long i = find_field(store, fields, g.name2, g.length2);
        if (i < 0)
          return cxx_fail(state, start,
                          "C++ data member not found in container");
        debug_type *type = debug_get_field_type(store, fields[i]);
        if (debug_get_type_kind(store, type) == DEBUG_KIND_POINTER) {
          if (tag->field_slots == nullptr || tag->slot_fields != fields) {
            size_t n = 0;
            while (fields[n] != nullptr) n++;
            tag->field_slots =
                (debug_type **)debug_alloc(n * sizeof(debug_type *));
            tag->field_count = n;
            tag->slot_fields = fields;
          }
          tag->field_slots[i] = type;
          type = debug_make_indirect_type(store, &tag->field_slots[i], nullptr);
          if (type == nullptr) return false;
        }
        bfd_vma bitpos = debug_get_field_bitpos(store, fields[i]);
        bfd_vma bitsize = debug_get_field_bitsize(store, fields[i]);
        if (bitpos == (bfd_vma)-1 || bitsize == (bfd_vma)-1)
          return cxx_fail(state, start, "bad C++ field bit pos or size");
        f = debug_make_field(store, copy_name(g.name1, g.length1), type,
                             bitpos, bitsize, visibility);
      } else {
        reader_variable *v = find_variable(state, g.name2, g.length2);
        debug_type *type = v != nullptr && v->type != nullptr
                               ? v->type
                               : ieee_builtin_type(state, start, 1);
        if (type == nullptr) return false;
        f = debug_make_static_member(store, copy_name(g.name1, g.length1), type,
                                     copy_name(g.name2, g.length2), visibility);
      }
      if (f == nullptr) return false;
      new_fields.push_back(f);
    } else if (letter == 'm' || letter == 'v') {
      if (g.flags & 0x10) continue;
      debug_visibility visibility;
      if (!visibility_of(g.flags, &visibility))
        return cxx_fail(state, start, "unknown C++ visibility");
      reader_variable *v = find_variable(state, g.name2, g.length2);
      debug_type *type;
      if (v != nullptr) {
        if (debug_get_type_kind(store, v->type) != DEBUG_KIND_FUNCTION)
          return cxx_fail(state, start, "bad type for C++ method function");
        bool varargs = false;
        debug_type *return_type = debug_get_return_type(store, v->type);
        debug_type **params =
            debug_get_parameter_types(store, v->type, &varargs);
        if (return_type == nullptr || params == nullptr)
          return cxx_fail(state, start,
                          "no type information for C++ method function");
        type = debug_make_method_type(store, return_type, tag->type, params,
                                      varargs);
      } else {
        debug_type *void_type = ieee_builtin_type(state, start, 1);
        if (void_type == nullptr) return false;
        type = debug_make_function_type(store, void_type, nullptr, false);
      }
      if (type == nullptr) return false;
      bool is_static = (g.flags & 4) != 0;
      bool constp = (g.flags & 0x20) != 0;
      bool volatilep = (g.flags & 0x40) != 0;
      debug_method_variant *mv;
      if (is_static) {
        if (letter == 'v')
          return cxx_fail(state, start, "C++ static virtual method");
        mv = debug_make_static_method_variant(
            store, copy_name(g.name2, g.length2), type, visibility, constp,
            volatilep);
      } else {
        mv = debug_make_method_variant(
            store, copy_name(g.name2, g.length2), type, visibility, constp,
            volatilep, letter == 'v' ? g.value : 0,
            letter == 'v' ? tag->type : nullptr);
      }
      if (mv == nullptr) return false;
      cxx_method *m = nullptr;
      for (cxx_method &existing : methods)
        if (same_name(existing.name, existing.length, g.name1, g.length1))
          m = &existing;
      if (m == nullptr) {
        methods.push_back(cxx_method{g.name1, g.length1, {}});
        m = &methods.back();
      }
      m->variants.push_back(mv);
    } else {  // 'z'
      if (g.length1 == 0) {
        ownvptr = true;
      } else {
        vptrbase = debug_find_tagged_type(
            store, copy_name(g.name1, g.length1), DEBUG_KIND_ILLEGAL);
        if (vptrbase == nullptr)
          return cxx_fail(state, start, "undefined C++ vtable");
      }
    }
  }

  std::vector<debug_method *> made;
  for (const cxx_method &m : methods) {
    debug_method *dm = debug_make_method(store, copy_name(m.name, m.length),
                                         store_array(m.variants));
    if (dm == nullptr) return false;
    made.push_back(dm);
  }
  tag = &state->tags[tag_index];
  debug_type *cls = debug_make_class_type(
      store, class_kind != 'u', debug_get_type_size(store, *tag->slot),
      new_fields.empty() ? nullptr : store_array(new_fields),
      bases.empty() ? nullptr : store_array(bases),
      made.empty() ? nullptr : store_array(made), vptrbase, ownvptr);
  if (cls == nullptr) return false;
  *tag->slot = cls;
  return true;
}

// Default values and reference parameters of the current function.
bool read_cxx_defaults(ieee_read_state *state, const bfd_byte **pp,
                       long long left) {
  debug_store *store = state->store;
  const bfd_byte *start = *pp;
  if (state->block_count == 0 ||
      state->blocks[state->block_count - 1].function_type_index == -1)
    return cxx_fail(state, start, "C++ default values not in a function");
  long function_index =
      state->blocks[state->block_count - 1].function_type_index;
  const char *name;
  size_t length;
  bfd_vma defaults, kind, unused;
  if (!require_atn65(state, pp, &name, &length) ||
      !require_asn(state, pp, &defaults))
    return false;
  left -= 2;
  for (bfd_vma i = 0; i < defaults; i++) {
    if (!require_asn(state, pp, &kind)) return false;
    switch (kind) {
      case 0:
      case 4:
        left -= 1;
        break;
      case 1:
      case 2:
        if (!require_asn(state, pp, &unused)) return false;
        left -= 2;
        break;
      case 3:
      case 7:
        if (!require_atn65(state, pp, &name, &length)) return false;
        left -= 2;
        break;
      default:
        return cxx_fail(state, start, "unrecognized C++ default type");
    }
  }
  for (; left > 0; left--) {
    bfd_vma position;
    if (!require_asn(state, pp, &position)) return false;
    const reader_type &entry = state->types[function_index];
    debug_type **cell = nullptr;
    if (entry.argument_slots != nullptr && position >= 1 &&
        position <= entry.argument_count)
      cell = &entry.argument_slots[position - 1];
    if (cell == nullptr || *cell == nullptr ||
        debug_get_type_kind(store, *cell) != DEBUG_KIND_POINTER)
      return cxx_fail(state, start, "reference parameter is not a pointer");
    *cell = debug_make_reference_type(store,
                                      debug_get_target_type(store, *cell));
    if (*cell == nullptr) return false;
  }
  return true;
}

// The cell of the variable of that name whose kind fits reference kind R,
// searched from the last entry to the first.
bool find_reference_variable(ieee_read_state *state,
                             const std::vector<reader_variable> &table,
                             bfd_vma r, const char *name, size_t length,
                             const bfd_byte *start, debug_type ***cell) {
  for (size_t i = table.size(); i-- > 0;) {
    const reader_variable &v = table[i];
    if (v.reference_slot == nullptr || v.name == nullptr ||
        !same_name(name, length, v.name, v.name_length))
      continue;
    bool fits;
    switch (r) {
      case 0:
        fits = v.kind == IEEE_VAR_EXTERNAL || v.kind == IEEE_VAR_GLOBAL ||
               v.kind == IEEE_VAR_FUNCTION;
        break;
      case 1:
        fits = v.kind == IEEE_VAR_STATIC || v.kind == IEEE_VAR_FUNCTION;
        break;
      case 2:
        fits = v.kind == IEEE_VAR_LOCAL;
        break;
      default:
        return cxx_fail(state, start, "unrecognized C++ reference type");
    }
    if (fits) {
      *cell = v.reference_slot;
      return true;
    }
  }
  return true;
}

// A reference variable, function or member.
bool read_cxx_reference(ieee_read_state *state, const bfd_byte **pp) {
  debug_store *store = state->store;
  const bfd_byte *start = *pp;
  bfd_vma r;
  const char *class_name = nullptr, *name;
  size_t class_length = 0, length;
  if (!require_asn(state, pp, &r) ||
      (r == 3 && !require_atn65(state, pp, &class_name, &class_length)) ||
      !require_atn65(state, pp, &name, &length))
    return false;
  debug_type **cell = nullptr;
  if (r == 3) {
    reader_tag *tag = find_tag(state, class_name, class_length);
    if (tag != nullptr && tag->field_slots != nullptr) {
      if (debug_get_fields(store, tag->type) == nullptr)
        return cxx_fail(state, start, "C++ reference in class with no fields");
      // The cells follow the fields they were made for (the structure's),
      // whatever order the class description gave its members.
      long i = find_field(store, tag->slot_fields, name, length);
      if (i >= 0 && (size_t)i < tag->field_count) cell = &tag->field_slots[i];
    }
  } else if (!find_reference_variable(state, state->variables, r, name, length,
                                      start, &cell) ||
             (cell == nullptr &&
              !find_reference_variable(state, state->global_variables, r, name,
                                       length, start, &cell))) {
    return false;
  }
  if (cell == nullptr) return cxx_fail(state, start, "C++ reference not found");
  if (debug_get_type_kind(store, *cell) != DEBUG_KIND_POINTER)
    return cxx_fail(state, start, "C++ reference is not pointer");
  *cell = debug_make_reference_type(store, debug_get_target_type(store, *cell));
  return *cell != nullptr;
}

}  // namespace

bool read_cxx_misc(ieee_read_state *state, const bfd_byte **pp,
                   bfd_vma count) {
  const bfd_byte *letter_at = *pp;
  bfd_vma letter, unused;
  const char *name;
  size_t length;
  if (!require_asn(state, pp, &letter)) return false;
  long long left = (long long)count - 1;
  switch (letter) {
    case 'T':
      return read_cxx_class(state, pp, left);
    case 'B':
      return read_cxx_defaults(state, pp, left);
    case 'R':
      return read_cxx_reference(state, pp);
    case 'M':
      if (!require_asn(state, pp, &unused)) return false;
      if (*pp < state->data_end && **pp == IEEE_READ_ATN)
        return require_atn65(state, pp, &name, &length);
      return true;
    case 'z':
      return require_atn65(state, pp, &name, &length) &&
             require_atn65(state, pp, &name, &length) &&
             require_atn65(state, pp, &name, &length) &&
             require_asn(state, pp, &unused);
    default:
      return cxx_fail(state, letter_at, "unrecognized C++ misc record");
  }
}

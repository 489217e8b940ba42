// Type records of the IEEE-695 debugging reader: builtin type indexes and
// TY records with every type code the reader knows.
//
// A type index may be used before its TY record; it then stands for a
// placeholder whose cell the definition fills.  Pointer types that a C++
// record may later turn into references are kept in cells of their own
// (of a variable's type, of a function's arguments), and a named structure
// reaches its definition through a cell that a class description
// (ieee_cxx.cpp) replaces by the class.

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

// One row per builtin index. Only B_INT and B_FLOAT rows use size, and only B_INT uses unsignedp.
// Rows without a name yield the bare type, and B_NONE rows make the lookup fail with a message.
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

}  // namespace

// Makes a builtin type on first use and caches it, so repeated uses of an index below 60 share one
// debug_type. Returns null on failure, after a message when the index is unknown or BCD. POS
// serves only to place that message.
debug_type *ieee_builtin_type(ieee_read_state *state, const bfd_byte *pos,
                              unsigned int index) {
  if (index < IEEE_BUILTIN_CACHE && state->builtin_cache[index] != nullptr)
    return state->builtin_cache[index];
  debug_store *store = state->store;
  debug_type *type = nullptr;
  // The pointer half of the index range recurses once into the table half: index 51 becomes a
  // pointer to builtin 19, "char". If the target cannot be made, the pointer fails too, so 57
  // fails because 25 is BCD.
  if (index >= 32 && index < 64) {
    debug_type *target = ieee_builtin_type(state, pos, index - 32);
    if (target == nullptr) return nullptr;
    type = debug_make_pointer_type(store, target);
  } else {
    // Indexes of 64 and above have no row. They take the B_NONE form and end in the same message
    // as the empty rows.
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
        // The string is an array of builtin 19 (char) indexed by builtin 16 (int). Both come
        // through this function, so they are shared with direct uses of those indexes.
        debug_type *element = ieee_builtin_type(state, pos, 19);
        debug_type *range = ieee_builtin_type(state, pos, 16);
        if (element == nullptr || range == nullptr) return nullptr;
        // The bounds 0 and -1 give no length, and the final true marks the array as a string.
        // array_of passes false there.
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
    // b cannot be null here, because a missing row took the B_NONE case and has already returned.
    if (type != nullptr && b->name != nullptr)
      type = debug_name_type(store, b->name, type);
  }
  // Failures are not cached, so a later use of the same bad index reports its message again. The
  // bound also guards the array: indexes 60 to 63 have no cell.
  if (type != nullptr && index < IEEE_BUILTIN_CACHE)
    state->builtin_cache[index] = type;
  return type;
}

// Reads an index and resolves it to a type. Below 256 it is a builtin; from 256 on it selects a
// type-table entry, so 256 is entry 0 and 300 is entry 44. An entry not yet defined gives its
// placeholder, which lets records refer forward.
bool read_type_index(ieee_read_state *state, const bfd_byte **pp,
                     debug_type **type) {
  // Kept before read_number advances, so that messages point at the index itself and not past it.
  const bfd_byte *at = *pp;
  bfd_vma index;
  if (!read_number(state, pp, &index)) return false;
  if (index < IEEE_FIRST_TYPE) {
    *type = ieee_builtin_type(state, at, (unsigned)index);
    return *type != nullptr;
  }
  // The slot must exist before the table is indexed on the next line, and the true asks for a
  // placeholder when no definition has been read yet.
  if (!ensure_type_slot(state, at, index - IEEE_FIRST_TYPE, true)) return false;
  *type = state->types[index - IEEE_FIRST_TYPE].type;
  return true;
}

// ---------------------------------------------------------------------------
// TY records
// ---------------------------------------------------------------------------

namespace {

// What one type code made, beyond the type itself.
struct ty_result {
  debug_type *type = nullptr;             // the type made
  debug_type **argument_slots = nullptr;  // 'x': argument cells
  size_t argument_count = 0;              // their number
  unsigned long bit_size = 0;             // 'g': the bit size
};

// Entries that each begin with an id, until an optional id is absent:
// READ_ENTRY (name, length) reads the rest of each entry.
template <typename F>
bool read_id_entries(ieee_read_state *state, const bfd_byte **pp,
                     F read_entry) {
  // The loop ends in success only at an absent id. A failed read or a false from read_entry
  // abandons the whole record, and entries already collected stay in the caller's vector.
  for (;;) {
    const char *name;
    size_t length;
    bool present;
    if (!read_optional_id(state, pp, &name, &length, &present)) return false;
    if (!present) return true;
    if (!read_entry(name, length)) return false;
  }
}

// Names until an optional id is absent (for 'E' and 'X').
bool read_id_list(ieee_read_state *state, const bfd_byte **pp,
                  std::vector<const char *> *names) {
  return read_id_entries(state, pp, [names](const char *name, size_t length) {
    // A null NAMES means the caller only needs to step past the ids, as 'X' does; no copies are
    // made then.
    if (names != nullptr) names->push_back(copy_name(name, length));
    return true;
  });
}

// The fields of an 'S' or 'U' record.
bool read_struct_fields(ieee_read_state *state, const bfd_byte **pp,
                        const bfd_byte *code_at,
                        std::vector<debug_field *> *fields) {
  debug_store *store = state->store;
  // Resolves the type index here instead of through read_type_index, because a field also needs
  // the bit_size of the table entry, which read_type_index does not hand out.
  return read_id_entries(state, pp, [&](const char *name, size_t length) {
    const bfd_byte *index_at = *pp;
    bfd_vma index, offset;
    if (!read_number(state, pp, &index) || !read_number(state, pp, &offset))
      return false;
    debug_type *type;
    bfd_vma bitpos, bitsize = 0;
    if (index < IEEE_FIRST_TYPE) {
      type = ieee_builtin_type(state, code_at, (unsigned)index);
      if (type == nullptr) return false;
      // Builtins have no bit size, so the offset counts bytes.
      bitpos = offset * 8;
    } else {
      size_t n = index - IEEE_FIRST_TYPE;
      if (!ensure_type_slot(state, index_at, n, true)) return false;
      type = state->types[n].type;
      // The bit size is copied now, not looked up later. A 'g' type must therefore be defined
      // before the structure that uses it, or its field is taken as an ordinary one.
      bitsize = state->types[n].bit_size;
      // The unit of the offset depends on the type. Offset 3 with an ordinary type gives bit
      // position 24; offset 3 with a 'g' type of 5 bits gives position 3 and size 5.
      bitpos = bitsize == 0 ? offset * 8 : offset;
    }
    debug_field *f = debug_make_field(store, copy_name(name, length), type,
                                      bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC);
    if (f == nullptr) return false;
    fields->push_back(f);
    return true;
  });
}

// The fields of a 'G' record.
bool read_bit_fields(ieee_read_state *state, const bfd_byte **pp,
                     std::vector<debug_field *> *fields) {
  // Unlike the fields of 'S' and 'U', each entry here carries its own bit position and bit size,
  // so nothing is scaled by 8 and the bit_size of the type entry is not consulted.
  return read_id_entries(state, pp, [&](const char *name, size_t length) {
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
    return true;
  });
}

// The return-type rule of function records: a named function returning a
// pointer keeps its return type in a cell an 'R' record may change.
debug_type *function_return_type(ieee_read_state *state, reader_variable *var,
                                 debug_type *type) {
  // Without a name no 'R' record cell is set up, and a return type that is not a pointer has
  // nothing to turn into a reference. Both keep the direct type.
  if (var->name_length == 0 ||
      debug_get_type_kind(state->store, type) != DEBUG_KIND_POINTER)
    return type;
  // The variable and the function type share this cell. Storing a new type through reference_slot
  // changes what the function returns without rebuilding the function type.
  var->reference_slot = new_cell(type);
  return debug_make_indirect_type(state->store, var->reference_slot, nullptr);
}

// An 'x' record: a function type with its argument list.
bool read_x_function(ieee_read_state *state, const bfd_byte **pp,
                     reader_variable *var, ty_result *r) {
  debug_store *store = state->store;
  bfd_vma attribute, frame, push_mask, count, unused;
  debug_type *return_type;
  // The first three operands are read only to reach the return type; their values do not affect
  // the result.
  if (!read_number(state, pp, &attribute) || !read_number(state, pp, &frame) ||
      !read_number(state, pp, &push_mask) ||
      !read_type_index(state, pp, &return_type) ||
      !read_number(state, pp, &count))
    return false;
  // Null means that the arguments are unknown. A count of 0 gives an empty array instead, so the
  // two cases stay distinct in the function type.
  debug_type **arguments = nullptr;
  bool varargs = false;
  // This count marks an absent argument list. Looping over it would try to read that many type
  // indexes.
  if (count != 0xFFFFFFFFu) {
    std::vector<debug_type *> args;
    for (bfd_vma i = 0; i < count; i++) {
      debug_type *t;
      if (!read_type_index(state, pp, &t)) return false;
      args.push_back(t);
    }
    // A last argument that is a pointer to void stands for "...". Arguments 16, 32 (int, pointer
    // to void) become one int argument with varargs set. The marker is removed before the cells
    // are made, so it gets none.
    if (!args.empty() &&
        debug_get_type_kind(store, args.back()) == DEBUG_KIND_POINTER &&
        debug_get_type_kind(store, debug_get_target_type(store, args.back())) ==
            DEBUG_KIND_VOID) {
      varargs = true;
      args.pop_back();
    }
    for (size_t i = 0; i < args.size(); i++) {
      if (debug_get_type_kind(store, args[i]) != DEBUG_KIND_POINTER) continue;
      // Made at the first pointer argument and sized for the whole list, so cell i belongs to
      // argument i. With no pointer arguments it stays null and argument_count stays 0.
      if (r->argument_slots == nullptr) {
        r->argument_slots =
            (debug_type **)debug_alloc(args.size() * sizeof(debug_type *));
        r->argument_count = args.size();
      }
      // The indirect type keeps the address of this cell, so the array must not be moved or
      // reallocated afterwards. The cell is filled before the address is handed out.
      r->argument_slots[i] = args[i];
      args[i] = debug_make_indirect_type(store, &r->argument_slots[i], nullptr);
      if (args[i] == nullptr) return false;
    }
    arguments = store_array(args);
  }
  bool present;
  // Trailing operands, the second of them optional, are consumed so that *pp ends at the next
  // record.
  if (!read_number(state, pp, &unused) ||
      !read_optional_number(state, pp, &unused, &present))
    return false;
  // Set only once all operands have been read, so a broken record leaves the variable's kind as it
  // was.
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
  // Fetched from the cache after the first use, so arrays share one index type.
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
  // Each case reads its operands in record order and leaves the type in r->type. Naming the type
  // and entering it in the table are left to read_ty.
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
      // Both bounds are inclusive and signed: an upper operand of 0xFFFFFFFF becomes -1, not a
      // huge array.
      r->type = array_of(state, code_at, t, ieee_signed_value(a),
                         ieee_signed_value(b));
      break;
    case 'C':
      // Our own writer's array with a lower bound: the third operand is one
      // past the upper bound.
      if (!read_type_index(state, pp, &t) || !read_number(state, pp, &a) ||
          !read_number(state, pp, &b))
        return false;
      // Operands 1 and 11 give the bounds 1 to 10. The subtraction follows the sign conversion, so
      // an operand of 0 gives -1.
      r->type = array_of(state, code_at, t, ieee_signed_value(a),
                         ieee_signed_value(b) - 1);
      break;
    case 'E': {
      std::vector<const char *> names;
      if (!read_number(state, pp, &a) || !read_id_list(state, pp, &names))
        return false;
      bfd_signed_vma *values =
          (bfd_signed_vma *)debug_alloc((names.size() + 1) * sizeof *values);
      // The record lists names without values, so they are numbered from 0 in order: three names
      // get 0, 1 and 2.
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
      // A pair with an empty name is read and dropped.
      if (!read_id_entries(state, pp, [&](const char *name, size_t length) {
            if (!read_number(state, pp, &a)) return false;
            // Name and value are added together or not at all, which keeps the two arrays in step.
            if (length != 0) {
              names.push_back(copy_name(name, length));
              values.push_back(ieee_signed_value(a));
            }
            return true;
          }))
        return false;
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
      // c equal to 0 selects an unsigned base type and d is its size in bytes. Operands 0, 255, 0,
      // 1 make the range 0 to 255 over a one-byte unsigned integer.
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
      // The new index stands for the same type as the old one; read_ty wraps it in the new name if
      // there is one.
      if (!read_type_index(state, pp, &r->type)) return false;
      break;
    case 'V':
      r->type = debug_make_void_type(store);
      break;
    case 'X':
      // The parameter names are skipped and the function type gets a null argument list, as an 'x'
      // record without a list does.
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
      // The operand is the upper bound, not the count: 9 makes an array from 0 to 9.
      r->type = array_of(state, code_at, t, 0, ieee_signed_value(a));
      break;
    case 'c':
    case 'd': {
      const char *name;
      size_t length;
      // The id has to be consumed to reach the end of the record; the size comes from the type
      // code alone.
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
      // A zero first operand replaces the type just read by a 4-byte unsigned integer. The type
      // index is still read and resolved first, so a bad one fails the record.
      if (a == 0) r->type = debug_make_int_type(store, 4, true);
      // Kept beside the type, not in it. read_struct_fields picks it up from the table entry to
      // give the field its width.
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
  // Turns a null from any of the type makers above into a failure, so read_ty does not store a
  // null type.
  return r->type != nullptr;
}

}  // namespace

// Reads one TY record, with *pp on its TY byte: the type index, the name prefix byte, the name
// index, then the type code with its operands. The finished type goes to both the variable and the
// type table. On failure *pp stays wherever reading stopped.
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
  // The false asks for no placeholder, since this record is about to supply the type itself.
  if (!ensure_type_slot(state, index_at, t, false)) return false;
  if (*pp >= state->data_end || **pp != IEEE_READ_NAME_PREFIX) {
    report_ieee_error(state, *pp, "unknown TY code");
    return false;
  }
  *pp += 1;
  const bfd_byte *n_at = *pp;
  bfd_vma n;
  if (!read_number(state, pp, &n)) return false;
  // Checked before 32 is subtracted below, as the unsigned difference would wrap for smaller
  // values.
  if (n < IEEE_FIRST_NAME) {
    report_ieee_error(state, n_at, "illegal variable index");
    return false;
  }
  // The name must have been read before its TY record. An entry can exist in the table without a
  // name, so the size check alone is not enough.
  if (n - IEEE_FIRST_NAME >= state->variables.size() ||
      state->variables[n - IEEE_FIRST_NAME].name == nullptr) {
    report_ieee_error(state, n_at, "undefined variable in TY");
    return false;
  }
  // Points into the variables vector and is held across read_type_code, so nothing called from
  // there may add variables.
  reader_variable *var = &state->variables[n - IEEE_FIRST_NAME];
  const bfd_byte *code_at = *pp;
  bfd_vma code;
  ty_result r;
  if (!read_number(state, pp, &code) ||
      !read_type_code(state, pp, index_at, code_at, code, var, &r))
    return false;
  // The variable gets the type as the code made it, while the type table gets the named or tagged
  // form built below.
  var->type = r.type;

  debug_type *type = r.type;
  // An empty name is legal and means an anonymous type, which goes into the table unwrapped.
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
        // The other members start null or zero; in particular there are no field cells yet.
        reader_tag tag{};
        tag.name = name;
        tag.slot = new_cell(type);
        // The tagged type refers to the structure through the cell. When a class description later
        // stores the class in tag.slot, every use of the tagged type follows without being
        // changed.
        debug_type *indirect = debug_make_indirect_type(store, tag.slot, name);
        type = indirect ? debug_tag_type(store, name, indirect) : nullptr;
        tag.type = type;
        state->tags.push_back(tag);
        break;
      }
      // For the other codes the name belongs to the variable or function, so the type stays
      // unnamed.
      default:
        break;
    }
    if (type == nullptr) return false;
  }

  // Taken only now because operands can add entries to the types vector, which would leave an
  // earlier reference dangling.
  reader_type &entry = state->types[t];
  entry.type = type;
  entry.argument_slots = r.argument_slots;
  entry.argument_count = r.argument_count;
  entry.bit_size = r.bit_size;
  // Earlier records that used this index hold a placeholder reading this cell. Filling it with the
  // final type, tag or name included, makes them agree with later uses.
  if (entry.slot != nullptr) *entry.slot = type;
  return true;
}

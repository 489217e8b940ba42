// C++ records of the IEEE-695 debugging reader: class descriptions,
// default values and reference parameters, and references, all of which
// arrive as misc records after a header of attribute 62 and kind 80.
//
// A class description replaces the structure that its tag's cell holds by
// a class built from the description's groups, so every type that reached
// the structure through the tag now reaches the class.  A reference record
// turns a pointer type kept in a cell (of a variable, a function argument
// or a data member) into a reference to the pointer's target.

#include <vector>

#include "debuginfo/ieee_internal.h"

namespace {

// The newest tag of that name, or null.
reader_tag *find_tag(ieee_read_state *state, const char *name, size_t length) {
  // The search runs backwards, so the latest of several tags with one name wins. The result points
  // into the vector and holds only until tags are added.
  for (size_t i = state->tags.size(); i-- > 0;)
    if (same_name(name, length, state->tags[i].name)) return &state->tags[i];
  return nullptr;
}

// The first variable-table entry of that name, or null.
reader_variable *find_variable(ieee_read_state *state, const char *name,
                               size_t length) {
  // Entries that have had no name record are passed over. The search runs forwards, unlike
  // find_reference_variable, so of two entries with one name the lower index wins.
  for (reader_variable &v : state->variables)
    if (v.name != nullptr && same_name(name, length, v.name, v.name_length))
      return &v;
  return nullptr;
}

// The position of the field of that name in FIELDS, or -1.
long find_field(debug_store *store, debug_field **fields, const char *name,
                size_t length) {
  if (fields == nullptr) return -1;
  // FIELDS ends with a null pointer, and the position returned also serves as an index into a
  // tag's field_slots.
  for (long i = 0; fields[i] != nullptr; i++)
    if (same_name(name, length, debug_get_field_name(store, fields[i])))
      return i;
  return -1;
}

// Only the two low bits count, so the other flag bits may be passed in unmasked: flags 6 gives
// protected. The value 3 has no meaning and is refused, with the message left to the caller.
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
  // The name is copied when the method is made, after all groups have been read, so repeated
  // overloads do not each make a copy.
  const char *name;                              // points into the data
  size_t length;                                 // length of name
  std::vector<debug_method_variant *> variants;  // in order of the records
};

// One C++ misc group read as its records; only the ids and values a
// group's letter uses are meaningful.
struct cxx_group {
  bfd_vma flags = 0;            // the first ASN of the group
  const char *name1 = nullptr;  // the first ATN65
  size_t length1 = 0;
  const char *name2 = nullptr;  // the second ATN65
  size_t length2 = 0;
  bfd_vma value = 0;  // 'b': v; 'v': the virtual-table offset
};

// Reads the records of one group after its letter. *count includes the letter record that the
// caller has read: 'b' is the letter plus four records, hence 5. The caller subtracts it from the
// records still due, so a change to a group's layout must change both the reads and the count.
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
      // The first text and both numbers are dropped; the second text is stored as name1, the class
      // the virtual table pointer comes from.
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
  // The count passed in no longer includes the 'T' record; the class kind and the class name take
  // two more.
  left -= 2;
  reader_tag *tag = find_tag(state, class_name, class_length);
  if (tag == nullptr) return cxx_fail(state, start, "undefined C++ object");
  // The tag is remembered by position as well, because a pointer into the vector would not survive
  // its growth. It is looked up again in every round and before the class is stored.
  size_t tag_index = tag - state->tags.data();
  // These are the fields of the plain structure, which supply types and positions for the groups
  // below. They are fetched before the structure is replaced by the class.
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
      // The flags decide the length of this group: bit 4 means a text and a number follow, bit 8 a
      // text alone. With the letter and the flags that makes 4 or 3 records. None of it is kept.
      if (g.flags & 4) {
        if (!require_atn65(state, pp, &id, &id_length) ||
            !require_asn(state, pp, &unused))
          return false;
        count = 4;
      } else if (g.flags & 8) {
        if (!require_atn65(state, pp, &id, &id_length)) return false;
        count = 3;
      } else {
        return cxx_fail(state, start, "unrecognized C++ object overhead description");
      }
      left -= count;
      continue;
    }
    if (letter != 'b' && letter != 'd' && letter != 'm' && letter != 'v' &&
        letter != 'z')
      return cxx_fail(state, group_at, "unrecognized C++ object description");
    if (!read_class_group(state, pp, (int)letter, &g, &count)) return false;
    left -= count;
    tag = &state->tags[tag_index];

    if (letter == 'b') {
      // The group has been read and counted by now, so leaving it out keeps the records in step.
      if (g.flags & 0x10) continue;
      // Either a field name with value 0 or no field name with a nonzero value is accepted. A name
      // with value 8, or neither name nor value, is refused. Without a field the base is placed at
      // bit 0.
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
          return cxx_fail(state, start,
                          "C++ base class not found in container");
        }
      }
      // Bit 2 of the flags makes the base virtual and bit 1 makes it private; without bit 1 it is
      // public.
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
      // Bit 4 marks a static member. Without it, name2 is the field to find in the structure and
      // name1 is the name the member gets in the class, so the two may differ.
      if (!(g.flags & 4)) {
        if (fields == nullptr)
          return cxx_fail(state, start, "C++ object has no fields");
        long i = find_field(store, fields, g.name2, g.length2);
        if (i < 0)
          return cxx_fail(state, start,
                          "C++ data member not found in container");
        debug_type *type = debug_get_field_type(store, fields[i]);
        if (debug_get_type_kind(store, type) == DEBUG_KIND_POINTER) {
          // The cells are made once for a given field array, when the first pointer member is met,
          // and are shared by the members that follow. If the tag's structure has changed since,
          // the old cells no longer match its fields and a new array is made.
          if (tag->field_slots == nullptr || tag->slot_fields != fields) {
            size_t n = 0;
            while (fields[n] != nullptr) n++;
            tag->field_slots =
                (debug_type **)debug_alloc(n * sizeof(debug_type *));
            tag->field_count = n;
            tag->slot_fields = fields;
          }
          // The cell holds the pointer type and the member gets an indirect type over it, so a
          // later reference record can change the member after the class is built. The index is
          // the field's place in the structure, not in new_fields.
          tag->field_slots[i] = type;
          type = debug_make_indirect_type(store, &tag->field_slots[i], nullptr);
          if (type == nullptr) return false;
        }
        bfd_vma bitpos = debug_get_field_bitpos(store, fields[i]);
        bfd_vma bitsize = debug_get_field_bitsize(store, fields[i]);
        // -1 is how the store reports that a position or size could not be given; it must not end
        // up in a field.
        if (bitpos == (bfd_vma)-1 || bitsize == (bfd_vma)-1)
          return cxx_fail(state, start, "bad C++ field bit pos or size");
        f = debug_make_field(store, copy_name(g.name1, g.length1), type, bitpos,
                             bitsize, visibility);
      } else {
        // A static member has no field in the structure, so its type comes from the variable with
        // its physical name. If that is unknown or has no type yet, built-in type 1 stands in, and
        // the member is still recorded.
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
      // The method's signature comes from the function recorded under its physical name, name2,
      // while name1 is the plain name that its overloads share.
      reader_variable *v = find_variable(state, g.name2, g.length2);
      debug_type *type;
      if (v != nullptr) {
        if (debug_get_type_kind(store, v->type) != DEBUG_KIND_FUNCTION)
          return cxx_fail(state, start, "bad type for C++ method function");
        bool varargs = false;
        debug_type *return_type = debug_get_return_type(store, v->type);
        debug_type **params =
            debug_get_parameter_types(store, v->type, &varargs);
        // A function type without a parameter list cannot become a method type, so the description
        // fails here.
        if (return_type == nullptr || params == nullptr)
          return cxx_fail(state, start,
                          "no type information for C++ method function");
        // The class is passed as the tag's type and not as the structure it leads to, so the
        // method refers to the finished class once the cell is replaced.
        type = debug_make_method_type(store, return_type, tag->type, params,
                                      varargs);
      } else {
        // With no variable of that physical name, the method is still listed, typed as a function
        // returning built-in type 1 with no parameter list.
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
        // The offset and the class are given only for letter 'v'. An ordinary method passes 0 and
        // null, which keeps it apart from a virtual one at offset 0.
        mv = debug_make_method_variant(store, copy_name(g.name2, g.length2),
                                       type, visibility, constp, volatilep,
                                       letter == 'v' ? g.value : 0,
                                       letter == 'v' ? tag->type : nullptr);
      }
      if (mv == nullptr) return false;
      // Variants with the same plain name are gathered under one method, in the order of their
      // records. Two overloads f(int) and f(char) thus become one method f with two variants.
      cxx_method *m = nullptr;
      for (cxx_method &existing : methods)
        if (same_name(existing.name, existing.length, g.name1, g.length1))
          m = &existing;
      if (m == nullptr) {
        methods.push_back(cxx_method{g.name1, g.length1, {}});
        // The pointer is taken after push_back, which may have moved the earlier methods.
        m = &methods.back();
      }
      m->variants.push_back(mv);
    } else {  // 'z'
      // An empty name means the class holds its own virtual table pointer; otherwise the named
      // class supplies it and must already be known to the store.
      if (g.length1 == 0) {
        ownvptr = true;
      } else {
        vptrbase = debug_find_tagged_type(store, copy_name(g.name1, g.length1),
                                          DEBUG_KIND_ILLEGAL);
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
  // The size is read from the structure, so the call must come before the cell is overwritten.
  // Kind 'u' makes the class a non-struct, and empty lists are passed as null. The cell is
  // replaced last: if anything fails earlier, the tag still leads to the plain structure.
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
  // The records apply to the innermost block, which must be a function with a slot in the type
  // table. The index is -1 for other blocks, for unnamed nested ones and for functions given a
  // built-in type.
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
  // The values are not kept; the loop only finds where they end. Kinds 0 and 4 take one record,
  // the others two. If 6 records are passed in, the name and the number of defaults leave 4, and
  // one default of kind 1 leaves 2 for the loop below.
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
  // Each record left over names one reference parameter by its position, counted from 1.
  for (; left > 0; left--) {
    bfd_vma position;
    if (!require_asn(state, pp, &position)) return false;
    const reader_type &entry = state->types[function_index];
    debug_type **cell = nullptr;
    if (entry.argument_slots != nullptr && position >= 1 &&
        position <= entry.argument_count)
      cell = &entry.argument_slots[position - 1];
    // An argument without a cell, a position out of range or a type that is not a pointer is
    // refused. This includes a position given twice, since the first time has turned the pointer
    // into a reference. Rewriting the cell changes the function type that was built over it.
    if (cell == nullptr || *cell == nullptr ||
        debug_get_type_kind(store, *cell) != DEBUG_KIND_POINTER)
      return cxx_fail(state, start, "reference parameter is not a pointer");
    *cell =
        debug_make_reference_type(store, debug_get_target_type(store, *cell));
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
  // Going backwards finds the latest variable when a name occurs more than once, so an inner one
  // is met before an outer one. Entries without a cell were not recorded with a pointer type and
  // cannot become references.
  for (size_t i = table.size(); i-- > 0;) {
    const reader_variable &v = table[i];
    if (v.reference_slot == nullptr || v.name == nullptr ||
        !same_name(name, length, v.name, v.name_length))
      continue;
    bool fits;
    switch (r) {
      case 0:
        // Kind 0 asks for a global name and kind 1 for a static one. A function fits both, because
        // its entry does not tell the two apart.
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
        // Reached only when a name matches. With an unknown kind and no matching entry, the caller
        // reports that the reference was not found.
        return cxx_fail(state, start, "unrecognized C++ reference type");
    }
    if (fits) {
      *cell = v.reference_slot;
      return true;
    }
  }
  // Not finding the name is no failure here: the cell stays as it was, so the caller can try the
  // other table. False means that a message has been printed.
  return true;
}

// A reference variable, function or member.
bool read_cxx_reference(ieee_read_state *state, const bfd_byte **pp) {
  debug_store *store = state->store;
  const bfd_byte *start = *pp;
  bfd_vma r;
  const char *class_name = nullptr, *name;
  size_t class_length = 0, length;
  // Only kind 3 carries a class name before the member's name; the other kinds name a variable or
  // function directly.
  if (!require_asn(state, pp, &r) ||
      (r == 3 && !require_atn65(state, pp, &class_name, &class_length)) ||
      !require_atn65(state, pp, &name, &length))
    return false;
  debug_type **cell = nullptr;
  if (r == 3) {
    reader_tag *tag = find_tag(state, class_name, class_length);
    // Field cells exist only after a class description with a pointer member has been read, so
    // that description must come before the reference record. Without cells the record ends as
    // "not found".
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
  // The cell is null here when the class or member is unknown, or when neither the current table
  // nor the saved global one has a fitting entry.
  if (cell == nullptr) return cxx_fail(state, start, "C++ reference not found");
  // A second reference record for the same name fails here, because the cell then holds a
  // reference and not a pointer.
  if (debug_get_type_kind(store, *cell) != DEBUG_KIND_POINTER)
    return cxx_fail(state, start, "C++ reference is not pointer");
  *cell = debug_make_reference_type(store, debug_get_target_type(store, *cell));
  return *cell != nullptr;
}

}  // namespace

// The first misc record gives the letter that selects the layout of the rest. The count covers
// that record too, so one is taken off before it is passed on. Only 'T' and 'B' need it, since
// their length varies; the other letters determine their own records.
bool read_cxx_misc(ieee_read_state *state, const bfd_byte **pp, bfd_vma count) {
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
      // The text is optional, so the next byte is checked before it is read. Neither it nor the
      // number is kept.
      if (*pp < state->data_end && **pp == IEEE_READ_ATN)
        return require_atn65(state, pp, &name, &length);
      return true;
    // Three texts and a number are read and dropped, which brings the walk to the next record.
    case 'z':
      return require_atn65(state, pp, &name, &length) &&
             require_atn65(state, pp, &name, &length) &&
             require_atn65(state, pp, &name, &length) &&
             require_asn(state, pp, &unused);
    default:
      return cxx_fail(state, letter_at, "unrecognized C++ misc record");
  }
}

// The type callbacks of the IEEE-695 debugging writer.  They turn the types
// that the walk emits into TY records and C++ class records, and decide
// which records go into the block shared by all units and which into the
// current unit's own block: a type is defined once per output unless its
// definition depends on one unit (a structure whose tag already names a
// different structure, or anything built on such a type).
//
// Caches keep the output small: derived types of a shared type, complex
// types, identical enumerations and structures of one class id are defined
// once, and typedef names of builtin types map to builtin indexes.

#include <cstdio>
#include <cstring>

#include "debuginfo/wrieee_internal.h"

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

static ieee_write_state *state(void *p) { return (ieee_write_state *)p; }

// The derived-type cache of a type index, growing the array as needed.
static derived_type_cache *derived(ieee_write_state *info, unsigned index) {
  // The array grows by doubling from 16, so index 300 gives 512 entries, and new entries start
  // zeroed, which reads as "not made yet". Growth moves the array: a pointer returned for one
  // index must not be kept across a call for another.
  std::vector<derived_type_cache> &cache = info->derived_types;
  if (index >= cache.size()) {
    size_t size = cache.empty() ? 16 : cache.size();
    while (size <= index) size *= 2;
    cache.resize(size);
  }
  return &cache[index];
}

// Writes the values in order and stops at the first failure. The elements are unsigned, so array
// bounds, range limits and enumerator values go through ieee_write_signed instead.
static bool ieee_write_numbers(ieee_write_state *info,
                               std::initializer_list<bfd_vma> values) {
  for (bfd_vma v : values)
    if (!ieee_write_number(info, v)) return false;
  return true;
}

// Two null tags count as equal, while a null tag differs from any string, the empty one included.
static bool same_tag(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(a, b) == 0;
}

// The key of an anonymous structure, union or class.
static const char *anonymous_key(ieee_write_state *info, unsigned id) {
  // The text depends on the id alone, so a reference and a later definition of the same unnamed
  // type reach the same table entry: id 7 gives "__anon7". It is saved because buf ends with this
  // call.
  char buf[32];
  snprintf(buf, sizeof buf, "__anon%u", id);
  return ieee_save_name(info, buf);
}

// Member flags of a visibility; an ignored one is written as public.
static unsigned visibility_flags(debug_visibility visibility) {
  // The result is the base of a flag sum: callers add 4 for static members, and method variants
  // also add 0x20 for const and 0x40 for volatile. The values must therefore stay below 4.
  switch (visibility) {
    case DEBUG_VISIBILITY_PRIVATE:
      return 1;
    case DEBUG_VISIBILITY_PROTECTED:
      return 2;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------

bool ieee_empty_type(void *p) {
  // Index 0 stands for an unknown type. It needs no record, and its size of 0 keeps a field of
  // this type out of the bit-field path in ieee_struct_field.
  ieee_push_type(state(p), 0, 0, false, false);
  return true;
}

bool ieee_void_type(void *p) {
  ieee_push_type(state(p), 1, 0, false, false);
  return true;
}

// Integers map to builtin indexes and write no record. Signed types take the even index and
// unsigned ones the next, so a 4-byte integer is 6 or 7. Another size fails before anything is
// pushed.
bool ieee_int_type(void *p, unsigned int size, bool unsignedp) {
  unsigned index;
  switch (size) {
    case 1:
      index = 2;
      break;
    case 2:
      index = 4;
      break;
    case 4:
      index = 6;
      break;
    case 8:
      index = 8;
      break;
    default:
      fprintf(stderr, "IEEE unsupported integer type size %u\n", size);
      return false;
  }
  if (unsignedp) index++;
  ieee_push_type(state(p), index, size, unsignedp, false);
  return true;
}

bool ieee_float_type(void *p, unsigned int size) {
  unsigned index;
  switch (size) {
    case 4:
      index = 10;
      break;
    case 8:
      index = 11;
      break;
    case 12:
      index = 12;
      break;
    case 16:
      index = 13;
      break;
    default:
      fprintf(stderr, "IEEE unsupported float type size %u\n", size);
      return false;
  }
  // Floats have one index per size and no unsigned partner, so 8 bytes gives 11. As builtins they
  // are pushed as not local, which lets types derived from them be shared by all units.
  ieee_push_type(state(p), index, size, false, false);
  return true;
}

bool ieee_complex_type(void *p, unsigned int size) {
  ieee_write_state *info = state(p);
  // One slot serves size 4 and one serves sizes 8, 12 and 16 together. The first use of a slot
  // defines the type and later uses push its index, but the size on the stack is still computed
  // from the current call: 12 pushes 24 even when 8 made the record.
  unsigned *slot;
  int code;
  switch (size) {
    case 4:
      slot = &info->complex4_index;
      code = 'c';
      break;
    case 8:
    case 12:
    case 16:
      slot = &info->complex8_index;
      code = 'd';
      break;
    default:
      fprintf(stderr, "IEEE unsupported complex type size %u\n", size);
      return false;
  }
  if (*slot != 0) {
    ieee_push_type(info, *slot, size * 2, false, false);
    return true;
  }
  if (!ieee_define_type(info, size * 2, false, false) ||
      !ieee_write_number(info, code) || !ieee_write_id(info, ""))
    return false;
  *slot = ieee_top(info).index;
  return true;
}

// A boolean is the unsigned integer of its size, so one byte gives index 3, and it fails for the
// same sizes as ieee_int_type.
bool ieee_bool_type(void *p, unsigned int size) {
  return ieee_int_type(p, size, true);
}

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

static bool same_enumerators(const char **names1, bfd_signed_vma *values1,
                             const char **names2, bfd_signed_vma *values2) {
  // A missing list equals only another missing list, not an empty one. The loop ends at the
  // shorter list, so the final test is what tells a prefix from an equal list: {A, B} against {A,
  // B, C} fails there.
  if (names1 == nullptr || names2 == nullptr) return names1 == names2;
  size_t i = 0;
  for (; names1[i] != nullptr && names2[i] != nullptr; i++)
    if (strcmp(names1[i], names2[i]) != 0 || values1[i] != values2[i])
      return false;
  return names1[i] == nullptr && names2[i] == nullptr;
}

// Defines an enumeration or reuses an identical shared one. A tag that already names a shared
// enumeration with other enumerators makes this one local. Untagged enumerations have no such
// conflict, so for them the search goes on to older entries.
bool ieee_enum_type(void *p, const char *tag, const char **names,
                    bfd_signed_vma *values, unsigned int) {
  ieee_write_state *info = state(p);
  bool localp = false;
  for (auto e = info->defined_enums.rbegin(); e != info->defined_enums.rend();
       ++e) {
    // Entries in a unit's own block are skipped, because their records cannot serve another unit.
    // An identical local enumeration is therefore written again.
    if (e->unit != 0 || !same_tag(e->tag, tag)) continue;
    if (same_enumerators(e->names, e->values, names, values)) {
      ieee_push_type(info, e->index, 0, true, false);
      return true;
    }
    if (tag != nullptr) {
      localp = true;
      break;
    }
  }

  // A shared enumeration referred to before this definition takes the
  // index that the reference was given.
  unsigned index = (unsigned)-1;
  // A local definition must not take over the index of a forward reference, since that index
  // belongs to the shared type. Marking the entry DEBUG_KIND_ILLEGAL keeps emit_undefined_tags
  // from writing a second, empty record for it.
  if (tag != nullptr && !localp) {
    name_table_entry *entry = ieee_name_lookup(&info->tag_names, tag, false);
    for (named_type_entry *nt = entry != nullptr ? entry->types : nullptr;
         nt != nullptr; nt = nt->next)
      if (nt->kind == DEBUG_KIND_ENUM && !nt->type.localp) {
        index = nt->type.index;
        nt->kind = DEBUG_KIND_ILLEGAL;
        break;
      }
  }

  // Values that count 0, 1, 2 and so on are implied by position, so only the names follow. {A=0,
  // B=1} is written as 'E', 4, A, B, while {A=0, B=2} is written as 'N', A, 0, B, 2. A null list
  // counts as simple.
  bool simple = true;
  if (names != nullptr)
    for (size_t i = 0; names[i] != nullptr; i++)
      if (values[i] != (bfd_signed_vma)i) simple = false;

  if (!ieee_define_named_type(info, tag, index, 0, true, localp, nullptr))
    return false;
  if (simple ? !ieee_write_numbers(info, {'E', 4})
             : !ieee_write_number(info, 'N'))
    return false;
  if (names != nullptr)
    for (size_t i = 0; names[i] != nullptr; i++) {
      if (!ieee_write_id(info, names[i])) return false;
      if (!simple && !ieee_write_signed(info, values[i])) return false;
    }

  // A local one is remembered for references from its own unit only.
  info->defined_enums.push_back(enum_entry{ieee_top(info).index, tag, names,
                                           values,
                                           localp ? info->unit_number : 0});
  return true;
}

// ---------------------------------------------------------------------------
// Derived types
// ---------------------------------------------------------------------------

bool ieee_pointer_type(void *p) {
  // The local flag is read before the pop, which removes the entry holding it. The pop in turn
  // comes before the new definition, because using a function type can place its held-back record,
  // which must not land inside the pointer's own record.
  ieee_write_state *info = state(p);
  bool localp = ieee_top(info).localp;
  unsigned target = ieee_pop_type(info);
  // Indexes below 32 are builtins, and their pointers are builtins too, found by adding 32: int at
  // 16 gives 48, with no record and no cache entry.
  if (target < 32) {
    ieee_push_type(info, target + 32, 0, true, false);
    return true;
  }
  // Pointers to local types stay out of the cache, because their records lie in one unit's block
  // and the cached index would be handed to other units.
  if (!localp && derived(info, target)->pointer_to != 0) {
    ieee_push_type(info, derived(info, target)->pointer_to, 4, true, false);
    return true;
  }
  if (!ieee_define_type(info, 4, true, localp) ||
      !ieee_write_numbers(info, {'P', target}))
    return false;
  if (!localp) derived(info, target)->pointer_to = ieee_top(info).index;
  return true;
}

// A reference uses the same record as a pointer. The flag is set on the stack entry alone, not in
// the cache, so a plain pointer to the same type stays unmarked. ieee_struct_field reads the flag
// to add the C++ record for reference members.
bool ieee_reference_type(void *p) {
  if (!ieee_pointer_type(p)) return false;
  ieee_top(state(p)).reference_flag = true;
  return true;
}

// Expects the return type below the arguments, with the last argument on top. A negative argcount
// means the arguments are unknown. The record is built in a deferred chain of its own, and one
// local argument or return type makes the whole type local.
bool ieee_function_type(void *p, int argcount, bool varargs) {
  ieee_write_state *info = state(p);
  bool localp = false;
  std::vector<unsigned> args(argcount > 0 ? argcount : 0);
  // Popping yields the arguments last to first, so they are stored backwards to be written in
  // source order.
  for (int i = argcount - 1; i >= 0; i--) {
    if (ieee_top(info).localp) localp = true;
    args[i] = ieee_pop_type(info);
  }
  if (argcount < 0) varargs = false;
  if (ieee_top(info).localp) localp = true;
  unsigned return_index = ieee_pop_type(info);

  // The cache has one slot per return type, which cannot tell argument lists apart, so only
  // functions with unknown arguments use it.
  bool cached = argcount < 0 && !localp;
  if (cached && derived(info, return_index)->function_returning != 0) {
    derived_type_cache *cache = derived(info, return_index);
    ieee_push_type(info, cache->function_returning, 0, true, false);
    // The record goes out with the first use, whichever entry that is.
    ieee_top(info).deferred_definition = cache->function_definition;
    return true;
  }

  ieee_deferred *deferred = ieee_new_deferred(info);
  // The count covers the extra entry that stands for the variable part: two fixed arguments give
  // 2, or 3 with varargs, and the list then ends in 0x21. Unknown arguments give 0xFFFFFFFF and no
  // list, which is why varargs is cleared above for them.
  bfd_vma count = argcount < 0 ? 0xFFFFFFFF
                  : varargs    ? (bfd_vma)argcount + 1
                               : (bfd_vma)argcount;
  if (!ieee_define_named_type(info, nullptr, (unsigned)-1, 0, true, localp,
                              &deferred->chain) ||
      !ieee_write_numbers(info, {'x', 0x41, 0, 0, return_index, count}))
    return false;
  for (unsigned arg : args)
    if (!ieee_write_number(info, arg)) return false;
  if (varargs && !ieee_write_number(info, 0x21)) return false;
  if (!ieee_write_number(info, 0)) return false;
  // The stack entry and the cache share this one object. Whichever use places the records empties
  // the chain for both, so the type is written once.
  ieee_top(info).deferred_definition = deferred;
  if (cached) {
    derived_type_cache *cache = derived(info, return_index);
    cache->function_returning = ieee_top(info).index;
    cache->function_definition = deferred;
  }
  return true;
}

// The record carries the bounds, the sign flag and the size but not the index of the base type, so
// the base is dropped rather than used. Its properties must be read before that. Ranges are not
// cached.
bool ieee_range_type(void *p, bfd_signed_vma lower, bfd_signed_vma upper) {
  ieee_write_state *info = state(p);
  unsigned size = ieee_top(info).size;
  bool unsignedp = ieee_top(info).unsigned_flag;
  bool localp = ieee_top(info).localp;
  ieee_drop_type(info);
  return ieee_define_type(info, size, unsignedp, localp) &&
         ieee_write_number(info, 'R') && ieee_write_signed(info, lower) &&
         ieee_write_signed(info, upper) &&
         ieee_write_number(info, unsignedp ? 0 : 1) &&
         ieee_write_number(info, size);
}

bool ieee_array_type(void *p, bfd_signed_vma lower, bfd_signed_vma upper,
                     bool) {
  ieee_write_state *info = state(p);
  // The index type lies on top of the element type and does not appear in the record, so it is
  // dropped. Only the element decides whether the array is local.
  ieee_drop_type(info);
  bool localp = ieee_top(info).localp;
  unsigned element = ieee_pop_type(info);
  if (!localp)
    for (const array_entry &a : derived(info, element)->arrays)
      if (a.lower == lower && a.upper == upper) {
        ieee_push_type(info, a.index, 0, false, false);
        return true;
      }

  // upper + 1 in unsigned arithmetic: a bound without a 32-bit pattern is
  // refused by the signed writer either way.
  bfd_signed_vma end = (bfd_signed_vma)((bfd_vma)upper + 1);
  if (!ieee_define_type(info, 0, false, localp)) return false;
  // A lower bound of 0 has a shorter form without that bound. Bounds 0 to 9 are written as 'Z',
  // element, 10, and bounds 1 to 10 as 'C', element, 1, 11.
  if (lower == 0) {
    if (!ieee_write_numbers(info, {'Z', element}) ||
        !ieee_write_signed(info, end))
      return false;
  } else {
    if (!ieee_write_numbers(info, {'C', element}) ||
        !ieee_write_signed(info, lower) || !ieee_write_signed(info, end))
      return false;
  }
  if (!localp)
    derived(info, element)
        ->arrays.push_back(array_entry{ieee_top(info).index, lower, upper});
  return true;
}

// A set is local when its element type is. It is not cached, so each call defines a new type.
bool ieee_set_type(void *p, bool) {
  ieee_write_state *info = state(p);
  bool localp = ieee_top(info).localp;
  unsigned element = ieee_pop_type(info);
  return ieee_define_type(info, 0, true, localp) &&
         ieee_write_numbers(info, {'s', 4, element});
}

// The member type and the class type are both taken off the stack, and an unsigned 4-byte integer,
// builtin index 7, takes their place.
bool ieee_offset_type(void *p) {
  ieee_write_state *info = state(p);
  ieee_pop_type(info);  // member type
  ieee_pop_type(info);  // class type
  return ieee_int_type(p, 4, true);
}

bool ieee_method_type(void *p, bool domainp, int argcount, bool varargs) {
  // The domain class, when there is one, lies above the arguments and must go first, otherwise
  // ieee_function_type would take it for the last argument. The rest is an ordinary function type.
  if (domainp) ieee_drop_type(state(p));
  return ieee_function_type(p, argcount, varargs);
}

// Shared by const (1) and volatile (2). The new type keeps the size and sign of its target, since
// ieee_struct_field needs both to recognise and describe a bit-field of a qualified integer.
static bool ieee_qualified_type(ieee_write_state *info, int qualifier) {
  unsigned size = ieee_top(info).size;
  bool unsignedp = ieee_top(info).unsigned_flag;
  bool localp = ieee_top(info).localp;
  unsigned target = ieee_pop_type(info);
  if (!localp) {
    derived_type_cache *cache = derived(info, target);
    unsigned made = qualifier == 1 ? cache->const_of : cache->volatile_of;
    if (made != 0) {
      ieee_push_type(info, made, size, unsignedp, false);
      return true;
    }
  }
  if (!ieee_define_type(info, size, unsignedp, localp) ||
      !ieee_write_numbers(info, {'n', (bfd_vma)qualifier, target}))
    return false;
  if (!localp) {
    // The cache entry is set only after the record was written, so a failed definition leaves no
    // index behind. Const and volatile have separate slots: a type that is both is made by
    // qualifying the result of the first call.
    derived_type_cache *cache = derived(info, target);
    (qualifier == 1 ? cache->const_of : cache->volatile_of) =
        ieee_top(info).index;
  }
  return true;
}

bool ieee_const_type(void *p) { return ieee_qualified_type(state(p), 1); }

bool ieee_volatile_type(void *p) { return ieee_qualified_type(state(p), 2); }

// ---------------------------------------------------------------------------
// Structures
// ---------------------------------------------------------------------------

bool ieee_start_struct_type(void *p, const char *tag, unsigned int id,
                            bool structp, unsigned int size) {
  // Opens a structure or union whose record grows in a chain of its own, because the types of its
  // fields may write records of their own before it is complete. The finished chain reaches a type
  // block in ieee_end_struct_type.
  ieee_write_state *info = state(p);
  const char *key = tag != nullptr ? tag : anonymous_key(info, id);
  name_table_entry *entry = ieee_name_lookup(&info->tag_names, key, true);

  named_type_entry *found = nullptr;
  bool localp = false;
  // Looks for this id under the tag and also for a different shared type with the same tag. If
  // "node" is shared under id 5, then "node" with id 9 becomes local to its unit.
  for (named_type_entry *nt = entry->types; nt != nullptr; nt = nt->next) {
    if (nt->class_id == id)
      found = nt;
    else if (!nt->type.localp)
      localp = true;
  }

  bool ignorep = false;
  if (found != nullptr) {
    DEBUG_ASSERT(localp == found->type.localp);
    // A shared type that is already defined is walked again but discarded. A local one is written
    // again, with the same index. An entry of another kind was only referred to so far, and this
    // definition takes its index.
    if (found->kind == DEBUG_KIND_ILLEGAL && !localp) ignorep = true;
  } else {
    found = ieee_new_named_entry(info);
    found->next = entry->types;
    found->class_id = id;
    found->type.name = entry->root.string;
    // The index is fixed before any field is seen, so a field that points back to this type finds
    // the entry through ieee_tag_type and uses the right number.
    found->type.index = info->next_type_index++;
    entry->types = found;
  }
  found->kind = DEBUG_KIND_ILLEGAL;

  // An anonymous type is written with an empty name although its table key is the "__anon" text.
  // Even a duplicate gets its opening records, because the later callbacks assert that the chain
  // is not empty.
  byte_chain strdef = {};
  if (!ieee_define_named_type(info, tag != nullptr ? tag : "",
                              found->type.index, size, false, localp,
                              &strdef) ||
      !ieee_write_numbers(info, {(bfd_vma)(structp ? 'S' : 'U'), size}))
    return false;

  // The table copy is taken before the chain and the ignored flag are stored, so references pushed
  // from the table carry no half-built definition. Its name is set to the table's string, as the
  // tag may be null here.
  ieee_type_info &top = ieee_top(info);
  if (!ignorep) {
    found->type = top;
    found->type.name = entry->root.string;
  }
  top.name = tag;
  // Stored only after the opening records are written, because fields are appended through the
  // head and tail of this copy.
  top.strdef = strdef;
  top.ignored = ignorep;
  return true;
}

// Adds the type on top as a field of the structure just below it. For a class it also writes the
// C++ member records. The bytes go to up to four chains, so the target chain is selected anew
// before each group.
bool ieee_struct_field(void *p, const char *name, bfd_vma bitpos,
                       bfd_vma bitsize, debug_visibility visibility) {
  ieee_write_state *info = state(p);
  DEBUG_ASSERT(info->type_stack.size() >= 2);
  // This reference stays valid through the pops and pushes below because a deque does not move its
  // other elements at the back. With a vector, defining the bit-field type could leave it
  // dangling.
  ieee_type_info &s = info->type_stack[info->type_stack.size() - 2];
  DEBUG_ASSERT(s.strdef.head != nullptr);
  if (s.ignored) {
    ieee_drop_type(info);
    return true;
  }

  unsigned size = ieee_top(info).size;
  bool unsignedp = ieee_top(info).unsigned_flag;
  bool referencep = ieee_top(info).reference_flag;
  bool localp = ieee_top(info).localp;
  unsigned field_index = ieee_pop_type(info);
  // A structure with a local field type must itself go into the unit's block, where that type is.
  // The flag is acted on when the structure ends, so any field may still set it.
  if (localp) s.localp = true;

  // A data member adds four misc records: 'd', its flags and its name twice. misc_count must
  // follow exactly, as it becomes the count in the header written by ieee_end_class_type.
  if (s.classdef != nullptr) {
    ieee_class_info *c = s.classdef;
    ieee_change_buffer(info, &c->misc_records);
    if (!ieee_write_asn(info, c->misc_index, 'd') ||
        !ieee_write_asn(info, c->misc_index, visibility_flags(visibility)) ||
        !ieee_write_atn65(info, c->misc_index, name) ||
        !ieee_write_atn65(info, c->misc_index, name))
      return false;
    c->misc_count += 4;
    // A reference member gets a separate group with a name index and a fixed count of 4, so these
    // records do not add to misc_count.
    if (referencep) {
      unsigned misc = info->next_name_index++;
      ieee_change_buffer(info, &c->reference_records);
      if (!ieee_write_misc_header(info, misc, 4) ||
          !ieee_write_asn(info, misc, 'R') || !ieee_write_asn(info, misc, 3) ||
          !ieee_write_atn65(info, misc, s.name) ||
          !ieee_write_atn65(info, misc, name))
        return false;
    }
  }

  bfd_vma offset;
  // A field narrower or wider than its type needs a 'g' type in between, and its offset stays in
  // bits. A 3-bit field of a 4-byte integer at bit 37 has offset 37, while a full one at bit 64
  // has offset 8. Types of size 0 take the byte form, as there is no width to compare.
  if (size != 0 && bitsize != 0 && bitsize != (bfd_vma)size * 8) {
    if (!ieee_define_type(info, 0, unsignedp, s.localp) ||
        !ieee_write_numbers(info,
                            {'g', unsignedp ? 0u : 1u, bitsize, field_index}))
      return false;
    field_index = ieee_pop_type(info);
    offset = bitpos;
  } else {
    offset = bitpos / 8;
  }

  // Defining the bit-field type or writing class records has changed the current chain, so the
  // structure's own chain must be selected again.
  ieee_change_buffer(info, &s.strdef);
  return ieee_write_id(info, name) && ieee_write_number(info, field_index) &&
         ieee_write_number(info, offset);
}

// The local flag is final only now, so this is where the block is chosen. The type stays on the
// stack for whatever uses it next. A duplicate's chain is left unlinked and does not reach the
// output.
bool ieee_end_struct_type(void *p) {
  ieee_write_state *info = state(p);
  ieee_type_info &top = ieee_top(info);
  DEBUG_ASSERT(top.strdef.head != nullptr);
  if (top.ignored) return true;
  if (!ieee_select_type_block(info, top.localp)) return false;
  ieee_append_chain(info->current_chain, &top.strdef);
  return true;
}

// ---------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------

bool ieee_start_class_type(void *p, const char *tag, unsigned int id,
                           bool structp, unsigned int size, bool vptr,
                           bool ownvptr) {
  // A class is a structure plus a chain of C++ misc records. An unnamed class takes its "__anon"
  // key as its tag, so unlike a plain structure it is also written under that name.
  ieee_write_state *info = state(p);
  if (tag == nullptr) tag = anonymous_key(info, id);

  const char *vclass = nullptr;
  // The class holding the vtable is on top of the stack only when it is another class. It must be
  // popped before the structure is pushed above it.
  if (vptr && !ownvptr) {
    // A base that reached us without a name (an undefined type in the
    // input) leaves the class without its virtual-table record.
    vclass = ieee_top(info).name;
    ieee_pop_type(info);
  }

  if (!ieee_start_struct_type(p, tag, id, structp, size)) return false;

  ieee_class_info *c = ieee_new_class(info);
  *c = ieee_class_info{};
  c->misc_index = info->next_name_index++;
  ieee_change_buffer(info, &c->misc_records);
  if (!ieee_write_asn(info, c->misc_index, 'T') ||
      !ieee_write_asn(info, c->misc_index, structp ? 'o' : 'u') ||
      !ieee_write_atn65(info, c->misc_index, tag))
    return false;
  // The three records written above: 'T', 'o' or 'u', and the tag. Every later addition to the
  // chain must raise this count.
  c->misc_count = 3;
  c->vclass = vclass;
  c->owns_vptr = ownvptr;
  ieee_top(info).classdef = c;
  return true;
}

static ieee_class_info *open_class(ieee_write_state *info) {
  ieee_class_info *c = ieee_top(info).classdef;
  DEBUG_ASSERT(c != nullptr);
  return c;
}

bool ieee_class_static_member(void *p, const char *name, const char *physname,
                              debug_visibility visibility) {
  ieee_write_state *info = state(p);
  // A static member takes no room in the object, so its type is dropped and no field is written.
  // Adding 4 marks it static: a protected one has flags 6. The physical name replaces the second
  // copy of the name that ordinary members have.
  ieee_drop_type(info);
  ieee_class_info *c = open_class(info);
  ieee_change_buffer(info, &c->misc_records);
  if (!ieee_write_asn(info, c->misc_index, 'd') ||
      !ieee_write_asn(info, c->misc_index, visibility_flags(visibility) + 4) ||
      !ieee_write_atn65(info, c->misc_index, name) ||
      !ieee_write_atn65(info, c->misc_index, physname))
    return false;
  c->misc_count += 4;
  return true;
}

bool ieee_class_baseclass(void *p, bfd_vma bitpos, bool is_virtual,
                          debug_visibility visibility) {
  ieee_write_state *info = state(p);
  DEBUG_ASSERT(info->type_stack.size() >= 2);
  // A nameless base (an undefined type in the input) is written as "".
  const char *base = ieee_top(info).name != nullptr ? ieee_top(info).name : "";
  bool localp = ieee_top(info).localp;
  unsigned base_index = ieee_pop_type(info);
  ieee_type_info &cls = ieee_top(info);
  DEBUG_ASSERT(cls.classdef != nullptr && cls.strdef.head != nullptr);
  ieee_class_info *c = cls.classdef;

  std::string field;
  unsigned flags;
  // A virtual base gets no field in the structure record, so its index is not written and a local
  // base does not make the class local. An ordinary base becomes a field: "Base" at bit 64 is
  // written as "_b$Base" at offset 8.
  if (is_virtual) {
    field = std::string("_vb$") + base;
    flags = 2;
  } else {
    if (localp) cls.localp = true;
    field = std::string("_b$") + base;
    ieee_change_buffer(info, &cls.strdef);
    if (!ieee_write_id(info, field.c_str()) ||
        !ieee_write_numbers(info, {base_index, bitpos / 8}))
      return false;
    flags = 0;
  }
  if (visibility == DEBUG_VISIBILITY_PRIVATE) flags += 1;

  ieee_change_buffer(info, &c->misc_records);
  if (!ieee_write_asn(info, c->misc_index, 'b') ||
      !ieee_write_asn(info, c->misc_index, flags) ||
      !ieee_write_atn65(info, c->misc_index, base) ||
      !ieee_write_asn(info, c->misc_index, 0) ||
      !ieee_write_atn65(info, c->misc_index, field.c_str()))
    return false;
  // The five records above. They exist for virtual bases too, where flags is 2, or 3 when private.
  c->misc_count += 5;
  return true;
}

// The name is held in the class until ieee_class_end_method, and each variant in between writes
// it. Methods do not nest, as the assertions in both functions require.
bool ieee_class_start_method(void *p, const char *name) {
  ieee_class_info *c = open_class(state(p));
  DEBUG_ASSERT(c->method == nullptr);
  c->method = name;
  return true;
}

static bool ieee_class_method_var(ieee_write_state *info, const char *physname,
                                  debug_visibility visibility, bool staticp,
                                  bool constp, bool volatilep, bfd_vma voffset,
                                  bool contextp) {
  // The method's type is on top, with the context class below it if there is one. Neither index is
  // written in the class records, so both are dropped without counting as uses.
  ieee_drop_type(info);
  if (contextp) ieee_drop_type(info);
  ieee_class_info *c = open_class(info);
  DEBUG_ASSERT(c->method != nullptr);

  // The flags are sums of separate bits: a private static const method has 1 + 4 + 0x20 = 0x25.
  unsigned flags = visibility_flags(visibility);
  if (staticp) flags += 4;
  if (constp) flags += 0x20;
  if (volatilep) flags += 0x40;
  // A vtable offset of 0 is valid, so a context class alone also marks the method as virtual.
  bool virtualp = contextp || voffset != 0;

  ieee_change_buffer(info, &c->misc_records);
  if (!ieee_write_asn(info, c->misc_index, virtualp ? 'v' : 'm') ||
      !ieee_write_asn(info, c->misc_index, flags) ||
      !ieee_write_atn65(info, c->misc_index, c->method) ||
      !ieee_write_atn65(info, c->misc_index, physname))
    return false;
  // A virtual variant has six records, one more than the others, for its offset. The largest
  // offset seen goes into the 'z' group at the end of the class.
  if (virtualp) {
    if (voffset > c->max_voffset) c->max_voffset = voffset;
    if (!ieee_write_asn(info, c->misc_index, voffset)) return false;
    c->misc_count += 1;
  }
  if (!ieee_write_asn(info, c->misc_index, 0)) return false;
  c->misc_count += 5;
  return true;
}

bool ieee_class_method_variant(void *p, const char *physname,
                               debug_visibility visibility, bool constp,
                               bool volatilep, bfd_vma voffset, bool contextp) {
  return ieee_class_method_var(state(p), physname, visibility, false, constp,
                               volatilep, voffset, contextp);
}

bool ieee_class_static_method_variant(void *p, const char *physname,
                                      debug_visibility visibility, bool constp,
                                      bool volatilep) {
  return ieee_class_method_var(state(p), physname, visibility, true, constp,
                               volatilep, 0, false);
}

// Clearing the name permits the next ieee_class_start_method and makes a variant outside a method
// fail its assertion.
bool ieee_class_end_method(void *p) {
  ieee_class_info *c = open_class(state(p));
  DEBUG_ASSERT(c->method != nullptr);
  c->method = nullptr;
  return true;
}

bool ieee_end_class_type(void *p) {
  ieee_write_state *info = state(p);
  ieee_class_info *c = open_class(info);
  // Base, static member and method callbacks still collect records for a duplicate class.
  // Returning here keeps them out of the unit's C++ chain.
  if (ieee_top(info).ignored) return true;

  ieee_change_buffer(info, &c->misc_records);
  // The 'z' group is written when the vtable is known to be the class's own or a named other
  // class's. Its offset is the largest over all methods, so it has to come after them.
  if (c->vclass != nullptr || c->owns_vptr) {
    if (!ieee_write_asn(info, c->misc_index, 'z') ||
        !ieee_write_atn65(info, c->misc_index, "") ||
        !ieee_write_asn(info, c->misc_index, c->max_voffset) ||
        !ieee_write_atn65(info, c->misc_index, c->owns_vptr ? "" : c->vclass) ||
        !ieee_write_asn(info, c->misc_index, 0))
      return false;
    c->misc_count += 5;
  }

  // The header holds the record count and must precede the records, so it is written last and the
  // collected chain is linked behind it. A class with one data member has 3 + 4 = 7 records, or 12
  // with its own vtable pointer.
  ieee_change_buffer(info, &info->cxx_chain);
  if (!ieee_write_misc_header(info, c->misc_index, c->misc_count)) return false;
  ieee_append_chain(&info->cxx_chain, &c->misc_records);
  ieee_append_chain(&info->cxx_chain, &c->reference_records);
  return ieee_end_struct_type(p);
}

// ---------------------------------------------------------------------------
// Tags
// ---------------------------------------------------------------------------

bool ieee_tag_type(void *p, const char *name, unsigned int id,
                   debug_type_kind kind) {
  // Pushes the type a tag refers to, defined or not. The first reference reserves an index that a
  // later definition with the same id takes over.
  ieee_write_state *info = state(p);
  if (kind == DEBUG_KIND_ENUM) {
    // The newest shared one, or one in this unit's own block.
    for (auto e = info->defined_enums.rbegin(); e != info->defined_enums.rend();
         ++e)
      if (name != nullptr && same_tag(e->tag, name) &&
          (e->unit == 0 || e->unit == info->unit_number)) {
        ieee_push_type(info, e->index, 0, true, false);
        return true;
      }
    // An enumeration not defined so far goes through the tag table like a
    // structure: a later definition takes its index, and an empty one is
    // written at the end when none comes.
  }

  // As in ieee_start_struct_type, an entry with the same id is the same type, and another shared
  // type under this tag makes a new entry local.
  const char *key = name != nullptr ? name : anonymous_key(info, id);
  name_table_entry *entry = ieee_name_lookup(&info->tag_names, key, true);
  bool localp = false;
  for (named_type_entry *nt = entry->types; nt != nullptr; nt = nt->next) {
    if (nt->class_id == id) {
      info->type_stack.push_back(nt->type);
      return true;
    }
    if (!nt->type.localp) localp = true;
  }

  named_type_entry *nt = ieee_new_named_entry(info);
  nt->next = entry->types;
  nt->class_id = id;
  nt->type.name = entry->root.string;
  nt->type.index = info->next_type_index++;
  nt->type.localp = localp;
  // The kind stays on the entry until a definition replaces it with DEBUG_KIND_ILLEGAL. It is also
  // what emit_undefined_tag uses to choose a record code.
  nt->kind = kind;
  entry->types = nt;
  ieee_push_type(info, nt->type.index, 0, false, localp);
  ieee_top(info).name = nt->type.name;
  return true;
}

// The tag was already recorded when the type was defined, so nothing is written here and the type
// just leaves the stack.
bool ieee_tag_name(void *p, const char *) {
  ieee_pop_type(state(p));
  return true;
}

static bool emit_undefined_tag(bfd_hash_entry *h, void *p) {
  ieee_write_state *info = state(p);
  name_table_entry *entry = (name_table_entry *)h;
  // One tag can stand for several types, so each entry is checked by itself. An undefined one gets
  // a name and an empty type record of size 0 in the shared block, under the index that earlier
  // references already use.
  for (named_type_entry *nt = entry->types; nt != nullptr; nt = nt->next) {
    if (nt->kind == DEBUG_KIND_ILLEGAL) continue;
    int code;
    switch (nt->kind) {
      case DEBUG_KIND_UNION:
      case DEBUG_KIND_UNION_CLASS:
        code = 'U';
        break;
      case DEBUG_KIND_ENUM:
        code = 'E';
        break;
      default:  // structures, classes, and whatever else was tagged
        code = 'S';
        break;
    }
    unsigned name_index = info->next_name_index++;
    if (!ieee_select_type_block(info, false) ||
        !ieee_write_byte(info, IEEE_NN) ||
        !ieee_write_number(info, name_index) ||
        !ieee_write_id(info, entry->root.string) ||
        !ieee_write_byte(info, IEEE_TY) ||
        !ieee_write_number(info, nt->type.index) ||
        !ieee_write_byte(info, IEEE_NAME_PREFIX) ||
        !ieee_write_numbers(info, {name_index, (bfd_vma)code, 0})) {
      // A false return stops the traversal but bfd_hash_traverse returns no result, so the flag
      // carries the failure to emit_undefined_tags.
      info->error_flag = true;
      return false;
    }
  }
  return true;
}

bool emit_undefined_tags(ieee_write_state *info) {
  // This must run after the last unit's types, since a tag still open here might otherwise get its
  // definition later.
  bfd_hash_traverse(&info->tag_names, emit_undefined_tag, info);
  return !info->error_flag;
}

// ---------------------------------------------------------------------------
// Typedef names
// ---------------------------------------------------------------------------

// Builtin indexes that a name selects, by the index on top.
struct builtin_name {
  unsigned from[4];  // indexes on top for which the name counts (0 ends)
  const char *name;  // the name
  unsigned index;    // the index it selects
};

// Each row lists all indexes of one builtin family, so a name is recognised even when the type on
// top already has another name of that family: 6 or 20 with "int" both give 16. A name that does
// not fit the index, such as "int" on 7, selects nothing.
static const builtin_name builtin_names[] = {
    {{1}, "void", 1},
    {{2, 19}, "signed char", 2},
    {{2, 19}, "char", 19},
    {{3}, "unsigned char", 3},
    {{4, 21, 23, 24}, "signed short int", 4},
    {{4, 21, 23, 24}, "short", 21},
    {{4, 21, 23, 24}, "short int", 23},
    {{4, 21, 23, 24}, "signed short", 24},
    {{5, 22}, "unsigned short int", 5},
    {{5, 22}, "short unsigned int", 5},
    {{5, 22}, "unsigned short", 22},
    {{6, 16, 20}, "signed long", 6},
    {{6, 16, 20}, "int", 16},
    {{6, 16, 20}, "long", 20},
    {{6, 16, 20}, "long int", 20},
    {{7, 17, 18}, "unsigned long", 7},
    {{7, 17, 18}, "long unsigned int", 7},
    {{7, 17, 18}, "unsigned", 17},
    {{7, 17, 18}, "unsigned int", 18},
    {{8}, "signed long long", 8},
    {{8}, "long long int", 8},
    {{9}, "unsigned long long", 9},
    {{9}, "long long unsigned int", 9},
    {{10}, "float", 10},
    {{11}, "double", 11},
    {{12}, "long double", 12},
    {{13}, "long long double", 13},
};

// The builtin index that `name` selects for the index on top, or 0.
static unsigned builtin_name_index(unsigned top, const char *name) {
  // The from arrays are padded with zeros, so an index of 0 would otherwise match rows that it has
  // nothing to do with.
  if (top == 0) return 0;
  for (const builtin_name &b : builtin_names) {
    bool applies = false;
    for (unsigned from : b.from)
      if (from == top) applies = true;
    if (applies && strcmp(b.name, name) == 0) return b.index;
  }
  return 0;
}

// Records the type on top under a typedef name and removes it from the stack. A new 'T' record is
// written unless the name selects a builtin or the same shared typedef exists.
bool ieee_typedef_name(void *p, const char *name) {
  ieee_write_state *info = state(p);
  ieee_type_info t = ieee_top(info);
  // The table copy must not hold the deferred function record. The stack entry still does, and the
  // pop below places it when the 'T' record uses the type.
  t.deferred_definition = nullptr;
  unsigned index = t.index;
  unsigned builtin = builtin_name_index(index, name);
  if (builtin != 0) {
    index = builtin;
    t.index = index;
  }

  name_table_entry *entry = ieee_name_lookup(&info->typedef_names, name, true);
  bool localp = t.localp;
  // The same name for the same type is already covered when that entry is shared. The same name
  // for another type makes this one local: if "T" is shared for 300, "T" for 310 goes into the
  // unit's block.
  for (named_type_entry *nt = entry->types; nt != nullptr; nt = nt->next) {
    if (nt->class_id == index && !nt->type.localp) {
      ieee_drop_type(info);
      return true;
    }
    if (nt->class_id != index) localp = true;
  }

  named_type_entry *nt = ieee_new_named_entry(info);
  nt->next = entry->types;
  nt->class_id = index;
  // The entry keeps the index of the underlying type, or the builtin one, not the index of the 'T'
  // record written below. Later uses of the name therefore refer to the type itself.
  nt->type = t;
  nt->type.name = entry->root.string;
  nt->type.localp = localp;
  nt->kind = DEBUG_KIND_ILLEGAL;
  entry->types = nt;

  // A builtin name needs no record, as its index already identifies it. The table entry alone
  // makes later uses of the name resolve to it.
  if (builtin != 0) {
    ieee_drop_type(info);
    return true;
  }
  unsigned named = ieee_pop_type(info);
  if (!ieee_define_named_type(info, name, (unsigned)-1, t.size, t.unsigned_flag,
                              localp, nullptr) ||
      !ieee_write_numbers(info, {'T', named}))
    return false;
  // The definition pushed the new typedef type, which nobody asked for, so it is removed to leave
  // the stack one entry shorter than on entry.
  ieee_pop_type(info);
  return true;
}

bool ieee_typedef_type(void *p, const char *name) {
  ieee_write_state *info = state(p);
  name_table_entry *entry = ieee_name_lookup(&info->typedef_names, name, false);
  if (entry == nullptr || entry->types == nullptr) {
    // A typedef name used inside its own definition (a cycle in the
    // input): it stands for an unknown type.
    ieee_push_type(info, 0, 0, false, false);
    return true;
  }
  // The newest entry wins, so a unit that redefined the name sees its own type. The copy brings
  // along the size, sign and local flag that derived types and fields depend on.
  info->type_stack.push_back(entry->types->type);
  return true;
}

// ---------------------------------------------------------------------------
// Constants: not written
// ---------------------------------------------------------------------------

bool ieee_int_constant(void *, const char *, bfd_vma) { return true; }

// Unlike the typed form below, this one and the integer form have no type on the stack, so they
// leave it alone.
bool ieee_float_constant(void *, const char *, double) { return true; }

bool ieee_typed_constant(void *p, const char *, bfd_vma) {
  // The constant's type was pushed for this call and must be removed even though nothing is
  // written, or the next callback would take it for its own operand.
  ieee_drop_type(state(p));
  return true;
}

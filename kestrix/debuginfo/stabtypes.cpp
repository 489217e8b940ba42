// The stabs type grammar: type numbers with definitions, attributes,
// cross references, ranges (which also encode the basic integer and
// floating types), Sun builtins, enumerations, arrays, structures and C++
// classes with base classes, member functions and virtual tables.
//
// Each reader takes the cursor, advances it past what it consumed, and
// returns the type built or null; a null result has always been reported
// (a "Bad stab" message, a type-number message or a builder message).
// Nesting is bounded so that a hostile string cannot exhaust the stack.

#include "debuginfo/stabtypes.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debuginfo/demangle.h"

namespace {

// Arrays handed to the builder are null-terminated copies in the arena.
template <typename T>
T **arena_array(const std::vector<T *> &items) {
  // The loop leaves the last slot unwritten, so the null terminator depends on debug_alloc
  // returning zeroed storage. An empty vector still yields a non-null array holding just the
  // terminator, which callers use to tell "empty" from "absent".
  auto **array = static_cast<T **>(debug_alloc((items.size() + 1) * sizeof(T *)));
  for (size_t i = 0; i < items.size(); ++i) array[i] = items[i];
  return array;
}

bool same_typenums(const int a[2], const int b[2]) {
  return a[0] == b[0] && a[1] == b[1];
}

// A leading "-" counts because builtin types have negative numbers. The same test tells a
// definition or use from an inline type, and a "@" offset type from a "@" attribute.
bool starts_type_number(char c) {
  return isdigit((unsigned char)c) || c == '(' || c == '-';
}

// The number being defined by the current type, if any.
struct type_number {
  bool present;  // a number is being defined
  int nums[2];   // file and index
};

// Nested types go back through read_stab_type, so each level counts towards the depth limit and
// may define a number of its own. The null name and slot mark the type as not being the one the
// symbol names.
debug_type *read_type(debug_store *store, stab_reader_state *state,
                      const char **pp) {
  return read_stab_type(store, state, nullptr, pp, nullptr);
}

// ---------------------------------------------------------------------------
// Cross references
// ---------------------------------------------------------------------------

debug_type *read_cross_reference(debug_store *store, stab_reader_state *state,
                                 const char **pp) {
  // Reads what follows the "x": a kind letter, then a tag name closed by ":". For "xsfoo:" the
  // result is the struct tag foo, or a forward reference to it when it is not known yet.
  const char *orig = *pp;
  debug_type_kind kind;
  switch (**pp) {
    case 's':
      kind = DEBUG_KIND_STRUCT;
      break;
    case 'u':
      kind = DEBUG_KIND_UNION;
      break;
    case 'e':
      kind = DEBUG_KIND_ENUM;
      break;
    default:
      // An unknown letter is not fatal and is taken as a struct. The end of the string also lands
      // here and is rejected just below, before the cursor could step past the terminator.
      warn_stab(orig, "unrecognized cross reference type");
      kind = DEBUG_KIND_STRUCT;
      break;
  }
  if (**pp == '\0') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  const char *start = *pp;
  const char *colon = strchr(start, ':');
  const char *lt = strchr(start, '<');
  // A "::" inside template arguments must not end the name. In "A<B::C>:" the first colon is at
  // offset 3, after the "<" at 1 and before the ">" at 6, so the search resumes at offset 5 and
  // finds the closing colon at 7.
  while (colon && colon[1] == ':' && lt && lt < colon) {
    const char *gt = strchr(lt, '>');
    if (!gt || gt < colon) break;
    colon = strchr(colon + 2, ':');
  }
  if (colon == nullptr) {
    bad_stab(orig);
    return nullptr;
  }
  *pp = colon + 1;
  // The name is passed as a pointer and a length because it is still part of the stab string and
  // is not terminated there.
  return find_or_forward_tag(store, state, start, (size_t)(colon - start),
                             kind);
}

// ---------------------------------------------------------------------------
// Ranges and the basic types they stand for
// ---------------------------------------------------------------------------

debug_type *range_basic_type(debug_store *store, const char *type_name,
                             bool self, bfd_signed_vma lower,
                             bfd_signed_vma upper) {
  // The order of these tests matters, since later ones are wider. A range over its own number with
  // both bounds zero is void, and with a positive lower bound and a zero upper bound it is
  // complex.
  if (self && lower == 0 && upper == 0) return debug_make_void_type(store);
  if (self && upper == 0 && lower > 0)
    return debug_make_complex_type(store, (unsigned int)lower);
  // A positive lower bound with a zero upper bound is no real range: the lower bound is a size in
  // bytes. For example "r1;8;0;" defining some number other than 1 gives an eight-byte float.
  if (upper == 0 && lower > 0)
    return debug_make_float_type(store, (unsigned int)lower);
  // With a 64-bit address type -1 is the all-ones 64-bit bound: compilers
  // on 64-bit hosts write it for eight-byte unsigned types (long unsigned
  // int on x86-64), and 4294967295 for four-byte ones.
  if (lower == 0 && (upper == -1 || upper == 0xffffffffLL)) {
    // The name overrides the bounds here: "long long int" becomes signed even though its bounds
    // look unsigned. Under other names an upper bound of -1 gives eight bytes and 4294967295 gives
    // four.
    if (type_name && strcmp(type_name, "long long int") == 0)
      return debug_make_int_type(store, 8, false);
    if (type_name && strcmp(type_name, "long long unsigned int") == 0)
      return debug_make_int_type(store, 8, true);
    return debug_make_int_type(store, upper == -1 ? 8 : 4, true);
  }
  // This form is plain char, accepted just for a type that ranges over itself. The same bounds
  // over another type match nothing below and stay a real subrange.
  if (self && lower == 0 && upper == 127)
    return debug_make_int_type(store, 1, false);
  // A negative upper bound is a byte count, so "0;-2;" is a two-byte unsigned integer. An upper
  // bound of -1 was already taken above. Negating in unsigned arithmetic avoids signed overflow
  // for the lowest value.
  if (lower == 0 && upper < 0)
    return debug_make_int_type(store, (unsigned int)((bfd_vma)0 - (bfd_vma)upper),
                               true);
  if (lower == 0 && upper == 255) return debug_make_int_type(store, 1, true);
  if (lower == 0 && upper == 65535) return debug_make_int_type(store, 2, true);
  // The mirrored form puts the negated byte count in the lower bound. Without a self reference
  // just -8 is accepted, so other ranges that run from a negative number up to zero remain
  // subranges.
  if (upper == 0 && lower < 0 && (self || lower == -8))
    return debug_make_int_type(store, (unsigned int)((bfd_vma)0 - (bfd_vma)lower),
                               true);
  // Matches two's complement bounds such as -128 to 127, where -127 - 1 gives -128. As upper is
  // positive, the negation cannot overflow. A symmetric pair of another width, such as -8 to 7,
  // falls through.
  if (upper > 0 && lower == -upper - 1) {
    if (upper == 127) return debug_make_int_type(store, 1, false);
    if (upper == 32767) return debug_make_int_type(store, 2, false);
    if (upper == 2147483647) return debug_make_int_type(store, 4, false);
    // The eight-byte counterpart, which a 64-bit address type can hold.
    if (upper == 0x7fffffffffffffffLL)
      return debug_make_int_type(store, 8, false);
  }
  // Null here means "not a basic type" and is not an error, so nothing is reported. The caller
  // goes on to build an ordinary range.
  return nullptr;
}

// For a bound written in octal as one digit and a run of sevens (2^N - 1)
// or of zeros (2^N): N, else -1.  Wider integers than the address type
// (__int128) have only such bounds.
int octal_bound_bits(const char *text, bool all_ones) {
  // The check for an empty remainder is needed because strchr finds the terminator when asked for
  // a null character, which would pass for a valid first digit.
  if (text[0] != '0' || text[1] == '\0') return -1;
  static const char ones[] = "137", powers[] = "124";
  const char *first = strchr(all_ones ? ones : powers, text[1]);
  if (first == nullptr) return -1;
  // The position of the leading digit gives its share of the bits, and each further octal digit
  // adds three. "0177;" is 1 + 3 + 3 = 7 bits, that is 2^7 - 1, and "0200;" also gives 7, that is
  // 2^7.
  int bits = (int)(first - (all_ones ? ones : powers)) + (all_ones ? 1 : 0);
  const char *p = text + 2;
  for (; *p == (all_ones ? '7' : '0'); ++p) bits += 3;
  // The run must reach the semicolon. A different digit in between means the bound is not of the
  // form looked for.
  return *p == ';' ? bits : -1;
}

// The integer type of a range whose octal bounds overflow, or null.
debug_type *wide_octal_range(debug_store *store, const char *lower_text,
                             const char *upper_text) {
  // Works on the text of the bounds because their values no longer fit the number type. The bit
  // count of the upper bound gives the width, and the lower bound decides the sign.
  int upper_bits = octal_bound_bits(upper_text, true);
  // The -1 for an unreadable bound is dropped by the first test too. A remainder of 0 fits an
  // unsigned type that uses all its bits, and 7 fits a signed type with one bit kept for the sign.
  if (upper_bits <= 64 || (upper_bits % 8 != 0 && upper_bits % 8 != 7))
    return nullptr;
  // With 128 one bits above a zero lower bound this gives 128 / 8 = 16 bytes, unsigned.
  if (strncmp(lower_text, "0;", 2) == 0 && upper_bits % 8 == 0)
    return debug_make_int_type(store, (unsigned int)upper_bits / 8, true);
  // A signed lower bound is written as its bit pattern, 2^N, against an upper bound of 2^N - 1.
  // With N = 127 the size is (127 + 1) / 8 = 16 bytes.
  if (octal_bound_bits(lower_text, false) == upper_bits)
    return debug_make_int_type(store, (unsigned int)(upper_bits + 1) / 8,
                               false);
  return nullptr;
}

// Reads "number;lower;upper;" after the "r". The bounds are kept both as text and as numbers: the
// text settles widths that overflow, and the numbers serve the rest. A basic type is tried first
// and a true subrange is the fallback.
debug_type *read_range_type(debug_store *store, stab_reader_state *state,
                            const char *type_name, const type_number &defining,
                            const char **pp) {
  const char *orig = *pp;
  const char *number_start = *pp;
  int rangenums[2];
  if (!read_type_number(pp, rangenums)) return nullptr;
  // Basic types are commonly defined as ranges over themselves, as in
  // "1=r1;-2147483648;2147483647;". The flag changes how range_basic_type reads several bounds.
  bool self = defining.present && same_typenums(rangenums, defining.nums);
  bool defined = false;
  if (**pp == '=') {
    *pp = number_start;
    // The index type is defined on the spot, so the cursor goes back to its number and the whole
    // definition is read. That stores it under rangenums, where the lookup further down finds it.
    if (read_type(store, state, pp) == nullptr) return nullptr;
    // A range over a type defined inline is taken as a true subrange, so the guesses at basic
    // types below are skipped.
    defined = true;
  }
  if (**pp == ';') ++*pp;

  const char *lower_text = *pp;
  bool lower_over = false, upper_over = false;
  bfd_vma n2 = read_stab_number(pp, &lower_over);
  if (**pp != ';') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  const char *upper_text = *pp;
  bfd_vma n3 = read_stab_number(pp, &upper_over);
  if (**pp != ';') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;

  // The texts stand for 2^63 and 2^63 - 1, the bit patterns of the signed eight-byte limits.
  // Comparing text gives the same answer whether or not the number type can hold them.
  if (!defined) {
    // Eight-byte integers written in octal, which overflow a 32-bit
    // address type; with a 64-bit one they fit, with the same meaning.
    if (strncmp(lower_text, "01000000000000000000000;", 24) == 0 &&
        strncmp(upper_text, "0777777777777777777777;", 23) == 0)
      return debug_make_int_type(store, 8, false);
    if (n2 == 0 && !lower_over &&
        strncmp(upper_text, "01777777777777777777777;", 24) == 0)
      return debug_make_int_type(store, 8, true);
  }
  // This runs before the overflow warning so that a recognized wide integer is accepted silently.
  if (!defined && (lower_over || upper_over)) {
    debug_type *wide = wide_octal_range(store, lower_text, upper_text);
    if (wide != nullptr) return wide;
  }
  if (lower_over || upper_over) warn_stab(orig, "numeric overflow");

  // The change to signed is what turns an all-ones upper bound into the -1 that range_basic_type
  // tests for.
  bfd_signed_vma lower = (bfd_signed_vma)n2;
  bfd_signed_vma upper = (bfd_signed_vma)n3;
  if (!defined) {
    debug_type *basic = range_basic_type(store, type_name, self, lower, upper);
    if (basic) return basic;
  }
  // A range over itself that is no basic type has no index type to refer to, since its own number
  // is still being defined.
  if (self) {
    bad_stab(orig);
    return nullptr;
  }
  debug_type *index = find_stab_type(store, state, rangenums);
  // A missing index type is survivable: a four-byte signed integer stands in and the bounds are
  // kept.
  if (index == nullptr) {
    warn_stab(orig, "missing index type");
    index = debug_make_int_type(store, 4, false);
  }
  return debug_make_range_type(store, index, lower, upper);
}

// ---------------------------------------------------------------------------
// Sun builtins, enumerations, arrays
// ---------------------------------------------------------------------------

debug_type *read_sun_builtin(debug_store *store, const char **pp) {
  // Reads "s" or "u", an optional "c", then three numbers. For example "s4;0;32;" is a signed
  // integer of 32 / 8 = 4 bytes.
  const char *orig = *pp;
  bool unsignedp;
  if (**pp == 's')
    unsignedp = false;
  else if (**pp == 'u')
    unsignedp = true;
  else {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  if (**pp == 'c') ++*pp;
  for (int part = 0; part < 2; ++part) {  // width and offset, unused
    // Both numbers still have to be read and closed by ";" so that the cursor arrives at the bit
    // count.
    read_stab_number(pp, nullptr);
    if (**pp != ';') {
      bad_stab(orig);
      return nullptr;
    }
    ++*pp;
  }
  bfd_vma bits = read_stab_number(pp, nullptr);
  if (**pp == ';') ++*pp;
  // A bit count of zero is how void is written in this form, whatever the sign letter says.
  if (bits == 0) return debug_make_void_type(store);
  return debug_make_int_type(store, (unsigned int)(bits / 8), unsignedp);
}

// Reads "details;bytes;". The first number selects the kind and the second is used as the size, so
// "1;8;" is an eight-byte float and "3;8;" an eight-byte complex.
debug_type *read_sun_float(debug_store *store, const char **pp) {
  const char *orig = *pp;
  bfd_vma details = read_stab_number(pp, nullptr);
  if (**pp != ';') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  bfd_vma bytes = read_stab_number(pp, nullptr);
  if (**pp != ';') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  if (details == 3 || details == 4 || details == 5)
    return debug_make_complex_type(store, (unsigned int)bytes);
  return debug_make_float_type(store, (unsigned int)bytes);
}

debug_type *read_enum_type(debug_store *store, const char **pp) {
  const char *orig = *pp;
  // A leading "-" starts a prefix that runs up to the next colon. It is skipped without being
  // interpreted, and the enumerators follow it.
  if (**pp == '-') {
    const char *colon = strchr(*pp, ':');
    if (colon == nullptr) {
      bad_stab(orig);
      return nullptr;
    }
    *pp = colon + 1;
  }
  std::vector<const char *> names;
  std::vector<bfd_signed_vma> values;
  // Each enumerator is "name:value," with its comma required, the last one included, as in
  // "RED:0,GREEN:1,;". Names go to the arena because the stab text is not terminated after each of
  // them.
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    const char *colon = strchr(*pp, ':');
    if (colon == nullptr) {
      bad_stab(orig);
      return nullptr;
    }
    names.push_back(debug_savestring(*pp, (size_t)(colon - *pp)));
    *pp = colon + 1;
    values.push_back((bfd_signed_vma)read_stab_number(pp, nullptr));
    if (**pp != ',') {
      bad_stab(orig);
      return nullptr;
    }
    ++*pp;
  }
  // The closing semicolon is optional, so a string that ends right after the last comma is
  // accepted.
  if (**pp == ';') ++*pp;
  // The two arrays run in parallel and the extra null name marks the end, with the same reliance
  // on zeroed storage as arena_array. An enumeration without members gets empty arrays, not null
  // ones.
  auto **name_array = static_cast<const char **>(
      debug_alloc((names.size() + 1) * sizeof(const char *)));
  auto *value_array = static_cast<bfd_signed_vma *>(
      debug_alloc((values.size() + 1) * sizeof(bfd_signed_vma)));
  for (size_t i = 0; i < names.size(); ++i) {
    name_array[i] = names[i];
    value_array[i] = values[i];
  }
  return debug_make_enum_type(store, name_array, value_array);
}

// A bound of an array: a non-digit first character marks it adjustable.
bool read_array_bound(const char **pp, bfd_signed_vma *bound, bool *adjustable,
                      const char *orig) {
  // A "-" begins a number and is no marker. The end of the string is checked first so that the
  // cursor does not move past the terminator.
  if (!isdigit((unsigned char)**pp) && **pp != '-') {
    if (**pp == '\0') return bad_stab(orig);
    ++*pp;
    *adjustable = true;
  }
  *bound = (bfd_signed_vma)read_stab_number(pp, nullptr);
  // The number after a marker is still read and its semicolon still required, which keeps the
  // cursor in step even though the caller discards the value.
  if (**pp != ';') return bad_stab(orig);
  ++*pp;
  return true;
}

// Reads index type, lower bound, upper bound and element type, in that order, after the "ar" that
// the caller consumed. "0;0;9;1" is an array of type 1 indexed by int from 0 to 9.
debug_type *read_array_type(debug_store *store, stab_reader_state *state,
                            bool stringp, const char **pp) {
  const char *orig = *pp;
  debug_type *index;
  const char *q = *pp;
  // A bare type number of zero stands for int as the index. When "=" follows, it is a definition
  // and goes through read_type instead, and a digit after "0" means a longer number.
  size_t zero_len = q[0] == '0' ? 1 : strncmp(q, "(0,0)", 5) == 0 ? 5 : 0;
  if (zero_len && q[zero_len] != '=' && !isdigit((unsigned char)q[zero_len])) {
    *pp += zero_len;
    index = debug_find_named_type(store, "int");
    if (index == nullptr) index = debug_make_int_type(store, 4, false);
  } else {
    index = read_type(store, state, pp);
    if (index == nullptr) return nullptr;
  }
  if (**pp != ';') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  // Shared by both bounds: either one being adjustable makes the whole array adjustable.
  bool adjustable = false;
  bfd_signed_vma lower, upper;
  if (!read_array_bound(pp, &lower, &adjustable, orig) ||
      !read_array_bound(pp, &upper, &adjustable, orig))
    return nullptr;
  debug_type *element = read_type(store, state, pp);
  if (element == nullptr) return nullptr;
  // An adjustable array has no fixed extent and is given the empty range 0 to -1. This replaces
  // both bounds, even if one of them was a plain number.
  if (adjustable) {
    lower = 0;
    upper = -1;
  }
  return debug_make_array_type(store, element, index, lower, upper, stringp);
}

// ---------------------------------------------------------------------------
// Structures and classes
// ---------------------------------------------------------------------------

// Parts of a structure or class as they are read.
struct class_parts {
  std::vector<debug_baseclass *> baseclasses;  // base classes
  bool have_baseclasses = false;                // a "!" part was present
  std::vector<debug_field *> fields;            // data members
  bool statics = false;                         // a static member was seen
  std::vector<debug_method *> methods;          // member functions
  debug_type *vptrbase = nullptr;               // virtual-table base
  bool ownvptr = false;                         // owns its vtable pointer
};

// Reads "!count," and then for each base a virtual digit, a visibility digit, a bit position, ","
// and a type closed by ";". In "!1,020,5;" the single base is type 5: not virtual, public, at bit
// 0.
bool read_baseclasses(debug_store *store, stab_reader_state *state,
                      const char **pp, class_parts *parts) {
  const char *orig = *pp;
  ++*pp;  // the "!"
  bfd_vma count = read_stab_number(pp, nullptr);
  if (**pp != ',') return bad_stab(orig);
  ++*pp;
  // Set even for a count of zero, so that read_struct_type builds a class with an empty list of
  // bases and not a plain structure.
  parts->have_baseclasses = true;
  // The count comes from the string, but a count larger than the text cannot run on, because each
  // round fails as soon as its comma is missing.
  for (bfd_vma i = 0; i < count; ++i) {
    bool is_virtual = false;
    if (**pp == '1')
      is_virtual = true;
    else if (**pp != '0')
      warn_stab(orig, "unknown virtual character for baseclass");
    // A wrong character is warned about and skipped like a right one, but the terminator is left
    // in place for the comma check to catch.
    if (**pp != '\0') ++*pp;
    debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
    if (**pp == '0')
      visibility = DEBUG_VISIBILITY_PRIVATE;
    else if (**pp == '1')
      visibility = DEBUG_VISIBILITY_PROTECTED;
    else if (**pp != '2')
      warn_stab(orig, "unknown visibility character for baseclass");
    if (**pp != '\0') ++*pp;
    bfd_vma bitpos = read_stab_number(pp, nullptr);
    if (**pp != ',') return bad_stab(orig);
    ++*pp;
    debug_type *type = read_type(store, state, pp);
    if (type == nullptr) return false;
    if (**pp != ';') return false;
    ++*pp;
    parts->baseclasses.push_back(
        debug_make_baseclass(store, type, bitpos, is_virtual, visibility));
  }
  return true;
}

// A "$v..." member: the virtual-table pointer or a virtual base pointer.
bool read_cpp_abbrev(debug_store *store, stab_reader_state *state,
                     const char **pp, class_parts *parts) {
  const char *orig = *pp;
  ++*pp;  // "$" or "."
  if (**pp != 'v') return bad_stab(orig);
  ++*pp;
  char letter = **pp;
  if (letter == '\0') return bad_stab(orig);
  ++*pp;
  // The context type is used just for the name of a virtual base pointer, but it must be read in
  // both cases to move the cursor on to the colon.
  debug_type *context = read_type(store, state, pp);
  if (context == nullptr) return false;
  const char *name;
  // For "$vf1:2,0;" this yields a field "_vptr$" of type 2 at bit 0. The "b" form appends the name
  // of the context type, giving "_vb$Base" for a class Base.
  if (letter == 'f') {
    name = "_vptr$";
  } else if (letter == 'b') {
    const char *type_name = debug_get_type_name(store, context);
    if (type_name == nullptr) {
      warn_stab(orig, "unnamed $vb type");
      type_name = "FOO";
    }
    name = debug_strdup((std::string("_vb$") + type_name).c_str());
  } else {
    // An unknown letter still has the same layout after it, so the member is kept under a marker
    // name and reading goes on.
    warn_stab(orig, "unrecognized C++ abbreviation");
    name = "INVALID_CPLUSPLUS_ABBREV";
  }
  if (**pp != ':') return bad_stab(orig);
  ++*pp;
  debug_type *type = read_type(store, state, pp);
  if (type == nullptr) return false;
  if (**pp != ',') return bad_stab(orig);
  ++*pp;
  bfd_vma bitpos = read_stab_number(pp, nullptr);
  if (**pp != ';') return bad_stab(orig);
  ++*pp;
  // The bit size is not written in this form and is passed as zero. Unlike in read_one_field, a
  // pointer at bit 0 keeps its private visibility and is not marked to be ignored.
  parts->fields.push_back(debug_make_field(store, name, type, bitpos, 0,
                                           DEBUG_VISIBILITY_PRIVATE));
  return true;
}

// The caller has already found the colon that ends the name. "x:1,32,32;" is a field x of type 1
// at bit 32 and 32 bits wide, and "x:/01,32,32;" is the same field made private.
bool read_one_field(debug_store *store, stab_reader_state *state,
                    const char **pp, const char *colon, class_parts *parts) {
  const char *orig = *pp;
  const char *name = debug_savestring(*pp, (size_t)(colon - *pp));
  *pp = colon + 1;
  debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
  if (**pp == '/') {
    ++*pp;
    if (**pp == '0')
      visibility = DEBUG_VISIBILITY_PRIVATE;
    else if (**pp == '1')
      visibility = DEBUG_VISIBILITY_PROTECTED;
    else if (**pp != '2')
      warn_stab(orig, "unknown visibility character for field");
    if (**pp != '\0') ++*pp;
  }
  debug_type *type = read_type(store, state, pp);
  if (type == nullptr) return false;
  // A second colon after the type marks a static member: a physical name up to ";" takes the place
  // of position and size.
  if (**pp == ':') {
    ++*pp;
    const char *semi = strchr(*pp, ';');
    if (semi == nullptr) return bad_stab(orig);
    const char *physname = debug_savestring(*pp, (size_t)(semi - *pp));
    *pp = semi + 1;
    parts->fields.push_back(
        debug_make_static_member(store, name, type, physname, visibility));
    // Static members cannot go into a plain structure, so this flag makes read_struct_type choose
    // a class.
    parts->statics = true;
    return true;
  }
  if (**pp != ',') return bad_stab(orig);
  ++*pp;
  bfd_vma bitpos = read_stab_number(pp, nullptr);
  if (**pp != ',') return bad_stab(orig);
  ++*pp;
  bfd_vma bitsize = read_stab_number(pp, nullptr);
  if (**pp != ';') return bad_stab(orig);
  ++*pp;
  // Zero position together with zero size marks a field to be ignored, and overrides a visibility
  // that was written out.
  if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VISIBILITY_IGNORE;
  parts->fields.push_back(
      debug_make_field(store, name, type, bitpos, bitsize, visibility));
  return true;
}

// Stops at the ";" that ends the members or at the first "name::", and leaves the cursor there.
// read_members and read_vptr rely on this and take over from that point.
bool read_fields(debug_store *store, stab_reader_state *state,
                 const char **pp, class_parts *parts) {
  while (**pp != ';') {
    const char *p = *pp;
    if (*p == '\0') return bad_stab(p);
    // A "$" or "." followed by "_" begins an ordinary field name, so it is not taken for an
    // abbreviation.
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      if (!read_cpp_abbrev(store, state, pp, parts)) return false;
      continue;
    }
    const char *colon = strchr(p, ':');
    if (colon == nullptr) return bad_stab(p);
    if (colon[1] == ':') break;  // member functions start here
    if (!read_one_field(store, state, pp, colon, parts)) return false;
  }
  return true;
}

// What a stub variant needs to build its physical name and type.
struct stub_context {
  const type_number *defining;  // number of the class being defined
  const char *type_name;        // the name passed to the type read, or null
};

// The physical name and the type of a stub variant.
bool build_method_physname(debug_store *store, stab_reader_state *state,
                           const stub_context &ctx, const char *method_name,
                           debug_type *type, const char *args, bool constp,
                           bool volatilep, const char *orig,
                           const char **physname, debug_type **method_type) {
  // The class is reached by number because it is still being read: read_type_body fills its slot
  // after read_struct_type has returned.
  if (!ctx.defining->present) return bad_stab(orig);
  debug_type *class_type = find_stab_type(store, state, ctx.defining->nums);
  if (class_type == nullptr) return false;
  debug_type *return_type = debug_get_return_type(store, type);
  if (return_type == nullptr) return bad_stab(orig);
  // The text may be a complete mangled constructor name instead of an argument list. A "__"
  // followed by a digit, "Q" or "t" is read as the start of the class part of such a name.
  bool full_ctor = (args[0] == '_' && args[1] == '_' &&
                    (isdigit((unsigned char)args[2]) || args[2] == 'Q' ||
                     args[2] == 't')) ||
                   strncmp(args, "__ct", 4) == 0;
  // A constructor may also be recognized by a method name equal to the class name. In that case
  // the physical name still has to be put together below.
  bool ctor = full_ctor ||
              (ctx.type_name && strcmp(method_name, ctx.type_name) == 0);
  bool dtor = (args[0] == '_' && (args[1] == '$' || args[1] == '.') &&
               args[2] == '_') ||
              strncmp(args, "__dt", 4) == 0;
  // A "_Z" name is complete as it stands.
  bool abi_name = strncmp(args, "_Z", 2) == 0;
  if (dtor || full_ctor || abi_name) {
    *physname = args;
  } else {
    std::string name;
    // The three-character prefix is kept and the rest is replaced by the mangling code. An
    // operator without a code fails the whole class.
    if (method_name[0] == 'o' && method_name[1] == 'p' &&
        (method_name[2] == '$' || method_name[2] == '.')) {
      const char *code = mangle_operator_name(method_name + 3);
      if (code == nullptr) {
        fprintf(stderr, "No mangling for \"%s\"\n", method_name);
        return false;
      }
      name.assign(method_name, 3);
      name += code;
    } else if (!ctor) {
      name = method_name;
    }
    // For a const method "get" of class "Foo" with arguments "i", the pieces are "get", "__", "C",
    // "3Foo" and "i", giving "get__C3Fooi". A constructor leaves the method name out, giving
    // "__3Fooi".
    name += "__";
    if (constp) name += 'C';
    if (volatilep) name += 'V';
    if (ctx.type_name && strchr(ctx.type_name, '<') == nullptr)
      name += std::to_string(strlen(ctx.type_name)) + ctx.type_name;
    name += args;
    *physname = debug_strdup(name.c_str());
  }
  debug_type **arg_types;
  bool varargs = false;
  // No argument text means no parameters, which is one null slot and not a null pointer, because a
  // null list is the mark of a stub. The demangler is not called here.
  if (args[0] == '\0') {
    arg_types = static_cast<debug_type **>(debug_alloc(sizeof(debug_type *)));
  } else {
    // The argument types are taken from the complete physical name, so that name must be finished
    // before this call.
    arg_types = demangle_argument_types(store, state, *physname, &varargs);
    if (arg_types == nullptr) return false;
  }
  *method_type = debug_make_method_type(store, return_type, class_type,
                                        arg_types, varargs);
  return *method_type != nullptr;
}

// The variants of one member function, up to ";" or the end.
bool read_method_variants(debug_store *store, stab_reader_state *state,
                          const stub_context &ctx, const char *method_name,
                          const char **pp,
                          std::vector<debug_method_variant *> *variants) {
  // Holds a type that was read while finishing the previous variant but belongs to the next one.
  // See the virtual case below.
  debug_type *look_ahead = nullptr;
  do {
    const char *orig = *pp;
    debug_type *type = look_ahead;
    look_ahead = nullptr;
    if (type == nullptr) {
      type = read_type(store, state, pp);
      if (type == nullptr) return false;
    }
    // A variant is a type, ":", argument text or physical name, ";", a visibility digit, a
    // qualifier letter and a kind character. A virtual one adds its table offset and perhaps a
    // context type.
    if (**pp != ':') return bad_stab(orig);
    ++*pp;
    const char *semi = strchr(*pp, ';');
    if (semi == nullptr) return bad_stab(orig);
    bool varargs;
    // read_method_type builds the short "##" form with null parameters, and that is what marks a
    // stub. A method that simply takes no arguments has an empty list instead.
    bool stub = debug_get_type_kind(store, type) == DEBUG_KIND_METHOD &&
                debug_get_parameter_types(store, type, &varargs) == nullptr;
    const char *args = debug_savestring(*pp, (size_t)(semi - *pp));
    *pp = semi + 1;

    debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
    if (**pp == '0')
      visibility = DEBUG_VISIBILITY_PRIVATE;
    else if (**pp == '1')
      visibility = DEBUG_VISIBILITY_PROTECTED;
    if (**pp != '\0') ++*pp;

    bool constp = false, volatilep = false;
    switch (**pp) {
      case 'A':
        ++*pp;
        break;
      case 'B':
        constp = true;
        ++*pp;
        break;
      case 'C':
        volatilep = true;
        ++*pp;
        break;
      case 'D':
        constp = volatilep = true;
        ++*pp;
        break;
      // These characters belong to the next switch, so the qualifier was left out. They are not
      // consumed here, and the method is neither const nor volatile.
      case '*':
      case '.':
      case '?':
        break;
      default:
        warn_stab(orig, "const/volatile indicator missing");
        break;
    }

    bool is_static = false;
    bfd_vma voffset = 0;
    debug_type *context = nullptr;
    switch (**pp) {
      case '*':
        ++*pp;
        // Keeps the low 31 bits, so 0x80000002 becomes 2.
        voffset = read_stab_number(pp, nullptr) & 0x7fffffff;
        if (**pp != ';') return bad_stab(orig);
        ++*pp;
        // A type here is either the context class of this virtual function or the start of the
        // next variant, and just the character after it tells which: ";" or ":". The type cannot
        // be read twice, as it may define numbers, so it is carried over in look_ahead.
        if (**pp != ';' && **pp != '\0') {
          debug_type *t = read_type(store, state, pp);
          if (t == nullptr) return false;
          if (**pp == ':') {
            look_ahead = t;
          } else {
            context = t;
            if (**pp != ';') return bad_stab(orig);
            ++*pp;
          }
        }
        break;
      case '?':
        ++*pp;
        is_static = true;
        // When the text does not begin with the method name it is taken as arguments or a mangled
        // name, not as a ready physical name. Treating the variant as a stub lets
        // build_method_physname sort that out.
        if (strncmp(args, method_name, strlen(method_name)) != 0) stub = true;
        break;
      case '.':
        ++*pp;
        break;
      default:
        warn_stab(orig, "member function type missing");
        break;
    }

    const char *physname = args;
    // For a stub both the name and the type are replaced, the type by one with class and
    // parameters filled in. Otherwise the text is used as the physical name unchanged.
    if (stub && !build_method_physname(store, state, ctx, method_name, type,
                                       args, constp, volatilep, orig,
                                       &physname, &type))
      return false;
    variants->push_back(
        is_static ? debug_make_static_method_variant(
                        store, physname, type, visibility, constp, volatilep)
                  : debug_make_method_variant(store, physname, type,
                                              visibility, constp, volatilep,
                                              voffset, context));
  } while (**pp != ';' && **pp != '\0');
  if (**pp == ';') ++*pp;
  return true;
}

// Each round reads "name::" and hands the overloads to read_method_variants, which also consumes
// the ";" closing them. A further ";" therefore ends the member functions and is left for
// read_vptr.
bool read_members(debug_store *store, stab_reader_state *state,
                  const stub_context &ctx, const char **pp,
                  class_parts *parts) {
  while (**pp != ';' && **pp != '\0') {
    const char *orig = *pp;
    const char *colon = strchr(*pp, ':');
    // Text that is not a "name::" is no error at this point. The cursor stays put and read_vptr
    // looks at it next.
    if (colon == nullptr || colon[1] != ':') break;
    const char *name;
    // Operators put their name after the colons and close it with a dot, so "op$::plus." gives the
    // name "plus".
    if (strncmp(*pp, "op$", 3) == 0) {
      const char *start = colon + 2;
      const char *dot = strchr(start, '.');
      if (dot == nullptr) return bad_stab(orig);
      name = debug_savestring(start, (size_t)(dot - start));
      *pp = dot + 1;
    } else {
      name = debug_savestring(*pp, (size_t)(colon - *pp));
      *pp = colon + 2;
    }
    std::vector<debug_method_variant *> variants;
    if (!read_method_variants(store, state, ctx, name, pp, &variants))
      return false;
    parts->methods.push_back(
        debug_make_method(store, name, arena_array(variants)));
  }
  return true;
}

bool read_vptr(debug_store *store, stab_reader_state *state,
               const type_number &defining, const char **pp,
               class_parts *parts) {
  const char *orig = *pp;
  // This semicolon ends the member list. The "~" part after it is optional, and a class without
  // one is complete here.
  if (**pp == ';') ++*pp;
  if (**pp != '~') return true;
  ++*pp;
  // One of these flags may come before the "%". It is skipped without being interpreted.
  if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
  if (**pp != '%') return true;
  ++*pp;
  int vtypenums[2];
  if (!read_type_number(pp, vtypenums)) return false;
  // The comparison is by number because the class has no finished type yet. A match means the
  // class holds its own table pointer, while another number names the base that supplies it.
  if (defining.present && same_typenums(vtypenums, defining.nums)) {
    parts->ownvptr = true;
    return true;
  }
  debug_type *vtype = find_stab_type(store, state, vtypenums);
  if (vtype == nullptr) return false;
  const char *semi = strchr(*pp, ';');
  if (semi == nullptr) return bad_stab(orig);
  *pp = semi + 1;
  parts->vptrbase = vtype;
  return true;
}

// The parts come in a fixed order and each reader leaves the cursor where the next begins, so the
// calls cannot be reordered. "8a:1,0,32;b:1,32,32;;" is a structure of size 8 with two fields.
debug_type *read_struct_type(debug_store *store, stab_reader_state *state,
                             const char *type_name,
                             const type_number &defining, bool structp,
                             const char **pp) {
  bfd_vma size = read_stab_number(pp, nullptr);
  class_parts parts;
  stub_context ctx{&defining, type_name};
  if (**pp == '!' && !read_baseclasses(store, state, pp, &parts))
    return nullptr;
  if (!read_fields(store, state, pp, &parts) ||
      !read_members(store, state, ctx, pp, &parts) ||
      !read_vptr(store, state, defining, pp, &parts))
    return nullptr;
  debug_field **fields = arena_array(parts.fields);
  // One C++ feature is enough to make a class; with none the result is a plain C structure. Base
  // classes are tested by the flag and not by the list, which may be present but empty.
  if (!parts.statics && !parts.have_baseclasses && parts.methods.empty() &&
      parts.vptrbase == nullptr && !parts.ownvptr)
    return debug_make_struct_type(store, structp, size, fields);
  return debug_make_class_type(
      store, structp, size, fields,
      parts.have_baseclasses ? arena_array(parts.baseclasses) : nullptr,
      parts.methods.empty() ? nullptr : arena_array(parts.methods),
      parts.vptrbase, parts.ownvptr);
}

// ---------------------------------------------------------------------------
// Method types ("#")
// ---------------------------------------------------------------------------

debug_type *read_method_type(debug_store *store, stab_reader_state *state,
                             const char **pp) {
  // The first "#" was consumed by the caller. A second one starts the short form "##ret;", which
  // gives just the return type and leaves class and parameters null, the mark of a stub.
  const char *orig = *pp;
  if (**pp == '#') {
    ++*pp;
    debug_type *ret = read_type(store, state, pp);
    if (ret == nullptr) return nullptr;
    if (**pp != ';') {
      bad_stab(orig);
      return nullptr;
    }
    ++*pp;
    return debug_make_method_type(store, ret, nullptr, nullptr, false);
  }
  debug_type *domain = read_type(store, state, pp);
  if (domain == nullptr) return nullptr;
  if (**pp != ',') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  debug_type *ret = read_type(store, state, pp);
  if (ret == nullptr) return nullptr;
  std::vector<debug_type *> args;
  while (**pp == ',') {
    ++*pp;
    debug_type *arg = read_type(store, state, pp);
    if (arg == nullptr) return nullptr;
    args.push_back(arg);
  }
  if (**pp != ';') {
    bad_stab(orig);
    return nullptr;
  }
  ++*pp;
  // An argument list is variable unless it ends in void. In "#5,1,1,2;" with type 2 being void,
  // the class is 5, the return type 1, and the single argument 1 remains after void is removed.
  bool varargs = true;
  if (!args.empty() &&
      debug_get_type_kind(store, args.back()) == DEBUG_KIND_VOID) {
    args.pop_back();
    varargs = false;
  }
  return debug_make_method_type(store, ret, domain, arena_array(args),
                                varargs);
}

// ---------------------------------------------------------------------------
// One type
// ---------------------------------------------------------------------------

debug_type *make_alias(debug_store *store, stab_reader_state *state,
                       const int typenums[2], debug_type *target) {
  // The indirect type is built on the address of the cell, so the record lives in the arena and
  // not on the stack. Linking it into state->aliases keeps the number and its cell available to
  // the rest of the reader.
  auto *alias = static_cast<stab_alias *>(debug_alloc(sizeof(stab_alias)));
  alias->typenums[0] = typenums[0];
  alias->typenums[1] = typenums[1];
  alias->cell = target;
  alias->next = state->aliases;
  state->aliases = alias;
  return debug_make_indirect_type(store, &alias->cell, nullptr);
}

// Reads attributes, then one descriptor character that selects the reader, and last stores the
// result under the number being defined. The type name and the number are passed on where the
// meaning depends on them, as for ranges and classes.
debug_type *read_type_body(debug_store *store, stab_reader_state *state,
                           const char *type_name, const type_number &defining,
                           const char **pp) {
  const char *orig = *pp;
  long long size = -1;
  bool stringp = false;
  // A "@" followed by a type number is an offset type and is left for the switch. Other "@" parts
  // are attributes closed by ";", and those with an unknown letter are skipped.
  while (**pp == '@' && !starts_type_number((*pp)[1])) {
    const char *attr = *pp + 1;
    const char *semi = strchr(attr, ';');
    if (semi == nullptr) {
      bad_stab(orig);
      return nullptr;
    }
    if (*attr == 's') {
      // The size is given in bits; the store keeps bytes.
      const char *num = attr + 1;
      // "@s16;" gives 2 bytes. Sizes below eight bits divide to zero and count as not given.
      size = read_signed_decimal(&num) / 8;
      if (size <= 0) size = -1;
    } else if (*attr == 'S') {
      stringp = true;
    }
    *pp = semi + 1;
  }

  const char *descriptor_text = *pp;
  char descriptor = **pp;
  // The terminator is not stepped over; it falls to the default case and is reported there.
  if (descriptor != '\0') ++*pp;
  debug_type *type = nullptr;
  debug_type *target;
  switch (descriptor) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case '(':
    case '-': {
      *pp = descriptor_text;
      // The number is read once to compare it with the one being defined, then the cursor goes
      // back so that read_type can handle a definition that may follow it.
      const char *number_start = *pp;
      int nums[2];
      if (!read_type_number(pp, nums)) return nullptr;
      // A number defined as itself, as in "(0,19)=(0,19)", is how void is written.
      if (defining.present && same_typenums(nums, defining.nums)) {
        type = debug_make_void_type(store);
      } else {
        *pp = number_start;
        type = read_type(store, state, pp);
      }
      // After type attributes gcc closes a builtin number with ";"
      // ("@s8;-16;" is bool), and the size attribute sizes the builtin.
      if (type != nullptr && descriptor == '-' && descriptor_text != orig &&
          **pp == ';') {
        ++*pp;
        // Just a bool of the wrong size is rebuilt. Other builtins keep their type, and their size
        // is recorded at the end of this function.
        if (size > 0 && debug_get_type_kind(store, type) == DEBUG_KIND_BOOL &&
            debug_get_type_size(store, type) != (bfd_vma)size)
          type = debug_make_bool_type(store, (unsigned int)size);
      }
      // A number defined as another keeps an identity of its own, so that
      // a later "NAME:tN" names it and not the other number's uses.
      if (type != nullptr && defining.present &&
          !same_typenums(nums, defining.nums))
        type = make_alias(store, state, defining.nums, type);
      break;
    }
    case 'x':
      type = read_cross_reference(store, state, pp);
      break;
    case '*':
    case '&':
    case 'f':
    case 'k':
    case 'B':
    case 'S':
      // These are prefixes on a further type, so they stack by recursion: "*k2" is a pointer to a
      // const type 2. The parameters of an "f" type are unknown and passed as null.
      target = read_type(store, state, pp);
      if (target == nullptr) return nullptr;
      if (descriptor == '*')
        type = debug_make_pointer_type(store, target);
      else if (descriptor == '&')
        type = debug_make_reference_type(store, target);
      else if (descriptor == 'f')
        type = debug_make_function_type(store, target, nullptr, false);
      else if (descriptor == 'k')
        type = debug_make_const_type(store, target);
      else if (descriptor == 'B')
        type = debug_make_volatile_type(store, target);
      else
        type = debug_make_set_type(store, target, stringp);
      break;
    case '@': {
      // Reached when a type number follows the "@", since the attribute loop above took the other
      // cases. The form is "@domain,target".
      debug_type *domain = read_type(store, state, pp);
      if (domain == nullptr) return nullptr;
      if (**pp != ',') {
        bad_stab(orig);
        return nullptr;
      }
      ++*pp;
      target = read_type(store, state, pp);
      if (target == nullptr) return nullptr;
      type = debug_make_offset_type(store, domain, target);
      break;
    }
    case '#':
      type = read_method_type(store, state, pp);
      break;
    case 'r':
      type = read_range_type(store, state, type_name, defining, pp);
      break;
    case 'b':
      type = read_sun_builtin(store, pp);
      break;
    case 'R':
      type = read_sun_float(store, pp);
      break;
    case 'e':
      type = read_enum_type(store, pp);
      break;
    case 's':
    case 'u':
      type = read_struct_type(store, state, type_name, defining,
                              descriptor == 's', pp);
      break;
    case 'a':
      if (**pp != 'r') {
        bad_stab(orig);
        return nullptr;
      }
      ++*pp;
      type = read_array_type(store, state, stringp, pp);
      break;
    default:
      bad_stab(orig);
      return nullptr;
  }
  if (type == nullptr) return nullptr;
  // The slot is filled after the whole body has been read, so nested definitions are stored first.
  // The type previously there goes to state->redefined, which after the outermost definition
  // describes that one.
  if (defining.present) {
    debug_type **slot = find_type_slot(state, defining.nums);
    if (slot == nullptr) return nullptr;
    state->redefined = *slot;
    *slot = type;
  }
  // The size attribute applies to whatever type was built and is recorded last, once the final
  // type is known.
  if (size > 0 &&
      !debug_record_type_size(store, type, (unsigned int)size))
    return nullptr;
  return type;
}

}  // namespace

debug_type *read_stab_type(debug_store *store, stab_reader_state *state,
                           const char *type_name, const char **pp,
                           debug_type ***slotp) {
  // A number alone is a use, a number with "=" is a definition, and anything else is an unnumbered
  // type whose body starts at once.
  type_number defining{false, {0, 0}};
  if (starts_type_number(**pp)) {
    if (!read_type_number(pp, defining.nums)) return nullptr;
    // A plain use is a lookup that reads no body, so it does not count towards the nesting depth.
    if (**pp != '=') return find_stab_type(store, state, defining.nums);
    // The caller gets the slot before the body is read. Builtin numbers are negative and have no
    // slot, so for them *slotp is left as it was.
    if (slotp && defining.nums[0] >= 0 && defining.nums[1] >= 0) {
      *slotp = find_type_slot(state, defining.nums);
      if (*slotp == nullptr) return nullptr;
    }
    ++*pp;
    defining.present = true;
  }
  // Types nest by recursion through this function, so this one check bounds them all. The counter
  // is raised and lowered around a single call, which keeps it balanced when the body fails and
  // returns null.
  if (state->type_depth >= STAB_MAX_TYPE_DEPTH) {
    bad_stab(*pp);
    return nullptr;
  }
  ++state->type_depth;
  debug_type *type = read_type_body(store, state, type_name, defining, pp);
  --state->type_depth;
  return type;
}

// Argument types of C++ member functions from their physical names.
//
// In class stabs a member function may be given as a stub: its type carries
// no argument list and the argument types live only in the old-style
// mangled physical name (name__3FooiPCc).  This module decodes just enough
// of that mangling to produce the argument types as generic types; it
// builds no demangled text.  Class names are resolved through the store and
// through the stabs reader's forward references to tags.
//
// Mangled names come from outside data, so decoding is bounded: nesting is
// limited, and so is the total number of types decoded for one name, which
// keeps back references ("T", "N") from repeating work without end.

#include "debuginfo/demangle.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debuginfo/stabs.h"
#include "debuginfo/zdemangle.h"

namespace {

// Deepest nesting of types within one mangled name.
constexpr int DEMANGLE_MAX_DEPTH = 200;
// Most types decoded (including repeats) for one mangled name.
constexpr long DEMANGLE_MAX_WORK = 20000;

// A stretch of the mangled name that a back reference may name.
struct demangle_span {
  const char *start;  // first character
  size_t length;      // number of characters
};

// State of one decoding.
struct demangle_state {
  debug_store *store;                         // the store being built
  stab_reader_state *reader;                  // the stabs reader's state
  std::vector<debug_type *> args;             // argument types decoded
  bool have_args;                             // an argument list was decoded
  bool varargs;                               // the list ended with "e"
  std::vector<demangle_span> remembered_types;  // back-reference targets
  int depth;                                  // current type nesting
  long work;                                  // types decoded so far
};

// Returns false so that a failing decoder can report and give up in one statement. read_count and
// read_short_count fail silently and leave the report to their callers; a caller that gets false
// from another decoder only passes it on, so one failure prints one message.
bool bad_mangled(const char *text) {
  fprintf(stderr, "bad mangled name `%s'\n", text);
  return false;
}

// All decimal digits at the cursor (0 when there are none); false when the
// value does not fit.
bool read_count(const char **pp, long *count) {
  long value = 0;
  // The cast matters: the name may hold bytes above 127, and isdigit on a negative char is
  // undefined.
  while (isdigit((unsigned char)**pp)) {
    // Tested before multiplying, so nothing overflows even where long has 32 bits. The limit is
    // 214748363, which makes 2147483639 the largest value accepted. On failure *count is not
    // written, though the cursor has already moved over some digits.
    if (value > (0x7fffffffL - 9) / 10) return false;
    value = value * 10 + (**pp - '0');
    ++*pp;
  }
  *count = value;
  return true;
}

// One digit, or several digits closed by "_".
bool read_short_count(const char **pp, long *count) {
  const char *p = *pp;
  if (!isdigit((unsigned char)*p)) return false;
  // Digits in a row are ambiguous, and the closing "_" settles it: "12_" gives 12 and consumes the
  // "_", while "12i" gives 1 and leaves "2i" for whatever is read next.
  if (isdigit((unsigned char)p[1])) {
    const char *q = p;
    long value = 0;
    while (isdigit((unsigned char)*q)) {
      if (value > (0x7fffffffL - 9) / 10) return false;
      value = value * 10 + (*q - '0');
      ++q;
    }
    if (*q == '_') {
      *count = value;
      *pp = q + 1;
      return true;
    }
  }
  *count = *p - '0';
  *pp = p + 1;
  return true;
}

// The decoders below call one another, so they are declared ahead. They share one convention: on
// success the cursor stands just past what was decoded; on false a message has been printed and
// the cursor position means nothing.
bool demangle_type(demangle_state *st, const char **pp, debug_type **type);
bool demangle_arguments(demangle_state *st, const char **pp,
                        std::vector<debug_type *> *out, bool *varargs);
bool demangle_template(demangle_state *st, const char **pp);
bool demangle_qualified(demangle_state *st, const char **pp, bool want,
                        debug_type **type);

debug_type **finish_array(const std::vector<debug_type *> &types) {
  auto **array = static_cast<debug_type **>(
      debug_alloc((types.size() + 1) * sizeof(debug_type *)));
  for (size_t i = 0; i < types.size(); ++i) array[i] = types[i];
  return array;
}

// The numbers in "T" and "N" are positions in this vector, counted from 0 in the order of these
// calls. Adding, dropping or moving a call changes what later references in the same name mean.
void remember(demangle_state *st, const char *start, const char *end) {
  st->remembered_types.push_back({start, (size_t)(end - start)});
}

// Decodes a remembered span again as one type.
bool demangle_remembered(demangle_state *st, long index, debug_type **type) {
  const demangle_span &span = st->remembered_types[(size_t)index];
  std::string text(span.start, span.length);
  const char *p = text.c_str();
  if (!demangle_type(st, &p, type)) return false;
  return true;
}

// A count and that many characters.
bool demangle_class_name(const char **pp, const char **name, size_t *length) {
  // Kept so that the message shows the count as well as the name.
  const char *start = *pp;
  long count;
  // The comparison with strlen keeps the name and the advanced cursor inside the string when the
  // count is too large. For "3Fooi" the result is "Foo" with length 3 and the cursor on "i"; the
  // name is not terminated there, so it must be used with its length.
  if (!isdigit((unsigned char)**pp) || !read_count(pp, &count) ||
      (size_t)count > strlen(*pp))
    return bad_mangled(start);
  *name = *pp;
  *length = (size_t)count;
  *pp += count;
  return true;
}

// The name runs straight on into the rest of the mangled string, so it is copied to get the
// terminated text that debug_find_named_type takes.
debug_type *lookup_named(demangle_state *st, const char *name, size_t length) {
  std::string text(name, length);
  return debug_find_named_type(st->store, text.c_str());
}

// Collects the qualifiers, finds or makes the base type, then wraps it. The integer cases only set
// name and int_size and share the lookup after the switch; the other cases set result and move the
// cursor themselves.
bool demangle_fundamental_type(demangle_state *st, const char **pp,
                               debug_type **type) {
  const char *start = *pp;
  bool constp = false, volatilep = false, unsignedp = false, signedp = false;
  // Qualifiers may come in any order and may repeat, since each only sets a flag. "VUl" gives
  // volatile long unsigned int.
  for (;; ++*pp) {
    if (**pp == 'C')
      constp = true;
    else if (**pp == 'U')
      unsignedp = true;
    else if (**pp == 'S')
      signedp = true;
    else if (**pp == 'V')
      volatilep = true;
    else
      break;
  }
  debug_store *store = st->store;
  const char *name = nullptr;
  unsigned int int_size = 0;
  debug_type *result = nullptr;
  switch (**pp) {
    case 'v':
      result = debug_find_named_type(store, "void");
      if (!result) result = debug_make_void_type(store);
      ++*pp;
      break;
    case 'x':
      name = unsignedp ? "long long unsigned int" : "long long int";
      // The sizes in these cases matter only when the store has no type of that name; a type
      // already in the store is used as it is.
      int_size = 8;
      break;
    case 'l':
      name = unsignedp ? "long unsigned int" : "long int";
      int_size = 4;
      break;
    case 'i':
      name = unsignedp ? "unsigned int" : "int";
      int_size = 4;
      break;
    case 's':
      name = unsignedp ? "short unsigned int" : "short int";
      int_size = 2;
      break;
    case 'c':
      // "S" makes a difference only here, because plain char and signed char are distinct types;
      // the other integer codes ignore it. "U" wins if both are given.
      name = unsignedp ? "unsigned char" : signedp ? "signed char" : "char";
      int_size = 1;
      break;
    case 'b':
      result = debug_find_named_type(store, "bool");
      if (!result) result = debug_make_bool_type(store, 4);
      ++*pp;
      break;
    case 'w':
      result = debug_find_named_type(store, "__wchar_t");
      if (!result) result = debug_make_int_type(store, 2, true);
      ++*pp;
      break;
    case 'r':
    case 'd':
    case 'f': {
      const char *fname =
          **pp == 'r' ? "long double" : **pp == 'd' ? "double" : "float";
      result = debug_find_named_type(store, fname);
      if (!result) result = debug_make_float_type(store, **pp == 'f' ? 4 : 8);
      ++*pp;
      break;
    }
    case 'G':
      if (!isdigit((unsigned char)(*pp)[1])) return bad_mangled(start);
      ++*pp;
      [[fallthrough]];
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const char *cname;
      size_t length;
      if (!demangle_class_name(pp, &cname, &length)) return false;
      // A named type is preferred; otherwise the tag is looked up or forward declared. The
      // mangling does not say whether the name is a class, a union or an enum, so no definite kind
      // is passed.
      result = lookup_named(st, cname, length);
      if (!result)
        result = find_or_forward_tag(store, st->reader, cname, length,
                                     DEBUG_KIND_ILLEGAL);
      break;
    }
    default:
      return bad_mangled(start);
  }
  if (name) {
    result = debug_find_named_type(store, name);
    if (!result) result = debug_make_int_type(store, int_size, unsignedp);
    ++*pp;
  }
  if (!result) return bad_mangled(start);
  // Applied last so that they enclose the finished base type, with volatile outside const when
  // both are set.
  if (constp) result = debug_make_const_type(store, result);
  if (volatilep) result = debug_make_volatile_type(store, result);
  *type = result;
  return true;
}

// "_" and the type after it (a return or member type).
bool demangle_after_underscore(demangle_state *st, const char **pp,
                               const char *start, debug_type **type) {
  if (**pp != '_') return bad_mangled(start);
  ++*pp;
  return demangle_type(st, pp, type);
}

// Decodes one type by recursion on its prefix codes and builds it from the inside out. For "PCc",
// "P" recurses, "C" recurses, and "c" falls to demangle_fundamental_type; the result is a pointer
// to const char.
bool demangle_type(demangle_state *st, const char **pp, debug_type **type) {
  const char *start = *pp;
  // This return comes before depth is raised, so depth stays balanced. Work is never lowered: once
  // the limit is passed, every later call for this name fails too.
  if (st->depth >= DEMANGLE_MAX_DEPTH || ++st->work > DEMANGLE_MAX_WORK)
    return bad_mangled(start);
  ++st->depth;
  bool ok = true;
  debug_store *store = st->store;
  debug_type *inner = nullptr;
  *type = nullptr;
  switch (**pp) {
    case 'P':
    case 'p':
      ++*pp;
      ok = demangle_type(st, pp, &inner);
      if (ok) *type = debug_make_pointer_type(store, inner);
      break;
    case 'R':
      ++*pp;
      ok = demangle_type(st, pp, &inner);
      if (ok) *type = debug_make_reference_type(store, inner);
      break;
    case 'C':
      ++*pp;
      ok = demangle_type(st, pp, &inner);
      if (ok) *type = debug_make_const_type(store, inner);
      break;
    case 'G':
      // Before a digit, "G" belongs to a class name and demangle_fundamental_type takes both.
      // Before anything else it is skipped and the type after it is the result.
      if (isdigit((unsigned char)(*pp)[1])) {
        ok = demangle_fundamental_type(st, pp, type);
      } else {
        ++*pp;
        ok = demangle_type(st, pp, type);
      }
      break;
    case 'A': {
      ++*pp;
      long upper;
      // The number is used directly as the upper bound, with 0 as the lower: "A9_i" is an int
      // array indexed from 0 to 9.
      if (!isdigit((unsigned char)**pp) || !read_count(pp, &upper) ||
          **pp != '_') {
        ok = bad_mangled(start);
        break;
      }
      ++*pp;
      ok = demangle_type(st, pp, &inner);
      if (!ok) break;
      debug_type *index = debug_find_named_type(store, "int");
      if (!index) index = debug_make_int_type(store, 4, false);
      *type = debug_make_array_type(store, inner, index, 0, upper, false);
      break;
    }
    case 'T': {
      ++*pp;
      long index;
      // An argument is remembered only once it has been decoded completely, so a reference cannot
      // name the argument it is part of.
      if (!read_short_count(pp, &index) || index < 0 ||
          (size_t)index >= st->remembered_types.size()) {
        ok = bad_mangled(start);
        break;
      }
      ok = demangle_remembered(st, index, type);
      break;
    }
    case 'F': {
      ++*pp;
      std::vector<debug_type *> args;
      bool varargs = false;
      // The argument list stops on "_" without consuming it, and the return type follows: "Fi_v"
      // is a function taking int and returning void.
      ok = demangle_arguments(st, pp, &args, &varargs) &&
           demangle_after_underscore(st, pp, start, &inner);
      if (ok)
        *type = debug_make_function_type(store, inner, finish_array(args),
                                         varargs);
      break;
    }
    case 'M':
    case 'O': {
      // Read before the cursor moves on. "M3FooFi_v" is a method of Foo taking int and returning
      // void; "O3Foo_i" is an offset to an int member of Foo.
      bool method = **pp == 'M';
      ++*pp;
      const char *cname;
      size_t length;
      if (!isdigit((unsigned char)**pp)) {
        ok = bad_mangled(start);
        break;
      }
      ok = demangle_class_name(pp, &cname, &length);
      if (!ok) break;
      debug_type *domain =
          find_or_forward_tag(store, st->reader, cname, length,
                              DEBUG_KIND_CLASS);
      std::vector<debug_type *> args;
      bool varargs = false;
      if (method) {
        // The qualifier of the member function itself is accepted but does not become part of the
        // method type.
        if (**pp == 'C' || **pp == 'V') ++*pp;
        if (**pp != 'F') {
          ok = bad_mangled(start);
          break;
        }
        ++*pp;
        ok = demangle_arguments(st, pp, &args, &varargs);
        if (!ok) break;
      }
      ok = demangle_after_underscore(st, pp, start, &inner);
      if (!ok) break;
      if (!domain) {
        ok = bad_mangled(start);
        break;
      }
      if (method)
        *type = debug_make_method_type(store, inner, domain,
                                       finish_array(args), varargs);
      else
        *type = debug_make_offset_type(store, domain, inner);
      break;
    }
    case 'Q':
      ok = demangle_qualified(st, pp, true, type);
      break;
    default:
      ok = demangle_fundamental_type(st, pp, type);
      break;
  }
  // The cases above leave by break even when they fail, so that this line undoes the increment. A
  // return inside the switch would use up depth for good.
  --st->depth;
  // Catches a lookup or a type constructor that gave null without reporting an error, so success
  // means a usable type.
  if (ok && !*type) ok = bad_mangled(start);
  return ok;
}

// Types up to "_", "e" or the end; out (when given) receives them.
bool demangle_arguments(demangle_state *st, const char **pp,
                        std::vector<debug_type *> *out, bool *varargs) {
  // Serves both the function's own list and the lists nested in "F" and "M" types. It stops in
  // front of "_", which the caller must handle, but consumes a closing "e". *varargs is only ever
  // set to true, so callers start it as false.
  const char *list = *pp;
  while (**pp != '\0' && **pp != '_' && **pp != 'e') {
    if (**pp == 'T' || **pp == 'N') {
      // "T" is followed by an index, "N" by a repeat count and an index. In "name__3FooiN21" entry
      // 0 is "3Foo" and entry 1 is "i", so "N21" adds int twice and the list holds three ints.
      long count = 1, index;
      bool repeat = **pp == 'N';
      ++*pp;
      if ((repeat && !read_short_count(pp, &count)) ||
          !read_short_count(pp, &index) || index < 0 ||
          (size_t)index >= st->remembered_types.size())
        return bad_mangled(list);
      for (long i = 0; i < count; ++i) {
        // Each round decodes at least one type and so adds to work; a huge repeat count therefore
        // ends here instead of running to its end.
        if (st->work >= DEMANGLE_MAX_WORK) return bad_mangled(list);
        debug_type *type;
        if (!demangle_remembered(st, index, &type)) return false;
        // Fetched only after decoding, which may itself grow the vector and move its elements. The
        // repeated argument gets an entry of its own, just as if it had been written out.
        demangle_span span = st->remembered_types[(size_t)index];
        st->remembered_types.push_back(span);
        if (out) out->push_back(type);
      }
    } else {
      const char *start = *pp;
      debug_type *type;
      if (!demangle_type(st, pp, &type)) return false;
      remember(st, start, *pp);
      if (out) out->push_back(type);
    }
  }
  if (**pp == 'e') {
    if (varargs) *varargs = true;
    ++*pp;
  }
  return true;
}

// The argument list of the function itself.
bool demangle_function_arguments(demangle_state *st, const char **pp) {
  std::vector<debug_type *> args;
  bool varargs = false;
  // Decoded into locals, so a failed list leaves the state as it was. If a signature yields more
  // than one list, the last one replaces the earlier ones.
  if (!demangle_arguments(st, pp, &args, &varargs)) return false;
  st->args = args;
  st->varargs = varargs;
  st->have_args = true;
  return true;
}

// The value of a template value parameter, by the class of its type.
bool demangle_template_value(const char **pp, char code, const char *start) {
  // Works on a copy of the cursor, so the caller's cursor moves only when the whole value is well
  // formed. The value is checked and skipped, not returned.
  const char *p = *pp;
  switch (code) {
    case 'i': case 's': case 'l': case 'x':
      // A leading "m" is the minus sign, so "m5" stands for -5.
      if (*p == 'm') ++p;
      if (!isdigit((unsigned char)*p)) return bad_mangled(start);
      while (isdigit((unsigned char)*p)) ++p;
      break;
    case 'c': case 'w': {
      if (*p == 'm') ++p;
      long count;
      if (!isdigit((unsigned char)*p) || !read_count(&p, &count) ||
          count == 0)
        return bad_mangled(start);
      break;
    }
    case 'b':
      if (*p != '0' && *p != '1') return bad_mangled(start);
      ++p;
      break;
    case 'f': case 'd': case 'r':
      if (*p == 'm') ++p;
      if (!isdigit((unsigned char)*p)) return bad_mangled(start);
      while (isdigit((unsigned char)*p)) ++p;
      if (*p == '.') {
        ++p;
        while (isdigit((unsigned char)*p)) ++p;
      }
      if (*p == 'e') {
        ++p;
        while (isdigit((unsigned char)*p)) ++p;
      }
      break;
    // The argument is the address of a symbol, written as a length and that many characters, such
    // as "3foo". A length of two or more digits needs the closing "_".
    case 'P': case 'p': case 'R': {
      long count;
      if (!read_short_count(&p, &count) || (size_t)count > strlen(p))
        return bad_mangled(start);
      p += count;
      break;
    }
    default:
      return bad_mangled(start);
  }
  *pp = p;
  return true;
}

// Steps over a template name and its parameters: "t3Foo1Zi" is Foo with one parameter, the type
// int. The parameter types are decoded to find where they end and to feed the back references; no
// type is built for the template itself.
bool demangle_template(demangle_state *st, const char **pp) {
  const char *start = *pp;
  ++*pp;  // the "t"
  long count;
  if (!isdigit((unsigned char)**pp) || !read_count(pp, &count) ||
      count == 0 || (size_t)count > strlen(*pp))
    return bad_mangled(start);
  *pp += count;
  long params;
  if (!read_short_count(pp, &params)) return bad_mangled(start);
  for (long i = 0; i < params; ++i) {
    debug_type *type;
    if (**pp == 'Z') {
      ++*pp;
      const char *tstart = *pp;
      if (!demangle_type(st, pp, &type)) return false;
      remember(st, tstart, *pp);
      continue;
    }
    const char *tstart = *pp;
    // Looks past the qualifiers, without moving the cursor, for the letter that decides how the
    // value is written. The *code test has to come first, because strchr also finds the
    // terminating null.
    const char *code = *pp;
    while (*code && strchr("CFMOSUV", *code)) ++code;
    if (*code == 'T' || *code == 'v' || *code == '\0')
      return bad_mangled(tstart);
    if (!demangle_type(st, pp, &type)) return false;
    remember(st, tstart, *pp);
    if (!demangle_template_value(pp, *code, tstart)) return false;
  }
  return true;
}

// The type of a qualifier component when one is wanted.
debug_type *qualified_component(demangle_state *st, debug_type *previous,
                                const char *name, size_t length, bool last) {
  std::string text(name, length);
  // A nested type is sought first among the types of the enclosing class's fields, so that the
  // inner name is taken in its own context. Only if that fails is it looked up by name alone.
  if (previous) {
    debug_field **fields = debug_get_fields(st->store, previous);
    for (; fields && *fields; ++fields) {
      debug_type *ft = debug_get_field_type(st->store, *fields);
      const char *fname = debug_get_type_name(st->store, ft);
      if (fname && text == fname) return ft;
    }
  }
  // A component with more to follow must be a class, so it goes straight to the tag lookup with
  // that kind. The last one could be any type, so named types are tried first and the kind is left
  // open.
  if (last) {
    debug_type *named = debug_find_named_type(st->store, text.c_str());
    if (named) return named;
  }
  return find_or_forward_tag(st->store, st->reader, name, length,
                             last ? DEBUG_KIND_ILLEGAL : DEBUG_KIND_CLASS);
}

bool demangle_qualified(demangle_state *st, const char **pp, bool want,
                        debug_type **type) {
  const char *start = *pp;
  const char *p = *pp + 1;
  long count;
  // The number of components is a single digit from 1 to 9, as in "Q23Foo3Bar" for Foo::Bar, or a
  // longer number between underscores, as in "Q_12_".
  if (*p == '_') {
    ++p;
    if (*p == '0' || !isdigit((unsigned char)*p) || !read_count(&p, &count) ||
        *p != '_')
      return bad_mangled(start);
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    count = *p++ - '0';
    if (*p == '_') ++p;
  } else {
    return bad_mangled(start);
  }
  debug_type *current = nullptr;
  for (long i = 0; i < count; ++i) {
    if (*p == '_') ++p;
    if (*p == 't') {
      if (!demangle_template(st, &p)) return false;
      // No type exists for a template component, so the next name is looked up without an
      // enclosing class. If the template comes last and a type is wanted, the check after the loop
      // rejects the name.
      current = nullptr;
      continue;
    }
    const char *name;
    size_t length;
    if (!isdigit((unsigned char)*p)) return bad_mangled(start);
    if (!demangle_class_name(&p, &name, &length)) return false;
    // When only the extent matters, nothing is looked up, so no forward tag is created for the
    // components.
    if (want)
      current = qualified_component(st, current, name, length, i == count - 1);
  }
  *pp = p;
  if (want) {
    if (!current) return bad_mangled(start);
    *type = current;
  }
  return true;
}

// Separates the function name from the signature.
bool demangle_prefix(demangle_state *st, const char **pp) {
  const char *name = *pp;
  // In a run of underscores the last two are the separator and the others belong to the name:
  // "foo___3Bar" splits into "foo_" and "3Bar".
  const char *scan = strstr(name, "__");
  if (!scan) return bad_mangled(name);
  while (scan[2] == '_') ++scan;
  if (scan == name) {
    // A name that begins with the separator and goes on with a class has no function name, as for
    // the constructor "__3Fooi". The signature starts right after the underscores.
    if (isdigit((unsigned char)scan[2]) || scan[2] == 'Q' || scan[2] == 't') {
      *pp = scan + 2;
      return true;
    }
    // Otherwise the leading underscores are part of the name, as in the operator "__pl__3Foo", and
    // the separator is the next "__" after them.
    const char *p = name;
    while (*p == '_') ++p;
    scan = strstr(p, "__");
    if (!scan) return bad_mangled(name);
    while (scan[2] == '_') ++scan;
    if (scan[2] == '\0') return bad_mangled(name);
  } else if (scan[2] == '\0') {
    return bad_mangled(name);
  }
  size_t length = (size_t)(scan - name);
  debug_type *ignored;
  // Conversion operators carry their target type in the name: "__opi__3Foo" converts Foo to int.
  // The type is decoded only to reject a malformed one; the result is dropped.
  if (length > 4 && strncmp(name, "type", 4) == 0 &&
      (name[4] == '$' || name[4] == '.')) {
    const char *p = name + 5;
    if (!demangle_type(st, &p, &ignored)) return false;
  } else if (length > 4 && strncmp(name, "__op", 4) == 0) {
    const char *p = name + 4;
    if (!demangle_type(st, &p, &ignored)) return false;
  }
  *pp = scan + 2;
  return true;
}

// Walks the signature: the owning class, if there is one, is remembered as a back-reference
// target, and the argument list follows it. For "3FooiPCc", entry 0 is "3Foo" and the arguments
// are int and pointer to const char.
bool demangle_signature(demangle_state *st, const char **pp) {
  const char *signature = *pp;
  const char *marker = nullptr;
  while (**pp != '\0') {
    bool expect_args = false;
    switch (**pp) {
      case 'Q': {
        // Starts the span at the qualifiers seen before the class, so that for "C3Foo" the
        // remembered entry includes the "C".
        const char *start = marker ? marker : *pp;
        if (!demangle_qualified(st, pp, false, nullptr)) return false;
        remember(st, start, *pp);
        marker = nullptr;
        expect_args = true;
        break;
      }
      case 'C':
      case 'S':
        // Only the first qualifier sets the marker; those after it fall within the same span.
        if (!marker) marker = *pp;
        ++*pp;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        const char *start = marker ? marker : *pp;
        const char *name;
        size_t length;
        if (!demangle_class_name(pp, &name, &length)) return false;
        remember(st, start, *pp);
        marker = nullptr;
        expect_args = true;
        break;
      }
      case 't': {
        const char *start = marker ? marker : *pp;
        if (!demangle_template(st, pp)) return false;
        remember(st, start, *pp);
        marker = nullptr;
        expect_args = true;
        break;
      }
      case 'F':
        ++*pp;
        marker = nullptr;
        if (!demangle_function_arguments(st, pp)) return false;
        break;
      case '_':
        // An argument list stops at "_" without moving past it, so a stray one ends up here.
        // Without this case the default branch would make no progress and the loop would never
        // end.
        return bad_mangled(signature);
      default:
        marker = nullptr;
        if (!demangle_function_arguments(st, pp)) return false;
        break;
    }
    // After a class the arguments start at once, without an "F". At the end of the string this
    // still records an empty list, so "name__3Foo" is a function without arguments, not an error.
    if (expect_args && !demangle_function_arguments(st, pp)) return false;
  }
  // Needed when the signature held nothing but "C" or "S"; the list is then empty.
  if (!st->have_args && !demangle_function_arguments(st, pp)) return false;
  return true;
}

// Operator texts and their mangled codes.
struct operator_code {
  const char *text;  // the operator as written
  const char *code;  // its mangled form
};

const operator_code operator_codes[] = {
    {"new", "nw"},      {"delete", "dl"},  {"new []", "vn"},
    {"delete []", "vd"}, {"=", "as"},      {"!=", "ne"},
    {"==", "eq"},       {">=", "ge"},      {">", "gt"},
    {"<=", "le"},       {"<", "lt"},       {"+", "pl"},
    {"+=", "apl"},      {"-", "mi"},       {"-=", "ami"},
    {"*", "ml"},        {"*=", "amu"},     {"%", "md"},
    {"%=", "amd"},      {"/", "dv"},       {"/=", "adv"},
    {"&&", "aa"},       {"||", "oo"},      {"!", "nt"},
    {"++", "pp"},       {"--", "mm"},      {"|", "or"},
    {"|=", "aor"},      {"^", "er"},       {"^=", "aer"},
    {"&", "ad"},        {"&=", "aad"},     {"~", "co"},
    {"()", "cl"},       {"<<", "ls"},      {"<<=", "als"},
    {">>", "rs"},       {">>=", "ars"},    {"->", "rf"},
    {"[]", "vc"},       {",", "cm"},       {"?:", "cn"},
    {"->*", "rm"},      {"sizeof", "sz"},  {">?", "mx"},
    {"<?", "mn"},
};

}  // namespace

// Compares the whole text, so the space in "new []" counts. Returns a string constant that the
// caller must not free, or nullptr when the operator is not in the table.
const char *mangle_operator_name(const char *text) {
  for (const operator_code &op : operator_codes)
    if (strcmp(op.text, text) == 0) return op.code;
  return nullptr;
}

debug_type **demangle_argument_types(debug_store *store,
                                     stab_reader_state *reader,
                                     const char *physname, bool *varargs) {
  // The "_Z" prefix marks the newer C++ ABI mangling, which has a different grammar and its own
  // decoder.
  if (strncmp(physname, "_Z", 2) == 0)
    return demangle_z_argument_types(store, reader, physname, varargs);
  demangle_state st{};
  st.store = store;
  st.reader = reader;
  const char *p = physname;
  // The prefix must be split off first, since it leaves the cursor at the start of the signature.
  // A failure in either step returns nullptr and leaves *varargs unwritten.
  if (!demangle_prefix(&st, &p)) return nullptr;
  if (*p != '\0' && !demangle_signature(&st, &p)) return nullptr;
  if (!st.have_args) {
    fprintf(stderr, "no argument types in mangled string\n");
    return nullptr;
  }
  *varargs = st.varargs;
  return finish_array(st.args);
}

// Argument types of C++ member functions from "_Z" physical names.
//
// Today's compilers mangle names by the common vendor ABI ("_Z" names).  A
// static member function's stab gives its type without an argument list and
// names the function by such a name, so its argument types are decoded
// here.  Only the argument types are built: names are decoded only far
// enough to find the class they denote, which the stabs of these compilers
// name by its last unqualified component without template arguments.
// Template arguments, template parameters and literals are walked so that
// the substitution table stays in step, but they build no types.
//
// Mangled names come from outside data: nesting depth and the number of
// substitution replays are bounded, and every read checks the end of text.

#include "debuginfo/zdemangle.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debuginfo/stabs.h"

namespace {

// Deepest nesting of names and types within one mangled name.
constexpr int ZDEMANGLE_MAX_DEPTH = 200;
// Most constructs decoded (replays included) for one mangled name.
constexpr long ZDEMANGLE_MAX_WORK = 20000;

// One entry of the substitution table, or one template argument.
struct zsub {
  const char *start;  // where its text starts (for replaying a type)
  const char *end;    // one past its text
  std::string name;   // the class it names (last component), or empty
  bool is_type;       // the text is a whole type that can be replayed
};

// State of one decoding.
struct zstate {
  debug_store *store;               // the store being built
  stab_reader_state *reader;        // the stabs reader's state
  const char *whole;                // the whole mangled name (for messages)
  unsigned int long_size;           // size of "long" on the target
  std::vector<zsub> subs;           // substitution candidates, in order
  std::vector<zsub> template_args;  // the last template-argument list read
  std::vector<zsub> function_targs;  // template arguments of the function
  bool replaying;                   // re-decoding a table entry: add nothing
  std::vector<debug_type *> args;   // the function's argument types
  bool varargs;                     // its argument list ends with "..."
  int depth;                        // current nesting
  long work;                        // constructs decoded so far
};

bool zfail(zstate *st) {
  fprintf(stderr, "bad mangled name `%s'\n", st->whole);
  return false;
}

// Guards the nesting and the work of one construct.
struct zguard {
  zstate *st;
  bool ok;
  explicit zguard(zstate *s) : st(s) {
    ok = ++st->depth <= ZDEMANGLE_MAX_DEPTH &&
         ++st->work <= ZDEMANGLE_MAX_WORK;
  }
  ~zguard() { --st->depth; }
};

void add_sub(zstate *st, const char *start, const char *end,
             const std::string &name, bool is_type) {
  if (!st->replaying) st->subs.push_back({start, end, name, is_type});
}

// <number> ::= [n] <decimal>
bool znumber(const char **pp, long *value) {
  if (**pp == 'n') ++*pp;
  if (!isdigit((unsigned char)**pp)) return false;
  long v = 0;
  while (isdigit((unsigned char)**pp)) {
    if (v > 100000000L) return false;
    v = v * 10 + (*(*pp)++ - '0');
  }
  *value = v;
  return true;
}

// <seq-id> "_" in base 36 (empty for the first); *index is the 0-based
// position in the table.
bool zseq_id(const char **pp, size_t *index) {
  size_t v = 0;
  bool any = false;
  while (isdigit((unsigned char)**pp) || isupper((unsigned char)**pp)) {
    int digit = isdigit((unsigned char)**pp) ? **pp - '0' : **pp - 'A' + 10;
    if (v > 1000000) return false;
    v = v * 36 + (size_t)digit;
    ++*pp;
    any = true;
  }
  if (**pp != '_') return false;
  ++*pp;
  *index = any ? v + 1 : 0;
  return true;
}

bool ztype(zstate *st, const char **pp, debug_type **out);
bool zname(zstate *st, const char **pp, std::string *last, bool *templated,
           bool *ctor_dtor);
bool zencoding(zstate *st, const char **pp, bool want_args);
bool zexpression(zstate *st, const char **pp);

// <source-name> ::= <length> <identifier>
bool zsource_name(zstate *st, const char **pp, std::string *name) {
  long length;
  if (!znumber(pp, &length) || length <= 0 ||
      (size_t)length > strlen(*pp))
    return zfail(st);
  name->assign(*pp, (size_t)length);
  *pp += length;
  return true;
}

// ABI tags after a name: B <source-name>, any number of times.
bool zabi_tags(zstate *st, const char **pp) {
  std::string tag;
  while (**pp == 'B') {
    ++*pp;
    if (!zsource_name(st, pp, &tag)) return false;
  }
  return true;
}

// An optional discriminator: _ <digit> or __ <number> _
void zdiscriminator(const char **pp) {
  if (**pp != '_') return;
  const char *p = *pp + 1;
  if (isdigit((unsigned char)*p)) {
    *pp = p + 1;
  } else if (*p == '_') {
    ++p;
    while (isdigit((unsigned char)*p)) ++p;
    if (*p == '_') *pp = p + 1;
  }
}

// <template-args> ::= I <template-arg>+ E; the arguments are kept as the
// last template-argument list.
bool ztemplate_args(zstate *st, const char **pp) {
  zguard guard(st);
  if (!guard.ok || **pp != 'I') return zfail(st);
  ++*pp;
  std::vector<zsub> args;
  while (**pp != 'E') {
    const char *start = *pp;
    if (**pp == '\0') return zfail(st);
    if (**pp == 'L') {
      ++*pp;
      if (**pp == '_' && (*pp)[1] == 'Z') {
        *pp += 2;
        if (!zencoding(st, pp, false)) return false;
      } else {
        if (!ztype(st, pp, nullptr)) return false;
        while (**pp != 'E' && **pp != '\0') ++*pp;
      }
      if (**pp != 'E') return zfail(st);
      ++*pp;
      args.push_back({start, *pp, "", false});
    } else if (**pp == 'X') {
      ++*pp;
      if (!zexpression(st, pp) || **pp != 'E') return zfail(st);
      ++*pp;
      args.push_back({start, *pp, "", false});
    } else if (**pp == 'J') {
      ++*pp;
      // A pack: its elements are template arguments of their own.
      std::vector<zsub> outer = st->template_args;
      while (**pp != 'E') {
        if (**pp == '\0') return zfail(st);
        if (!ztype(st, pp, nullptr)) return false;
      }
      ++*pp;
      st->template_args = outer;
      args.push_back({start, *pp, "", false});
    } else {
      if (!ztype(st, pp, nullptr)) return false;
      args.push_back({start, *pp, "", true});
    }
  }
  ++*pp;
  st->template_args = args;
  return true;
}

// Operators of expressions by their code, with the number of operands.
struct zoperator {
  const char *code;
  int operands;
};

const zoperator zoperators[] = {
    {"nw", 3}, {"na", 3}, {"dl", 1}, {"da", 1}, {"ps", 1}, {"ng", 1},
    {"ad", 1}, {"de", 1}, {"co", 1}, {"pl", 2}, {"mi", 2}, {"ml", 2},
    {"dv", 2}, {"rm", 2}, {"an", 2}, {"or", 2}, {"eo", 2}, {"aS", 2},
    {"pL", 2}, {"mI", 2}, {"mL", 2}, {"dV", 2}, {"rM", 2}, {"aN", 2},
    {"oR", 2}, {"eO", 2}, {"ls", 2}, {"rs", 2}, {"lS", 2}, {"rS", 2},
    {"eq", 2}, {"ne", 2}, {"lt", 2}, {"gt", 2}, {"le", 2}, {"ge", 2},
    {"ss", 2}, {"nt", 1}, {"aa", 2}, {"oo", 2}, {"pp", 1}, {"mm", 1},
    {"cm", 2}, {"pm", 2}, {"pt", 2}, {"dt", 2}, {"ix", 2}, {"qu", 3},
    {"sz", 1}, {"az", 1}, {"nx", 1}, {"tw", 1}, {"ds", 2},
};

// An expression (template arguments, array bounds, decltype).  Only its
// extent matters.
bool zexpression(zstate *st, const char **pp) {
  zguard guard(st);
  if (!guard.ok) return zfail(st);
  const char *p = *pp;
  if (*p == 'L') {
    // A literal, as in template arguments.
    ++p;
    if (*p == '_' && p[1] == 'Z') {
      p += 2;
      *pp = p;
      if (!zencoding(st, pp, false)) return false;
    } else {
      *pp = p;
      if (!ztype(st, pp, nullptr)) return false;
      while (**pp != 'E' && **pp != '\0') ++*pp;
    }
    if (**pp != 'E') return zfail(st);
    ++*pp;
    return true;
  }
  if (*p == 'T') {
    ++p;
    size_t index;
    if (!zseq_id(&p, &index)) return zfail(st);
    *pp = p;
    return true;
  }
  if (p[0] == 'f' && p[1] == 'p') {
    // A function parameter: fp [<cv>] [<number>] _
    p += 2;
    while (*p == 'K' || *p == 'V' || *p == 'r') ++p;
    while (isdigit((unsigned char)*p)) ++p;
    if (*p != '_') return zfail(st);
    *pp = p + 1;
    return true;
  }
  if (p[0] == 's' && (p[1] == 't' || p[1] == 'r')) {
    // sizeof a type, or a scope resolution: a type then a name.
    bool scope = p[1] == 'r';
    *pp = p + 2;
    if (!ztype(st, pp, nullptr)) return false;
    if (scope) {
      std::string name;
      if (!zsource_name(st, pp, &name)) return false;
      if (**pp == 'I' && !ztemplate_args(st, pp)) return false;
    }
    return true;
  }
  if (p[0] == 'c' && p[1] == 'v') {
    *pp = p + 2;
    if (!ztype(st, pp, nullptr)) return false;
    if (**pp == '_') {
      ++*pp;
      while (**pp != 'E') {
        if (**pp == '\0' || !zexpression(st, pp)) return zfail(st);
      }
      ++*pp;
      return true;
    }
    return zexpression(st, pp);
  }
  if (isdigit((unsigned char)*p)) {
    // An unresolved name.
    std::string name;
    if (!zsource_name(st, pp, &name)) return false;
    if (**pp == 'I' && !ztemplate_args(st, pp)) return false;
    return true;
  }
  for (const zoperator &op : zoperators) {
    if (p[0] == op.code[0] && p[1] == op.code[1]) {
      *pp = p + 2;
      for (int i = 0; i < op.operands; ++i)
        if (!zexpression(st, pp)) return false;
      return true;
    }
  }
  return zfail(st);
}

// <unqualified-name>: sets *name to the name it gives; ENCLOSING is the
// name of the enclosing class (for constructors and destructors).
bool zunqualified_name(zstate *st, const char **pp, const std::string &enclosing,
                       std::string *name, bool *ctor_dtor) {
  const char *p = *pp;
  *ctor_dtor = false;
  if (*p == 'L') ++p;  // internal linkage
  *pp = p;
  if (isdigit((unsigned char)*p)) {
    if (!zsource_name(st, pp, name)) return false;
    zdiscriminator(pp);
    return zabi_tags(st, pp);
  }
  if (*p == 'C' && (isdigit((unsigned char)p[1]) || p[1] == 'I')) {
    p += p[1] == 'I' ? 3 : 2;
    *pp = p;
    if ((*pp)[-2] == 'I' && !ztype(st, pp, nullptr)) return false;
    *name = enclosing;
    *ctor_dtor = true;
    return zabi_tags(st, pp);
  }
  if (*p == 'D' && isdigit((unsigned char)p[1])) {
    *pp = p + 2;
    *name = "~" + enclosing;
    *ctor_dtor = true;
    return zabi_tags(st, pp);
  }
  if (*p == 'U' && p[1] == 't') {
    p += 2;
    while (isdigit((unsigned char)*p)) ++p;
    if (*p != '_') return zfail(st);
    *pp = p + 1;
    name->clear();
    return true;
  }
  if (*p == 'U' && p[1] == 'l') {
    // A closure type: its parameter types, then an optional number.
    *pp = p + 2;
    while (**pp != 'E') {
      if (**pp == '\0' || !ztype(st, pp, nullptr)) return zfail(st);
    }
    ++*pp;
    while (isdigit((unsigned char)**pp)) ++*pp;
    if (**pp != '_') return zfail(st);
    ++*pp;
    name->clear();
    return true;
  }
  if (p[0] == 'c' && p[1] == 'v') {
    *pp = p + 2;
    if (!ztype(st, pp, nullptr)) return false;
    *name = "operator";
    return true;
  }
  if (p[0] == 'l' && p[1] == 'i') {
    *pp = p + 2;
    std::string literal;
    if (!zsource_name(st, pp, &literal)) return false;
    *name = "operator\"\"" + literal;
    return true;
  }
  if (p[0] == 'v' && isdigit((unsigned char)p[1])) {
    // A vendor-extended operator: v <digit> <source-name>
    *pp = p + 2;
    return zsource_name(st, pp, name);
  }
  if (islower((unsigned char)p[0]) && isalpha((unsigned char)p[1])) {
    *pp = p + 2;
    *name = "operator";
    return zabi_tags(st, pp);
  }
  return zfail(st);
}

// A substitution "S..." as a name component; sets *last and says whether
// it stands for a whole type.
bool zsubstitution(zstate *st, const char **pp, std::string *last,
                   bool *whole_type, const char **replay_start,
                   const char **replay_end) {
  const char *p = *pp + 1;
  *whole_type = false;
  *replay_start = *replay_end = nullptr;
  static const struct {
    char code;
    const char *name;
  } specials[] = {{'a', "allocator"},     {'b', "basic_string"},
                  {'s', "basic_string"},  {'i', "basic_istream"},
                  {'o', "basic_ostream"}, {'d', "basic_iostream"}};
  for (const auto &special : specials) {
    if (*p == special.code) {
      *last = special.name;
      *pp = p + 1;
      *whole_type = special.code != 'a' && special.code != 'b';
      return true;
    }
  }
  size_t index;
  if (!zseq_id(&p, &index) || index >= st->subs.size()) return zfail(st);
  const zsub &sub = st->subs[index];
  *last = sub.name;
  *whole_type = sub.is_type;
  *replay_start = sub.start;
  *replay_end = sub.end;
  *pp = p;
  return true;
}

// <nested-name> ::= N [<CV-qualifiers>] [<ref-qualifier>] <prefix>* E
bool znested_name(zstate *st, const char **pp, std::string *last,
                  bool *templated, bool *ctor_dtor) {
  ++*pp;
  while (**pp == 'K' || **pp == 'V' || **pp == 'r') ++*pp;
  if (**pp == 'R' || **pp == 'O') ++*pp;
  const char *component_start = *pp;
  std::string current;
  bool have = false;
  *templated = false;
  *ctor_dtor = false;
  while (**pp != 'E') {
    if (**pp == '\0') return zfail(st);
    bool pushed = true;
    if (**pp == 'S' && (*pp)[1] == 't') {
      *pp += 2;
      current = "std";
      pushed = false;  // "St" itself is not a candidate
    } else if (**pp == 'S') {
      bool whole;
      const char *rs, *re;
      if (!zsubstitution(st, pp, &current, &whole, &rs, &re)) return false;
      pushed = false;
    } else if (**pp == 'T') {
      const char *p = *pp + 1;
      size_t index;
      if (!zseq_id(&p, &index)) return zfail(st);
      *pp = p;
      current.clear();
    } else if (**pp == 'D' && ((*pp)[1] == 't' || (*pp)[1] == 'T')) {
      *pp += 2;
      if (!zexpression(st, pp) || **pp != 'E') return zfail(st);
      ++*pp;
      current.clear();
    } else if (**pp == 'I') {
      if (!have) return zfail(st);
      if (!ztemplate_args(st, pp)) return false;
      *templated = true;
    } else if (**pp == 'M') {
      ++*pp;  // a data-member prefix (closures in initializers)
      pushed = false;
    } else {
      std::string name;
      if (!zunqualified_name(st, pp, current, &name, ctor_dtor)) return false;
      current = name;
      *templated = false;
    }
    have = true;
    if (pushed && **pp != 'E')
      add_sub(st, component_start, *pp, current, false);
  }
  ++*pp;
  *last = current;
  return true;
}

// <local-name> ::= Z <encoding> E <entity name> [<discriminator>]
//              | Z <encoding> E s [<discriminator>]
bool zlocal_name(zstate *st, const char **pp, std::string *last,
                 bool *templated, bool *ctor_dtor) {
  ++*pp;
  std::vector<zsub> saved_targs = st->function_targs;
  if (!zencoding(st, pp, false)) return false;
  st->function_targs = saved_targs;
  if (**pp != 'E') return zfail(st);
  ++*pp;
  *templated = false;
  *ctor_dtor = false;
  if (**pp == 's') {
    ++*pp;
    zdiscriminator(pp);
    last->clear();
    return true;
  }
  if (**pp == 'd') {
    // A default argument's scope: d [<number>] _ <name>
    ++*pp;
    while (isdigit((unsigned char)**pp)) ++*pp;
    if (**pp != '_') return zfail(st);
    ++*pp;
  }
  if (!zname(st, pp, last, templated, ctor_dtor)) return false;
  zdiscriminator(pp);
  return true;
}

// <name>: sets *last to its last component and *templated when it ends
// with template arguments.
bool zname(zstate *st, const char **pp, std::string *last, bool *templated,
           bool *ctor_dtor) {
  zguard guard(st);
  if (!guard.ok) return zfail(st);
  const char *start = *pp;
  *templated = false;
  *ctor_dtor = false;
  if (**pp == 'N') return znested_name(st, pp, last, templated, ctor_dtor);
  if (**pp == 'Z') return zlocal_name(st, pp, last, templated, ctor_dtor);
  if (**pp == 'S' && (*pp)[1] == 't') {
    *pp += 2;
    if (!zunqualified_name(st, pp, "", last, ctor_dtor)) return false;
  } else if (**pp == 'S') {
    bool whole;
    const char *rs, *re;
    if (!zsubstitution(st, pp, last, &whole, &rs, &re)) return false;
    if (**pp != 'I') return zfail(st);
    if (!ztemplate_args(st, pp)) return false;
    *templated = true;
    return true;
  } else {
    if (!zunqualified_name(st, pp, "", last, ctor_dtor)) return false;
  }
  if (**pp == 'I') {
    add_sub(st, start, *pp, *last, false);  // the template name
    if (!ztemplate_args(st, pp)) return false;
    *templated = true;
  }
  return true;
}

// The type named by a class name (last component) in the store, or a
// forward reference to the tag.
debug_type *class_type(zstate *st, const std::string &name) {
  if (name.empty()) return debug_make_void_type(st->store);
  debug_type *type = debug_find_named_type(st->store, name.c_str());
  if (type != nullptr) return type;
  return find_or_forward_tag(st->store, st->reader, name.c_str(), name.size(),
                             DEBUG_KIND_ILLEGAL);
}

debug_type *named_int(zstate *st, const char *name, unsigned int size,
                      bool unsignedp) {
  debug_type *type = debug_find_named_type(st->store, name);
  return type ? type : debug_make_int_type(st->store, size, unsignedp);
}

debug_type *named_float(zstate *st, const char *name, unsigned int size) {
  debug_type *type = debug_find_named_type(st->store, name);
  return type ? type : debug_make_float_type(st->store, size);
}

// The builtin type of a one-letter code, or null when the code is none.
debug_type *zbuiltin(zstate *st, char code, bool *known) {
  *known = true;
  unsigned int lsize = st->long_size;
  switch (code) {
    case 'v': {
      debug_type *type = debug_find_named_type(st->store, "void");
      return type ? type : debug_make_void_type(st->store);
    }
    case 'b': {
      debug_type *type = debug_find_named_type(st->store, "bool");
      return type ? type : debug_make_bool_type(st->store, 1);
    }
    case 'c': return named_int(st, "char", 1, false);
    case 'a': return named_int(st, "signed char", 1, false);
    case 'h': return named_int(st, "unsigned char", 1, true);
    case 's': return named_int(st, "short int", 2, false);
    case 't': return named_int(st, "short unsigned int", 2, true);
    case 'i': return named_int(st, "int", 4, false);
    case 'j': return named_int(st, "unsigned int", 4, true);
    case 'l': return named_int(st, "long int", lsize, false);
    case 'm': return named_int(st, "long unsigned int", lsize, true);
    case 'x': return named_int(st, "long long int", 8, false);
    case 'y': return named_int(st, "long long unsigned int", 8, true);
    case 'n': return named_int(st, "__int128", 16, false);
    case 'o': return named_int(st, "unsigned __int128", 16, true);
    case 'w': return named_int(st, "wchar_t", 4, false);
    case 'f': return named_float(st, "float", 4);
    case 'd': return named_float(st, "double", 8);
    case 'e': return named_float(st, "long double", 16);
    case 'g': return named_float(st, "__float128", 16);
    default:
      *known = false;
      return nullptr;
  }
}

// Replays a table entry or template argument as a type.
bool zreplay(zstate *st, const zsub &sub, debug_type **out) {
  if (out == nullptr) return true;
  if (!sub.is_type || sub.start == nullptr) {
    *out = class_type(st, sub.name);
    return *out != nullptr;
  }
  bool saved = st->replaying;
  st->replaying = true;
  const char *p = sub.start;
  bool ok = ztype(st, &p, out);
  st->replaying = saved;
  return ok;
}

// The element <type> of an array or vector of COUNT elements that began
// at START, and the array made of it; a substitution candidate.
bool zarray_of(zstate *st, const char **pp, debug_type **out, const char *start,
               long count) {
  debug_type *element = nullptr;
  if (!ztype(st, pp, out ? &element : nullptr)) return false;
  if (out != nullptr) {
    debug_type *index = named_int(st, "int", 4, false);
    *out = debug_make_array_type(st->store, element, index, 0, count - 1, false);
  }
  add_sub(st, start, *pp, "", true);
  return true;
}

// <type>; OUT is null when no type is wanted.
bool ztype(zstate *st, const char **pp, debug_type **out) {
  zguard guard(st);
  if (!guard.ok) return zfail(st);
  const char *start = *pp;
  char code = **pp;
  bool known;
  debug_store *store = st->store;
  if (code == '\0') return zfail(st);
  if (code == 'D' && (*pp)[1] != '\0') {
    char sub = (*pp)[1];
    const char *name = nullptr;
    unsigned int size = 0;
    switch (sub) {
      case 'i': name = "char32_t"; size = 4; break;
      case 's': name = "char16_t"; size = 2; break;
      case 'u': name = "char8_t"; size = 1; break;
      case 'n': name = "decltype(nullptr)"; size = st->long_size; break;
      case 'a': case 'c': name = "auto"; size = 0; break;
      case 'f': case 'd': case 'e': case 'h': name = "float"; size = 4; break;
      default: break;
    }
    if (name != nullptr) {
      *pp += 2;
      if (out != nullptr) {
        debug_type *type = debug_find_named_type(store, name);
        if (type == nullptr)
          type = sub == 'n' ? debug_make_pointer_type(
                                  store, debug_make_void_type(store))
                 : size == 0 ? debug_make_void_type(store)
                             : debug_make_int_type(store, size, true);
        *out = type;
      }
      return true;
    }
    if (sub == 'F') {
      // DF <number> _: a floating type of that many bits.
      *pp += 2;
      long bits;
      if (!znumber(pp, &bits) || **pp != '_') return zfail(st);
      ++*pp;
      if (out != nullptr)
        *out = debug_make_float_type(store, (unsigned int)(bits / 8));
      return true;
    }
    if (sub == 'p') {
      // A pack expansion: the pattern stands for the pack.
      *pp += 2;
      if (!ztype(st, pp, out)) return false;
      add_sub(st, start, *pp, "", true);
      return true;
    }
    if (sub == 't' || sub == 'T') {
      *pp += 2;
      if (!zexpression(st, pp) || **pp != 'E') return zfail(st);
      ++*pp;
      if (out != nullptr) *out = debug_make_void_type(store);
      add_sub(st, start, *pp, "", true);
      return true;
    }
    if (sub == 'v') {
      // A vector type: Dv <number> _ <type>
      *pp += 2;
      long count;
      if (!znumber(pp, &count) || **pp != '_') return zfail(st);
      ++*pp;
      return zarray_of(st, pp, out, start, count);
    }
    return zfail(st);
  }
  debug_type *builtin = code == 'u' ? nullptr : zbuiltin(st, code, &known);
  if (code != 'u' && known) {
    ++*pp;
    if (out != nullptr) *out = builtin;
    return true;
  }
  switch (code) {
    case 'u': {
      // A vendor-extended type: its name.
      ++*pp;
      std::string name;
      if (!zsource_name(st, pp, &name)) return false;
      if (out != nullptr) *out = class_type(st, name);
      add_sub(st, start, *pp, name, true);
      return true;
    }
    case 'r':
    case 'V':
    case 'K': {
      bool constp = false, volatilep = false;
      while (**pp == 'r' || **pp == 'V' || **pp == 'K') {
        if (**pp == 'K') constp = true;
        if (**pp == 'V') volatilep = true;
        ++*pp;
      }
      debug_type *inner = nullptr;
      if (!ztype(st, pp, out ? &inner : nullptr)) return false;
      if (out != nullptr) {
        if (volatilep) inner = debug_make_volatile_type(store, inner);
        if (constp) inner = debug_make_const_type(store, inner);
        *out = inner;
      }
      add_sub(st, start, *pp, "", true);
      return true;
    }
    case 'P':
    case 'R':
    case 'O':
    case 'C':
    case 'G': {
      ++*pp;
      debug_type *inner = nullptr;
      if (!ztype(st, pp, out ? &inner : nullptr)) return false;
      if (out != nullptr) {
        if (code == 'P')
          *out = debug_make_pointer_type(store, inner);
        else if (code == 'R' || code == 'O')
          *out = debug_make_reference_type(store, inner);
        else
          *out = inner;
      }
      add_sub(st, start, *pp, "", true);
      return true;
    }
    case 'F': {
      // F [Y] <return type> <parameter types> [<ref-qualifier>] E
      ++*pp;
      if (**pp == 'Y') ++*pp;
      debug_type *ret = nullptr;
      if (!ztype(st, pp, out ? &ret : nullptr)) return false;
      std::vector<debug_type *> params;
      bool varargs = false;
      while (**pp != 'E') {
        if (**pp == '\0') return zfail(st);
        if ((**pp == 'R' || **pp == 'O') && (*pp)[1] == 'E') {
          ++*pp;
          continue;
        }
        if (**pp == 'z') {
          varargs = true;
          ++*pp;
          continue;
        }
        debug_type *param = nullptr;
        if (!ztype(st, pp, out ? &param : nullptr)) return false;
        if (out != nullptr && param != nullptr &&
            debug_get_type_kind(store, param) != DEBUG_KIND_VOID)
          params.push_back(param);
      }
      ++*pp;
      if (out != nullptr) {
        auto **array = static_cast<debug_type **>(
            debug_alloc((params.size() + 1) * sizeof(debug_type *)));
        for (size_t i = 0; i < params.size(); ++i) array[i] = params[i];
        *out = debug_make_function_type(store, ret, array, varargs);
      }
      add_sub(st, start, *pp, "", true);
      return true;
    }
    case 'A': {
      // A [<number> | <expression>] _ <element type>
      ++*pp;
      long bound = 0;
      if (isdigit((unsigned char)**pp)) {
        if (!znumber(pp, &bound)) return zfail(st);
      } else if (**pp != '_') {
        if (!zexpression(st, pp)) return false;
      }
      if (**pp != '_') return zfail(st);
      ++*pp;
      return zarray_of(st, pp, out, start, bound);
    }
    case 'M': {
      // M <class type> <member type>
      ++*pp;
      debug_type *domain = nullptr, *member = nullptr;
      if (!ztype(st, pp, out ? &domain : nullptr)) return false;
      if (!ztype(st, pp, out ? &member : nullptr)) return false;
      if (out != nullptr) {
        if (debug_get_type_kind(store, member) == DEBUG_KIND_FUNCTION)
          *out = debug_make_method_type(store,
                                        debug_get_return_type(store, member),
                                        domain, nullptr, false);
        else
          *out = debug_make_offset_type(store, domain, member);
      }
      add_sub(st, start, *pp, "", true);
      return true;
    }
    case 'T': {
      // A template parameter of the function, perhaps with arguments.
      const char *p = *pp + 1;
      size_t index;
      if (!zseq_id(&p, &index)) return zfail(st);
      *pp = p;
      zsub param{nullptr, nullptr, "", false};
      if (index < st->function_targs.size()) param = st->function_targs[index];
      add_sub(st, start, *pp, param.name, param.is_type);
      if (**pp == 'I') {
        if (!ztemplate_args(st, pp)) return false;
        add_sub(st, start, *pp, param.name, false);
      }
      if (out == nullptr) return true;
      if (param.start == nullptr || !param.is_type) {
        *out = debug_make_void_type(store);
        return true;
      }
      return zreplay(st, param, out);
    }
    case 'S': {
      if ((*pp)[1] != 't') {
        bool whole;
        std::string last;
        const char *rs, *re;
        if (!zsubstitution(st, pp, &last, &whole, &rs, &re)) return false;
        zsub sub{rs, re, last, whole && rs != nullptr};
        if (**pp == 'I') {
          if (!ztemplate_args(st, pp)) return false;
          add_sub(st, start, *pp, last, false);
          if (out != nullptr) *out = class_type(st, last);
          return true;
        }
        return zreplay(st, sub, out);
      }
      [[fallthrough]];
    }
    default: {
      // A class or enumeration type by its name.
      std::string last;
      bool templated, ctor_dtor;
      if (!zname(st, pp, &last, &templated, &ctor_dtor)) return false;
      if (out != nullptr) *out = class_type(st, last);
      add_sub(st, start, *pp, last, false);
      return true;
    }
  }
}

// <encoding> ::= <name> <bare-function-type> | <name> | <special-name>
bool zencoding(zstate *st, const char **pp, bool want_args) {
  zguard guard(st);
  if (!guard.ok) return zfail(st);
  if (**pp == 'T' || (**pp == 'G' && (*pp)[1] == 'V')) {
    // Special names (virtual tables, guard variables...) have no arguments.
    if (want_args) return zfail(st);
    *pp += 2;
    if ((*pp)[-1] == 'h' || (*pp)[-1] == 'v') {
      // Thunks: call offsets, then the target's encoding.
      while (**pp != '_' && **pp != '\0') ++*pp;
      if (**pp == '_') ++*pp;
      return zencoding(st, pp, false);
    }
    if (**pp == 'N' || **pp == 'Z' || **pp == 'S' ||
        isdigit((unsigned char)**pp)) {
      std::string last;
      bool templated, ctor_dtor;
      return zname(st, pp, &last, &templated, &ctor_dtor);
    }
    return ztype(st, pp, nullptr);
  }
  std::string last;
  bool templated, ctor_dtor;
  if (!zname(st, pp, &last, &templated, &ctor_dtor)) return false;
  if (templated) st->function_targs = st->template_args;
  if (**pp == '\0' || **pp == 'E' || **pp == '.') {
    // No function type: a variable, or the end of a local name's scope.
    return !want_args || zfail(st);
  }
  // A function template's first type is its return type.
  if (templated && !ctor_dtor && last != "operator") {
    if (!ztype(st, pp, nullptr)) return false;
  }
  // A lone "v" is an empty list.
  if (**pp == 'v' && ((*pp)[1] == '\0' || (*pp)[1] == 'E' || (*pp)[1] == '.')) {
    ++*pp;
    return true;
  }
  while (**pp != '\0' && **pp != 'E' && **pp != '.') {
    if (**pp == 'z') {
      if (want_args) st->varargs = true;
      ++*pp;
      continue;
    }
    debug_type *arg = nullptr;
    if (!ztype(st, pp, want_args ? &arg : nullptr)) return false;
    if (want_args) st->args.push_back(arg);
  }
  return true;
}

}  // namespace

debug_type **demangle_z_argument_types(debug_store *store,
                                       stab_reader_state *reader,
                                       const char *physname, bool *varargs) {
  zstate st{};
  st.store = store;
  st.reader = reader;
  st.whole = physname;
  st.long_size = 4;
  if (reader != nullptr && reader->object != nullptr &&
      bfd_arch_bits_per_address(reader->object) == 64)
    st.long_size = 8;
  if (strncmp(physname, "_Z", 2) != 0) {
    zfail(&st);
    return nullptr;
  }
  const char *p = physname + 2;
  if (!zencoding(&st, &p, true)) return nullptr;
  if (*p != '\0' && *p != '.') {
    zfail(&st);
    return nullptr;
  }
  auto **array = static_cast<debug_type **>(
      debug_alloc((st.args.size() + 1) * sizeof(debug_type *)));
  for (size_t i = 0; i < st.args.size(); ++i) array[i] = st.args[i];
  *varargs = st.varargs;
  return array;
}

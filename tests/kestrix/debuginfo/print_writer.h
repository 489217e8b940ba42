// A writer for tests: walks a store through debug_write and prints a
// canonical text of everything it is given, one object per line.
//
//   unit NAME / source NAME
//   typedef NAME = TYPE          tag NAME = TYPE
//   variable NAME: TYPE KIND VALUE
//   int_constant NAME = V, float_constant NAME = V,
//   typed_constant NAME: TYPE = V
//   function NAME global|static: RETURN-TYPE, then indented
//     param NAME: TYPE KIND VALUE, block ADDR ... end_block ADDR,
//   end_function
//   line FILE:LINE ADDR
//
// Types print as one expression: ?, void, int4, uint2, float8, complex16,
// bool1, ptr(T), ref(T), const(T), volatile(T), func(RET; ARGS),
// method(DOMAIN; RET; ARGS), range(T, LO, HI), array(ELEM, INDEX, LO, HI),
// string(...), set(T), bitstring(T), offset(CLASS, MEMBER), enum TAG {A=0},
// struct TAG #ID size N {FIELD: T @POS/SIZE; ...}, class ... with static
// members, bases, methods and vptr, typedef(NAME), tag(KIND NAME #ID).
// Stack faults (popping an empty stack, types left over after an object)
// print a line starting with "!!" and stop the walk.
#ifndef TESTS_KESTRIX_DEBUGINFO_PRINT_WRITER_H
#define TESTS_KESTRIX_DEBUGINFO_PRINT_WRITER_H

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "debuginfo/debug.h"

namespace print_writer {

// An aggregate whose members are being collected.
struct open_aggregate {
  // Set when the aggregate starts; finish_aggregate appends the joined members in braces to it.
  std::string head;                   // "struct TAG #ID size N" and flags
  std::vector<std::string> members;   // member texts in order
  std::string method;                 // open method name
  std::vector<std::string> variants;  // variants of the open method
  // Guards the method callbacks: a second start, a variant outside a method, or an aggregate that
  // ends with a method open is reported as a fault.
  bool in_method = false;             // between start and end of a method
};

// The state behind the opaque handle the callbacks receive. Type callbacks replace their operands
// on the stack with one text, and object callbacks pop the finished text into a line: int_type(4,
// false), pointer_type and variable leave "int4", then "ptr(int4)", then an empty stack.
// Aggregates under construction are kept apart in `open`, because the types of their fields pass
// over the stack meanwhile; an inner aggregate goes on top of `open` and comes back as one type
// text for the outer one.
struct printer {
  std::string out;                   // the text so far
  std::vector<std::string> stack;    // type texts
  std::vector<open_aggregate> open;  // aggregates being built
  int depth = 0;                     // function and block nesting
  bool failed = false;               // a stack fault was seen
};

// The cast makes the argument match PRIx64 whatever integer type bfd_vma is. The buffer holds the
// longest result, "0x" with 16 digits and the terminator.
inline std::string hex(bfd_vma v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIx64, (uint64_t)v);
  return buf;
}

// For values that may be below zero: bounds, enumerators, frame offsets.
inline std::string dec(bfd_signed_vma v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRId64, (int64_t)v);
  return buf;
}

// For bit positions, virtual offsets and constants. A constant of -1 held in a 64-bit bfd_vma
// prints as 18446744073709551615.
inline std::string udec(bfd_vma v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIu64, (uint64_t)v);
  return buf;
}

// A kind without a case prints as "other" instead of failing the walk, so it shows up in the
// compared text.
inline const char *kind_word(debug_type_kind kind) {
  switch (kind) {
    case DEBUG_KIND_STRUCT:
      return "struct";
    case DEBUG_KIND_UNION:
      return "union";
    case DEBUG_KIND_CLASS:
      return "class";
    case DEBUG_KIND_UNION_CLASS:
      return "union_class";
    case DEBUG_KIND_ENUM:
      return "enum";
    case DEBUG_KIND_INDIRECT:
      return "indirect";
    default:
      return "other";
  }
}

inline const char *visibility_word(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC:
      return "public";
    case DEBUG_VISIBILITY_PROTECTED:
      return "protected";
    case DEBUG_VISIBILITY_PRIVATE:
      return "private";
    default:
      return "ignore";
  }
}

// The round-trip test's `normalise` matches these words in its patterns ("local_static", "static",
// "local", "register"), so changing one means changing both.
inline const char *var_word(debug_var_kind k) {
  switch (k) {
    case DEBUG_GLOBAL:
      return "global";
    case DEBUG_STATIC:
      return "static";
    case DEBUG_LOCAL_STATIC:
      return "local_static";
    case DEBUG_LOCAL:
      return "local";
    case DEBUG_REGISTER:
      return "register";
    default:
      return "illegal";
  }
}

// `normalise` turns "stack" into "local" and "reg" into "register"; parameters printed as
// "reference" or "ref_reg" do not match its patterns and stay as they are.
inline const char *parm_word(debug_parm_kind k) {
  switch (k) {
    case DEBUG_PARM_STACK:
      return "stack";
    case DEBUG_PARM_REG:
      return "reg";
    case DEBUG_PARM_REFERENCE:
      return "reference";
    case DEBUG_PARM_REF_REG:
      return "ref_reg";
    default:
      return "illegal";
  }
}

// The handle must be the printer that print_store hands to debug_write, as the cast checks
// nothing.
inline printer *P(void *h) { return static_cast<printer *>(h); }

// Depth must not be negative here, since the indent count is converted to an unsigned size. That
// holds as long as every end_block and end_function follows its start.
inline void line(printer *p, const std::string &text) {
  p->out.append(2 * p->depth, ' ');
  p->out += text;
  p->out += '\n';
}

// Returns false so that a callback can return the fault directly as its own result. The line is
// not indented, so "!!" stands at the start of the line at any depth, after whatever was printed
// before.
inline bool fault(printer *p, const std::string &what) {
  p->failed = true;
  p->out += "!! " + what + "\n";
  return false;
}

// The constant true lets a type callback end with `return push(...)`.
inline bool push(printer *p, const std::string &text) {
  p->stack.push_back(text);
  return true;
}

// Pops into *text; false (and a fault line) on an empty stack.
inline bool pop(printer *p, std::string *text, const char *who) {
  // The check must come first, because back() on an empty vector is undefined.
  if (p->stack.empty())
    return fault(p, std::string("stack underflow in ") + who);
  *text = p->stack.back();
  p->stack.pop_back();
  return true;
}

// After a top-level object the stack must be empty.
inline bool settled(printer *p, const char *who) {
  // Callers print their line first, so the object that left types behind stands just above the
  // fault. Aggregates still open are not looked at here; print_store checks them at the end.
  if (!p->stack.empty())
    return fault(p, std::string("stack not empty after ") + who);
  return true;
}

inline std::string join(const std::vector<std::string> &parts,
                        const char *sep) {
  std::string s;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) s += sep;
    s += parts[i];
  }
  return s;
}

// Pops COUNT argument types (last first) and returns them in order.
inline bool pop_args(printer *p, int count, std::vector<std::string> *args,
                     const char *who) {
  // A negative count means the arguments are unknown, and nothing is popped for them. With RET, A,
  // B pushed and a count of 2, B goes to slot 1 and A to slot 0, which leaves RET on top for the
  // caller.
  args->assign(count < 0 ? 0 : count, "");
  for (int i = count - 1; i >= 0; i--)
    if (!pop(p, &(*args)[i], who)) return false;
  return true;
}

inline std::string arg_text(int count, const std::vector<std::string> &args,
                            bool varargs) {
  // Keeps unknown arguments apart from none: a void function prints "func(void; ?)" for a count of
  // -1 but "func(void; )" for 0.
  if (count < 0) return varargs ? "?, ..." : "?";
  std::string s = join(args, ", ");
  // The comma is needed only after a named argument: no arguments give "...", two ints give "int4,
  // int4, ...".
  if (varargs) s += s.empty() ? "..." : ", ...";
  return s;
}

// --- callbacks, in slot order ---

inline bool start_compilation_unit(void *h, const char *name) {
  line(P(h), std::string("unit ") + name);
  return true;
}
inline bool start_source(void *h, const char *name) {
  line(P(h), std::string("source ") + name);
  return true;
}
inline bool empty_type(void *h) { return push(P(h), "?"); }
inline bool void_type(void *h) { return push(P(h), "void"); }
inline bool int_type(void *h, unsigned int size, bool unsignedp) {
  return push(P(h), (unsignedp ? "uint" : "int") + std::to_string(size));
}
inline bool float_type(void *h, unsigned int size) {
  return push(P(h), "float" + std::to_string(size));
}
// The size is printed here, but `normalise` strips the digits again because the records do not
// carry it.
inline bool complex_type(void *h, unsigned int size) {
  return push(P(h), "complex" + std::to_string(size));
}
inline bool bool_type(void *h, unsigned int size) {
  return push(P(h), "bool" + std::to_string(size));
}
// The name list ends at a null pointer and the values run parallel to it. Names "low", "high" with
// values -3, 7 give " {low=-3, high=7}"; without a value array the members show "=?".
inline bool enum_type(void *h, const char *tag, const char **names,
                      bfd_signed_vma *values, unsigned int size) {
  std::string s = "enum";
  if (tag != nullptr) s += std::string(" ") + tag;
  // Sizes 0 and 4 are left out, so an enum given with no size and one given with 4 bytes print the
  // same.
  if (size != 0 && size != 4) s += " size " + std::to_string(size);
  // A null list prints no braces at all, while a list with no names in it prints " {}".
  if (names != nullptr) {
    std::vector<std::string> members;
    for (size_t i = 0; names[i] != nullptr; i++)
      members.push_back(std::string(names[i]) + "=" +
                        (values != nullptr ? dec(values[i]) : "?"));
    s += " {" + join(members, ", ") + "}";
  }
  return push(P(h), s);
}
// The shared body of the callbacks with one operand. When the pop fails, && skips the push, so no
// text made from a missing operand reaches the stack.
inline bool wrap(void *h, const char *word, const char *who) {
  std::string t;
  return pop(P(h), &t, who) && push(P(h), std::string(word) + "(" + t + ")");
}
inline bool pointer_type(void *h) { return wrap(h, "ptr", "pointer_type"); }
inline bool function_type(void *h, int count, bool varargs) {
  std::vector<std::string> args;
  std::string ret;
  // The return type was pushed before the arguments, so it lies beneath them and must be popped
  // last.
  if (!pop_args(P(h), count, &args, "function_type") ||
      !pop(P(h), &ret, "function_type"))
    return false;
  return push(P(h),
              "func(" + ret + "; " + arg_text(count, args, varargs) + ")");
}
inline bool reference_type(void *h) { return wrap(h, "ref", "reference_type"); }
inline bool range_type(void *h, bfd_signed_vma lower, bfd_signed_vma upper) {
  std::string t;
  return pop(P(h), &t, "range_type") &&
         push(P(h), "range(" + t + ", " + dec(lower) + ", " + dec(upper) + ")");
}
inline bool array_type(void *h, bfd_signed_vma lower, bfd_signed_vma upper,
                       bool stringp) {
  std::string index, element;
  // The index type lies above the element type. The text keeps four top-level parts, as in
  // "array(int4, int4, 1, 5)", because normalise_arrays rewrites only groups of exactly four.
  if (!pop(P(h), &index, "array_type") || !pop(P(h), &element, "array_type"))
    return false;
  return push(P(h), std::string(stringp ? "string(" : "array(") + element +
                        ", " + index + ", " + dec(lower) + ", " + dec(upper) +
                        ")");
}
inline bool set_type(void *h, bool bitstringp) {
  return wrap(h, bitstringp ? "bitstring" : "set", "set_type");
}
inline bool offset_type(void *h) {
  std::string member, cls;
  // The member type lies above the class type, so the pops run opposite to the printed order.
  if (!pop(P(h), &member, "offset_type") || !pop(P(h), &cls, "offset_type"))
    return false;
  return push(P(h), "offset(" + cls + ", " + member + ")");
}
inline bool method_type(void *h, bool domainp, int count, bool varargs) {
  std::string domain = "-", ret;
  std::vector<std::string> args;
  // The domain, when given, is on top of the arguments. Popping without the domainp test would
  // take the last argument, or the return type if there are none; "-" marks the absent domain.
  if (domainp && !pop(P(h), &domain, "method_type")) return false;
  if (!pop_args(P(h), count, &args, "method_type") ||
      !pop(P(h), &ret, "method_type"))
    return false;
  return push(P(h), "method(" + domain + "; " + ret + "; " +
                        arg_text(count, args, varargs) + ")");
}
inline bool const_type(void *h) { return wrap(h, "const", "const_type"); }
inline bool volatile_type(void *h) {
  return wrap(h, "volatile", "volatile_type");
}

// A null tag and an id of 0 are left out, the size is not: tag "point", id 3 and size 8 give
// "struct point #3 size 8". `normalise` removes the " #3" part before comparing.
inline std::string aggregate_head(const char *word, const char *tag,
                                  unsigned int id, unsigned int size) {
  std::string s = word;
  if (tag != nullptr) s += std::string(" ") + tag;
  if (id != 0) s += " #" + std::to_string(id);
  s += " size " + std::to_string(size);
  return s;
}
// Nothing is pushed yet; the type text reaches the stack only when finish_aggregate closes the
// entry made here.
inline bool start_struct_type(void *h, const char *tag, unsigned int id,
                              bool structp, unsigned int size) {
  open_aggregate a;
  a.head = aggregate_head(structp ? "struct" : "union", tag, id, size);
  P(h)->open.push_back(a);
  return true;
}
inline bool need_open(printer *p, const char *who) {
  if (p->open.empty())
    return fault(p, std::string("no open structure in ") + who);
  return true;
}
// Public is treated as the default and prints nothing, so fields of plain C structs carry no
// visibility word.
inline std::string vis_suffix(debug_visibility v) {
  return v == DEBUG_VISIBILITY_PUBLIC ? ""
                                      : std::string(" ") + visibility_word(v);
}
// Position and size are in bits: an int4 field "y" at bit 32 gives "y: int4 @32/32". `normalise`
// finds the size by its slash and what follows it.
inline bool struct_field(void *h, const char *name, bfd_vma bitpos,
                         bfd_vma bitsize, debug_visibility visibility) {
  std::string t;
  if (!pop(P(h), &t, "struct_field") || !need_open(P(h), "struct_field"))
    return false;
  P(h)->open.back().members.push_back(std::string(name) + ": " + t + " @" +
                                      udec(bitpos) + "/" + udec(bitsize) +
                                      vis_suffix(visibility));
  return true;
}
inline bool finish_aggregate(void *h, const char *who) {
  if (!need_open(P(h), who)) return false;
  // A copy, not a reference, since the pop_back below destroys the entry while its text is still
  // needed.
  open_aggregate a = P(h)->open.back();
  P(h)->open.pop_back();
  if (a.in_method) return fault(P(h), std::string("method open at ") + who);
  return push(P(h), a.head + " {" + join(a.members, "; ") + "}");
}
inline bool end_struct_type(void *h) {
  return finish_aggregate(h, "end_struct_type");
}
inline bool start_class_type(void *h, const char *tag, unsigned int id,
                             bool structp, unsigned int size, bool vptr,
                             bool ownvptr) {
  std::string base;
  // The class that holds the virtual table pointer is on the stack only when there is such a
  // pointer and it is not the class's own. In the other cases a pop would take an operand that
  // belongs to something else.
  if (vptr && !ownvptr && !pop(P(h), &base, "start_class_type")) return false;
  open_aggregate a;
  a.head = aggregate_head(structp ? "class" : "union_class", tag, id, size);
  if (vptr) a.head += ownvptr ? " vptr own" : " vptr(" + base + ")";
  P(h)->open.push_back(a);
  return true;
}
inline bool class_static_member(void *h, const char *name, const char *physname,
                                debug_visibility visibility) {
  std::string t;
  if (!pop(P(h), &t, "class_static_member") ||
      !need_open(P(h), "class_static_member"))
    return false;
  P(h)->open.back().members.push_back("static " + std::string(name) + ": " + t +
                                      " = " + physname +
                                      vis_suffix(visibility));
  return true;
}
inline bool class_baseclass(void *h, bfd_vma bitpos, bool is_virtual,
                            debug_visibility visibility) {
  std::string t;
  if (!pop(P(h), &t, "class_baseclass") || !need_open(P(h), "class_baseclass"))
    return false;
  // Unlike for fields, the visibility is spelled out even when public, as in "base public @0: T".
  P(h)->open.back().members.push_back(
      std::string("base ") + (is_virtual ? "virtual " : "") +
      visibility_word(visibility) + " @" + udec(bitpos) + ": " + t);
  return true;
}
inline bool class_start_method(void *h, const char *name) {
  if (!need_open(P(h), "class_start_method")) return false;
  open_aggregate &a = P(h)->open.back();
  // Methods do not nest; class_end_method has to close one before the next starts.
  if (a.in_method) return fault(P(h), "method already open");
  a.in_method = true;
  a.method = name;
  // class_end_method leaves the finished method's variants in place, so without this they would
  // show up again under the next name.
  a.variants.clear();
  return true;
}
inline bool open_method(printer *p, const char *who) {
  if (!need_open(p, who)) return false;
  if (!p->open.back().in_method)
    return fault(p, std::string("no open method in ") + who);
  return true;
}
// The visibility is printed even when public: normalise_methods finds the end of a variant's type
// by the last such word, and drops the type before it.
inline std::string qualifiers(debug_visibility visibility, bool constp,
                              bool volatilep) {
  std::string s = std::string(" ") + visibility_word(visibility);
  if (constp) s += " const";
  if (volatilep) s += " volatile";
  return s;
}
inline bool class_method_variant(void *h, const char *physname,
                                 debug_visibility visibility, bool constp,
                                 bool volatilep, bfd_vma voffset,
                                 bool contextp) {
  std::string t, context;
  // The method type is on top and the context type, if any, beneath it, so this order of pops
  // matters.
  if (!pop(P(h), &t, "class_method_variant")) return false;
  if (contextp && !pop(P(h), &context, "class_method_variant")) return false;
  if (!open_method(P(h), "class_method_variant")) return false;
  std::string s = std::string(physname) + ": " + t +
                  qualifiers(visibility, constp, volatilep);
  // An offset of 0 is not printed, so a method in slot 0 differs from one without an offset only
  // by its context, if it has one.
  if (voffset != 0) s += " voffset " + udec(voffset);
  if (contextp) s += " context(" + context + ")";
  P(h)->open.back().variants.push_back(s);
  return true;
}
inline bool class_static_method_variant(void *h, const char *physname,
                                        debug_visibility visibility,
                                        bool constp, bool volatilep) {
  std::string t;
  if (!pop(P(h), &t, "class_static_method_variant") ||
      !open_method(P(h), "class_static_method_variant"))
    return false;
  P(h)->open.back().variants.push_back(
      "static " + std::string(physname) + ": " + t +
      qualifiers(visibility, constp, volatilep));
  return true;
}
inline bool class_end_method(void *h) {
  if (!open_method(P(h), "class_end_method")) return false;
  open_aggregate &a = P(h)->open.back();
  // The method becomes one more member text, so it keeps its place among fields and bases, and the
  // "; " that finish_aggregate puts before it is what normalise_methods searches for.
  a.members.push_back("method " + a.method + " {" + join(a.variants, "; ") +
                      "}");
  a.in_method = false;
  return true;
}
inline bool end_class_type(void *h) {
  return finish_aggregate(h, "end_class_type");
}
// Refers to the typedef by name without its definition; `normalise` later puts in the type from
// the matching "typedef NAME = TYPE" line.
inline bool typedef_type(void *h, const char *name) {
  return push(P(h), std::string("typedef(") + name + ")");
}
// Names the aggregate instead of repeating its members, so a struct with a pointer to itself still
// has a finite text, such as "ptr(tag(struct node #4))".
inline bool tag_type(void *h, const char *name, unsigned int id,
                     debug_type_kind kind) {
  std::string s = std::string("tag(") + kind_word(kind);
  if (name != nullptr) s += std::string(" ") + name;
  if (id != 0) s += " #" + std::to_string(id);
  return push(P(h), s + ")");
}
inline bool typedef_name(void *h, const char *name) {
  std::string t;
  if (!pop(P(h), &t, "typedef_name")) return false;
  line(P(h), std::string("typedef ") + name + " = " + t);
  return settled(P(h), "typedef_name");
}
inline bool tag_name(void *h, const char *tag) {
  std::string t;
  if (!pop(P(h), &t, "tag_name")) return false;
  line(P(h), std::string("tag ") + tag + " = " + t);
  return settled(P(h), "tag_name");
}
inline bool int_constant(void *h, const char *name, bfd_vma val) {
  line(P(h), std::string("int_constant ") + name + " = " + udec(val));
  // An untyped constant takes nothing from the stack, so a type found here was left by something
  // earlier.
  return settled(P(h), "int_constant");
}
inline bool float_constant(void *h, const char *name, double val) {
  char buf[64];
  // %g keeps six significant digits, so 3.14159265 prints as 3.14159 and constants that differ
  // only beyond that look equal.
  std::snprintf(buf, sizeof buf, "%g", val);
  line(P(h), std::string("float_constant ") + name + " = " + buf);
  return settled(P(h), "float_constant");
}
inline bool typed_constant(void *h, const char *name, bfd_vma val) {
  std::string t;
  if (!pop(P(h), &t, "typed_constant")) return false;
  line(P(h),
       std::string("typed_constant ") + name + ": " + t + " = " + udec(val));
  return settled(P(h), "typed_constant");
}
inline bool variable(void *h, const char *name, debug_var_kind kind,
                     bfd_vma val) {
  std::string t;
  if (!pop(P(h), &t, "variable")) return false;
  // Kinds with a fixed address print in hex, the form in which without_sections looks for section
  // bits to strip. Frame offsets and register numbers print as signed decimals, so a local at -8
  // reads "-8" and not as a huge address.
  bool address = kind == DEBUG_GLOBAL || kind == DEBUG_STATIC ||
                 kind == DEBUG_LOCAL_STATIC;
  line(P(h), std::string("variable ") + name + ": " + t + " " + var_word(kind) +
                 " " + (address ? hex(val) : dec((bfd_signed_vma)val)));
  return settled(P(h), "variable");
}
inline bool start_function(void *h, const char *name, bool global) {
  std::string t;
  if (!pop(P(h), &t, "start_function")) return false;
  line(P(h), std::string("function ") + name +
                 (global ? " global: " : " static: ") + t);
  // Raised after the function's own line, so that line stays at the outer level and the
  // parameters, variables and blocks that follow are indented.
  P(h)->depth++;
  return settled(P(h), "start_function");
}
inline bool function_parameter(void *h, const char *name, debug_parm_kind kind,
                               bfd_vma val) {
  std::string t;
  if (!pop(P(h), &t, "function_parameter")) return false;
  // The value is a signed decimal for all parameter kinds, be it a frame offset or a register
  // number.
  line(P(h), std::string("param ") + name + ": " + t + " " + parm_word(kind) +
                 " " + dec((bfd_signed_vma)val));
  return settled(P(h), "function_parameter");
}
inline bool start_block(void *h, bfd_vma addr) {
  line(P(h), "block " + hex(addr));
  P(h)->depth++;
  return true;
}
inline bool end_block(void *h, bfd_vma addr) {
  // Lowered before printing, so "end_block" lines up with the "block" line that start_block
  // printed before raising the depth.
  P(h)->depth--;
  line(P(h), "end_block " + hex(addr));
  return true;
}
inline bool end_function(void *h) {
  // Undoes the step made in start_function, in the same order as end_block.
  P(h)->depth--;
  line(P(h), "end_function");
  return true;
}
inline bool lineno(void *h, const char *file, unsigned long number,
                   bfd_vma addr) {
  line(P(h), std::string("line ") + file + ":" + std::to_string(number) + " " +
                 hex(addr));
  return true;
}

// The entries are matched to debug_writer_ops by position alone. Several callbacks share a
// signature, such as pointer_type and reference_type, so two of them swapped would still compile
// and print the wrong word.
inline const debug_writer_ops ops = {
    start_compilation_unit,
    start_source,
    empty_type,
    void_type,
    int_type,
    float_type,
    complex_type,
    bool_type,
    enum_type,
    pointer_type,
    function_type,
    reference_type,
    range_type,
    array_type,
    set_type,
    offset_type,
    method_type,
    const_type,
    volatile_type,
    start_struct_type,
    struct_field,
    end_struct_type,
    start_class_type,
    class_static_member,
    class_baseclass,
    class_start_method,
    class_method_variant,
    class_static_method_variant,
    class_end_method,
    end_class_type,
    typedef_type,
    tag_type,
    typedef_name,
    tag_name,
    int_constant,
    float_constant,
    typed_constant,
    variable,
    start_function,
    function_parameter,
    start_block,
    end_block,
    end_function,
    lineno,
    nullptr,
};

// Walks STORE once and returns the text; a failed walk ends with
// "!! debug_write failed".
inline std::string print_store(debug_store *store) {
  // Made afresh for each call, so no text, stack or depth carries over from one store to the next.
  printer p;
  bool ok = debug_write(store, &ops, &p);
  // The only check for aggregates that were started and not ended. It is skipped after a failed
  // walk, where leftovers are to be expected.
  if (ok && (!p.stack.empty() || !p.open.empty()))
    fault(&p, "stack not empty at end");
  // Added after the text printed so far, which is kept to show how far the walk got.
  if (!ok) p.out += "!! debug_write failed\n";
  return p.out;
}

}  // namespace print_writer

#endif

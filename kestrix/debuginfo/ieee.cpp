// The IEEE-695 debugging reader: one walk over the records of a ".debug"
// section, from the first byte to the last, rebuilding compilation units,
// source files, functions, blocks, variables and line numbers in the
// debug_store through the builder operations.  Type records and the C++
// class descriptions are read by ieee_types.cpp.
//
// The records are outside data: every primitive checks the end of the
// section before it reads, indexes are bounded by the size of the section
// so that the tables stay proportional to it, and every failure is one
// message and a false result.  Names are copied into the store; nothing
// keeps pointing into the section's bytes after the call.

#include "debuginfo/ieee.h"

#include <cstdio>
#include <cstring>

#include "debuginfo/ieee_internal.h"

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void report_ieee_error(ieee_read_state *state, const bfd_byte *pos,
                       const char *message) {
  // With a null position the message carries no offset. A position at or past the end is reported
  // without its byte, because reading *pos there would leave the section. Otherwise the line ends
  // with the byte in hex, as in "a.o: 0x1a: invalid number (0x95)".
  const char *file = state->input ? bfd_get_filename(state->input) : "";
  if (pos == nullptr)
    fprintf(stderr, "%s: %s\n", file, message);
  else if (pos >= state->data_end)
    fprintf(stderr, "%s: 0x%lx: %s (end of data)\n", file,
            (unsigned long)(pos - state->data), message);
  else
    fprintf(stderr, "%s: 0x%lx: %s (0x%x)\n", file,
            (unsigned long)(pos - state->data), message, *pos);
}

// The result is false in every case, so a reader can print the message and fail in one return
// statement.
static bool report_end(ieee_read_state *state) {
  report_ieee_error(state, nullptr, "unexpected end of debugging information");
  return false;
}

// ---------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------

bool read_number(ieee_read_state *state, const bfd_byte **pp, bfd_vma *value) {
  // Bytes up to 0x7F are the number itself, and 0x80 to 0x88 announce 0 to 8 big-endian bytes. So
  // 0x25 gives 37, 0x82 0x12 0x34 gives 0x1234, and 0x80 alone gives 0. *pp and *value change only
  // on success.
  const bfd_byte *p = *pp;
  if (p >= state->data_end) return report_end(state);
  unsigned int b = *p;
  if (b <= 0x7F) {
    *value = b;
    *pp = p + 1;
    return true;
  }
  if (b > 0x88) {
    report_ieee_error(state, p, "invalid number");
    return false;
  }
  size_t count = b - 0x80;
  // The bytes that remain are compared with the count, so no pointer past the end is ever formed.
  // The check above has shown that p + 1 is at most data_end.
  if ((size_t)(state->data_end - p - 1) < count) return report_end(state);
  uint64_t v = 0;
  for (size_t i = 0; i < count; i++) v = (v << 8) | p[1 + i];
  // Values are address-sized: of a longer number the low 32 bits stay.
  *value = (bfd_vma)(v & 0xFFFFFFFFu);
  *pp = p + 1 + count;
  return true;
}

// Tells "no number here" apart from a failure. When the next byte cannot start a number, or the
// data has ended, the result is true with *present false, and *pp and *value stay as they were. A
// number that starts but is cut short still fails.
bool read_optional_number(ieee_read_state *state, const bfd_byte **pp,
                          bfd_vma *value, bool *present) {
  if (*pp >= state->data_end || **pp > 0x88) {
    *present = false;
    return true;
  }
  *present = true;
  return read_number(state, pp, value);
}

// The first byte is the length itself up to 0x7F. 0xDE puts the length in one more byte and 0xDF
// in two, high byte first, so 0xDF 0x01 0x02 announces 258 characters. The name points into the
// section and has no terminating null, so it must travel with its length and be copied before the
// store gets it.
bool read_id(ieee_read_state *state, const bfd_byte **pp, const char **name,
             size_t *length) {
  const bfd_byte *p = *pp;
  const bfd_byte *end = state->data_end;
  if (p >= end) return report_end(state);
  size_t len;
  const bfd_byte *chars;
  if (*p <= 0x7F) {
    len = *p;
    chars = p + 1;
  } else if (*p == 0xDE) {
    if (end - p < 2) return report_end(state);
    len = p[1];
    chars = p + 2;
  } else if (*p == 0xDF) {
    if (end - p < 3) return report_end(state);
    len = ((size_t)p[1] << 8) | p[2];
    chars = p + 3;
  } else {
    report_ieee_error(state, p, "invalid string length");
    return false;
  }
  // The characters must lie wholly inside the section; an empty name passes even when it ends
  // exactly at data_end.
  if ((size_t)(end - chars) < len) return report_end(state);
  *name = reinterpret_cast<const char *>(chars);
  *length = len;
  *pp = chars + len;
  return true;
}

bool read_optional_id(ieee_read_state *state, const bfd_byte **pp,
                      const char **name, size_t *length, bool *present) {
  // Only a byte that cannot start a name makes it absent. Unlike read_optional_number, the end of
  // the data is not taken as absence here: it goes on to read_id, which reports it and fails.
  if (*pp < state->data_end && **pp >= 0x80 && **pp != 0xDE && **pp != 0xDF) {
    *present = false;
    return true;
  }
  *present = true;
  return read_id(state, pp, name, length);
}

// Values are kept as unsigned 32-bit quantities, so the sign has to be recovered from bit 31:
// 0xFFFFFFFC becomes -4, while 0x7FFFFFFF stays positive.
bfd_signed_vma ieee_signed_value(bfd_vma value) {
  return (bfd_signed_vma)(int32_t)(uint32_t)value;
}

// The first section of the input, in the library's order, whose target
// index is N; null when there is none.
static asection *section_by_target_index(ieee_read_state *state, bfd_vma n) {
  if (state->input == nullptr) return nullptr;
  for (asection *s = state->input->sections; s != nullptr; s = s->next)
    if ((bfd_vma)(unsigned)s->target_index == n) return s;
  return nullptr;
}

// Evaluates a postfix expression on a small stack: numbers and section addresses are pushed, and
// an operator replaces its operands by the result. With section 1 at 0x1000, the bytes 0xD2 0x01
// 0x10 0xA5 push 0x1000, push 0x10 and leave 0x1010. The terminator rule lets a record be followed
// directly by the next one.
bool read_expression(ieee_read_state *state, const bfd_byte **pp,
                     bfd_vma *value) {
  const bfd_byte *start = *pp;
  bfd_vma stack[IEEE_EXPRESSION_STACK];
  int depth = 0;
  for (;;) {
    const bfd_byte *at = *pp;
    bfd_vma v;
    bool present;
    if (!read_optional_number(state, pp, &v, &present)) return false;
    if (present) {
      // The depth is checked before each push, here and for section addresses, because the stack
      // is a fixed array and the data decides how many values arrive.
      if (depth == IEEE_EXPRESSION_STACK) {
        report_ieee_error(state, at, "expression stack overflow");
        return false;
      }
      stack[depth++] = v;
      continue;
    }
    // The end of the data ends an expression like a record code does.
    unsigned int c = at < state->data_end ? *at : 0xFF;
    // 0x90 is an explicit terminator and is consumed. A code from 0xE0 up belongs to the next
    // record, so *pp stays on it for the caller. The end of the data, read as 0xFF, likewise moves
    // nothing.
    if (c >= 0xE0 || c == 0x90) {
      if (c == 0x90) *pp = at + 1;
      // Exactly one value must be left. An empty expression (depth 0) and two numbers without an
      // operator (depth 2) are both refused, and *value is then not written.
      if (depth != 1) {
        report_ieee_error(state, start, "expression stack mismatch");
        return false;
      }
      *value = stack[0];
      return true;
    }
    *pp = at + 1;
    if (c == 0xA5 || c == 0xA6) {
      if (depth < 2) {
        report_ieee_error(state, at, "expression stack underflow");
        return false;
      }
      // Both codes add. The sum is cut to 32 bits like the numbers themselves, so 0xFFFFFFFF plus
      // 2 gives 1.
      stack[depth - 2] = (stack[depth - 2] + stack[depth - 1]) & 0xFFFFFFFFu;
      depth--;
    } else if (c == 0xD2) {
      // The section number follows the operator as an ordinary number and does not come from the
      // stack.
      bfd_vma n;
      if (!read_number(state, pp, &n)) return false;
      asection *s = section_by_target_index(state, n);
      if (s == nullptr) {
        report_ieee_error(state, at, "unknown section");
        return false;
      }
      if (depth == IEEE_EXPRESSION_STACK) {
        report_ieee_error(state, at, "expression stack overflow");
        return false;
      }
      stack[depth++] = bfd_section_vma(s);
    } else {
      report_ieee_error(state, at, "unsupported IEEE expression operator");
    }
  }
}

// Reads an assignment record and hands back its expression value. The name index must be present
// but is dropped, so callers rely on the order of the records and not on which name they assign.
// After a failure *pp may stand inside the record; callers give up and do not rewind.
bool require_asn(ieee_read_state *state, const bfd_byte **pp, bfd_vma *value) {
  const bfd_byte *p = *pp;
  if (state->data_end - p < 2 || p[0] != IEEE_READ_ASN ||
      p[1] != IEEE_READ_NAME_PREFIX) {
    report_ieee_error(state, p, "missing required ASN");
    return false;
  }
  *pp = p + 2;
  bfd_vma name_index;
  return read_number(state, pp, &name_index) &&
         read_expression(state, pp, value);
}

// The string counterpart of require_asn: the record must have type index 0 and attribute 65, and
// its text is the result. The type index is read as a plain number, so no slot in the type table
// is made for it. The text still points into the section.
bool require_atn65(ieee_read_state *state, const bfd_byte **pp,
                   const char **name, size_t *length) {
  const bfd_byte *p = *pp;
  if (state->data_end - p < 2 || p[0] != IEEE_READ_ATN ||
      p[1] != IEEE_READ_NAME_PREFIX) {
    report_ieee_error(state, p, "missing required ATN65");
    return false;
  }
  *pp = p + 2;
  bfd_vma name_index, type_index, attribute;
  if (!read_number(state, pp, &name_index) ||
      !read_number(state, pp, &type_index) ||
      !read_number(state, pp, &attribute))
    return false;
  if (type_index != 0 || attribute != 65) {
    report_ieee_error(state, p, "bad ATN65 record");
    return false;
  }
  return read_id(state, pp, name, length);
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

// The tables start with 4 entries and double until the index fits; an
// index that no input of this size can need is refused, so a stray huge
// index cannot make them grow without bound.
template <typename T>
static void grow_table(std::vector<T> *table, size_t n) {
  // Index 3 in an empty table gives 4 entries, index 4 gives 8. New entries are value-initialized,
  // which is why an unused entry can be told by its null name or type. Growing may move the
  // entries, so pointers and references into a table must be taken after this call.
  size_t size = table->empty() ? 4 : table->size();
  while (size <= n) size *= 2;
  if (size > table->size()) table->resize(size, T{});
}

bool grow_variable_table(ieee_read_state *state, const bfd_byte *pos,
                         bfd_vma index) {
  // The index is a raw name index, and the table starts at IEEE_FIRST_NAME. An index below that
  // wraps to a huge unsigned value and is refused by the same comparison.
  if (index - IEEE_FIRST_NAME >= state->index_limit) {
    report_ieee_error(state, pos, "illegal variable index");
    return false;
  }
  grow_table(&state->variables, index - IEEE_FIRST_NAME);
  return true;
}

bool ensure_type_slot(ieee_read_state *state, const bfd_byte *pos, size_t n,
                      bool placeholder) {
  if (n >= state->index_limit) {
    report_ieee_error(state, pos, "illegal type index");
    return false;
  }
  grow_table(&state->types, n);
  reader_type &entry = state->types[n];
  // A type may be referred to before its own record has been read. With placeholder set, such an
  // entry gets an indirect type over a new cell, which can be filled later while the types built
  // on it stay valid. The cell is allocated apart from the table, so growth does not move it.
  if (placeholder && entry.type == nullptr) {
    entry.slot = (debug_type **)debug_alloc(sizeof(debug_type *));
    entry.type = debug_make_indirect_type(state->store, entry.slot, nullptr);
    if (entry.type == nullptr) return false;
  }
  return true;
}

// The named variable-table entry of name index N, or null.
static reader_variable *named_variable(ieee_read_state *state, bfd_vma n) {
  // The lower bound is tested first, so the subtraction cannot wrap. An entry inside the table
  // that has had no name record counts as missing too.
  if (n < IEEE_FIRST_NAME || n - IEEE_FIRST_NAME >= state->variables.size())
    return nullptr;
  reader_variable *v = &state->variables[n - IEEE_FIRST_NAME];
  return v->name != nullptr ? v : nullptr;
}

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

unsigned long ieee_reader_register_number(enum bfd_architecture arch,
                                          unsigned long reg) {
  // The library of this build knows no i960, so only the 680x0 family
  // renumbers.
  if (arch == bfd_arch_m68k) return reg >= 16 ? reg + 2 : reg;
  return reg;
}

static unsigned long reader_register_number(ieee_read_state *state,
                                            bfd_vma reg) {
  enum bfd_architecture arch =
      state->input ? bfd_get_arch(state->input) : bfd_arch_unknown;
  return ieee_reader_register_number(arch, reg);
}

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

// The return type of a function block: a function type stands for its
// return type.
static bool read_function_type(ieee_read_state *state, const bfd_byte **pp,
                               const bfd_byte *kind_at, debug_type **type,
                               long *function_type_index) {
  const bfd_byte *at = *pp;
  bfd_vma index;
  if (!read_number(state, pp, &index)) return false;
  // Low indexes mean built-in types, which have no slot in the type table. -1 records that, and
  // read_cxx_defaults later refuses such a function because there are no argument cells to change.
  if (index < IEEE_FIRST_TYPE) {
    *type = ieee_builtin_type(state, kind_at, (unsigned)index);
    if (*type == nullptr) return false;
    *function_type_index = -1;
  } else {
    if (!ensure_type_slot(state, at, index - IEEE_FIRST_TYPE, true))
      return false;
    *type = state->types[index - IEEE_FIRST_TYPE].type;
    *function_type_index = (long)(index - IEEE_FIRST_TYPE);
  }
  if (debug_get_type_kind(state->store, *type) == DEBUG_KIND_FUNCTION)
    *type = debug_get_return_type(state->store, *type);
  return *type != nullptr;
}

// Reads up to six optional numbers.
static bool skip_optional_numbers(ieee_read_state *state, const bfd_byte **pp) {
  // Stops at the first number that is missing. A seventh number would be left in place for the
  // caller.
  for (int i = 0; i < 6; i++) {
    bfd_vma v;
    bool present;
    if (!read_optional_number(state, pp, &v, &present)) return false;
    if (!present) break;
  }
  return true;
}

static const char dummy_cxx_block[] = "__XRYCPP";

// Opens a block: reads the header shared by all kinds, then the fields of its kind, tells the
// store, and pushes an entry that read_be pops to learn how the block must be closed. The entry
// has to carry everything the end record needs, because that record does not repeat the kind.
static bool read_bb(ieee_read_state *state, const bfd_byte **pp) {
  const bfd_byte *kind_at = *pp + 1;
  if (kind_at >= state->data_end) return report_end(state);
  int kind = *kind_at;
  *pp = kind_at + 1;
  bfd_vma unused;
  const char *name;
  size_t length;
  if (!read_number(state, pp, &unused) || !read_id(state, pp, &name, &length))
    return false;

  reader_block block = {kind, nullptr, -1, false};
  debug_store *store = state->store;
  switch (kind) {
    case 1:
      if (!debug_set_filename(store, copy_name(name, length))) return false;
      break;
    case 2:
      if (!debug_set_filename(store, "*global*")) return false;
      break;
    case 3:
      break;
    case 4:
    case 6: {
      debug_type *return_type;
      bfd_vma start;
      if (!read_number(state, pp, &unused) ||
          !read_function_type(state, pp, kind_at, &return_type,
                              &block.function_type_index) ||
          !read_expression(state, pp, &start))
        return false;
      // An unnamed block of kind 6 is a lexical block inside a function. It is pushed under a kind
      // of its own so that read_be ends a block and not a function. Its type index goes back to
      // -1, so default-value records are not accepted while it is innermost.
      if (kind == 6 && length == 0) {
        block.kind = IEEE_NESTED_BLOCK;
        block.function_type_index = -1;
        if (!debug_start_block(store, start)) return false;
      } else if (kind == 6 && length == sizeof dummy_cxx_block - 1 &&
                 memcmp(name, dummy_cxx_block, length) == 0) {
        // A block with this name is a container for C++ records and not a real function. Nothing
        // is started in the store, and the mark stops read_be from ending a function that was
        // never begun. The comparison uses the length because the name has no terminating null.
        block.skip = true;
      } else if (!debug_record_function(store, copy_name(name, length),
                                        return_type, kind == 4, start)) {
        return false;
      }
      break;
    }
    case 5:
      if (!skip_optional_numbers(state, pp)) return false;
      // The name is kept in the entry as well, so that read_be can return to this file when a file
      // nested in it ends.
      block.filename = copy_name(name, length);
      if (!debug_start_source(store, block.filename)) return false;
      break;
    case 10: {
      bool present;
      if (!read_id(state, pp, &name, &length) ||
          !read_number(state, pp, &unused) ||
          !read_optional_id(state, pp, &name, &length, &present) ||
          !skip_optional_numbers(state, pp))
        return false;
      break;
    }
    case 11: {
      bool present;
      if (!read_number(state, pp, &unused) ||
          !read_number(state, pp, &unused) ||
          !read_expression(state, pp, &unused) ||
          !read_optional_number(state, pp, &unused, &present))
        return false;
      break;
    }
    default:
      report_ieee_error(state, kind_at, "unknown BB type");
      return false;
  }
  // The stack has a fixed size, so the depth is checked before the entry is written. The store has
  // already been told about the block by then, which is harmless only because this failure ends
  // the whole read.
  if (state->block_count == IEEE_MAX_BLOCKS) {
    report_ieee_error(state, nullptr, "stack overflow");
    return false;
  }
  state->blocks[state->block_count++] = block;
  return true;
}

// Closes the innermost block. The popped entry decides whether an end expression follows; reading
// one too many or too few would put the walk out of step with the records.
static bool read_be(ieee_read_state *state, const bfd_byte **pp) {
  *pp += 1;
  if (state->block_count == 0) {
    report_ieee_error(state, *pp, "stack underflow");
    return false;
  }
  reader_block block = state->blocks[--state->block_count];
  bfd_vma end;
  switch (block.kind) {
    case 2:
      // Later name records can reuse indexes and overwrite entries, so the table is saved as the
      // global block leaves it. read_cxx_reference searches this copy second. The copied entries
      // share their type cells with the originals, so a change made through either one is seen by
      // both.
      state->global_variables = state->variables;
      return true;
    case 4:
    case 6:
      if (!read_expression(state, pp, &end)) return false;
      // The store receives the address after the block: an end value of 0x10FF closes the function
      // at 0x1100. A skipped block has had its expression read just the same, to keep the walk in
      // step.
      return block.skip || debug_end_function(state->store, end + 1);
    case IEEE_NESTED_BLOCK:
      return read_expression(state, pp, &end) &&
             debug_end_block(state->store, end + 1);
    case 5:
      // Goes back to the nearest source file that is still open, as at the end of an included
      // file. With none open, nothing is told to the store.
      for (int i = state->block_count - 1; i >= 0; i--)
        if (state->blocks[i].kind == 5)
          return debug_start_source(state->store, state->blocks[i].filename);
      return true;
    case 11:
      return read_expression(state, pp, &end);
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// Names and attributes
// ---------------------------------------------------------------------------

static bool read_nn(ieee_read_state *state, const bfd_byte **pp) {
  *pp += 1;
  const bfd_byte *n_at = *pp;
  bfd_vma n;
  const char *name;
  size_t length;
  if (!read_number(state, pp, &n)) return false;
  if (n < IEEE_FIRST_NAME) {
    report_ieee_error(state, n_at, "illegal variable index");
    return false;
  }
  if (!read_id(state, pp, &name, &length) ||
      !grow_variable_table(state, n_at, n))
    return false;
  // The reference is taken after the table has grown, since growing may move the entries. The name
  // is left pointing into the section; read_atn copies it when an attribute record uses it.
  reader_variable &v = state->variables[n - IEEE_FIRST_NAME];
  v.name = name;
  v.name_length = length;
  return true;
}

// Reads COUNT misc records that are not C++ descriptions, and drops them.
static bool skip_misc_records(ieee_read_state *state, const bfd_byte **pp,
                              bfd_vma count) {
  // The records must still be parsed to find where they end, so a malformed one fails although its
  // value is not used.
  for (bfd_vma i = 0; i < count; i++) {
    const bfd_byte *p = *pp;
    if (p >= state->data_end) return report_end(state);
    bfd_vma value;
    const char *name;
    size_t length;
    if (*p == IEEE_READ_ASN) {
      if (!require_asn(state, pp, &value)) return false;
    } else if (*p == IEEE_READ_ATN) {
      if (!require_atn65(state, pp, &name, &length)) return false;
    } else {
      report_ieee_error(state, p, "bad misc record");
      return false;
    }
  }
  return true;
}

// Whether the innermost open block is a function (kind 4 or 6).
static bool in_function_block(ieee_read_state *state) {
  if (state->block_count == 0) return false;
  int kind = state->blocks[state->block_count - 1].kind;
  return kind == 4 || kind == 6;
}

// Handles an attribute record: it ties a name to a type and, by attribute number, records a
// variable, a line or nothing, or passes on the misc records that follow. The caller has checked
// the first two bytes, which are skipped here. Name index 0 means no variable, so var stays null
// and the name is empty.
static bool read_atn(ieee_read_state *state, const bfd_byte **pp) {
  *pp += 2;
  const bfd_byte *n_at = *pp;
  bfd_vma n, attribute;
  debug_type *type;
  if (!read_number(state, pp, &n) || !read_type_index(state, pp, &type))
    return false;
  const bfd_byte *attribute_at = *pp;
  if (!read_number(state, pp, &attribute)) return false;

  debug_store *store = state->store;
  reader_variable *var = nullptr;
  const char *name = "";
  if (n != 0) {
    if (n < IEEE_FIRST_NAME) {
      report_ieee_error(state, n_at, "illegal variable index");
      return false;
    }
    var = named_variable(state, n);
    if (var == nullptr) {
      // Only attribute 62, the header of misc records, may use an index without a name record. It
      // gets an entry with an empty name, which no longer counts as missing.
      if (attribute != 62) {
        report_ieee_error(state, n_at, "undefined variable in ATN");
        return false;
      }
      if (!grow_variable_table(state, n_at, n)) return false;
      var = &state->variables[n - IEEE_FIRST_NAME];
      var->name = "";
      var->name_length = 0;
    }
    var->type = type;
    name = copy_name(var->name, var->name_length);

    // A pointer-typed variable keeps its type in a cell that a C++
    // reference record may turn into a reference.
    switch (attribute) {
      case 1:
      case 2:
      case 3:
      case 5:
      case 8:
      case 10:
        // The store is given an indirect type over the cell in place of the pointer type. When a
        // reference record later rewrites the cell, the variable that is already recorded changes
        // with it. The cell must be filled before the indirect type is made and used.
        if (debug_get_type_kind(store, type) == DEBUG_KIND_POINTER) {
          var->reference_slot =
              (debug_type **)debug_alloc(sizeof(debug_type *));
          *var->reference_slot = type;
          type = debug_make_indirect_type(store, var->reference_slot, nullptr);
          if (type == nullptr) return false;
          var->type = type;
        }
        break;
      default:
        break;
    }
  }
  // The kind is what find_reference_variable matches reference records against. Records without a
  // name have no entry to mark.
  auto set_kind = [var](int kind) {
    if (var != nullptr) var->kind = kind;
  };

  bfd_vma v1, v2;
  bool present;
  const char *id;
  size_t id_length;
  switch (attribute) {
    case 1:
      if (!read_number(state, pp, &v1)) return false;
      set_kind(IEEE_VAR_LOCAL);
      return debug_record_variable(store, name, type, DEBUG_LOCAL, v1);
    case 2:
      if (!read_number(state, pp, &v1)) return false;
      set_kind(IEEE_VAR_LOCAL);
      return debug_record_variable(store, name, type, DEBUG_REGISTER,
                                   reader_register_number(state, v1));
    case 3:
      if (!require_asn(state, pp, &v1)) return false;
      if (in_function_block(state)) {
        set_kind(IEEE_VAR_LOCAL);
        return debug_record_variable(store, name, type, DEBUG_LOCAL_STATIC, v1);
      }
      set_kind(IEEE_VAR_STATIC);
      return debug_record_variable(store, name, type, DEBUG_STATIC, v1);
    case 4:
    case 5:
      // Nothing is recorded in the store here; only the kind is noted, so that a reference record
      // can find the name.
      set_kind(IEEE_VAR_EXTERNAL);
      return true;
    case 7:
      // v2 is reused for numbers that are read and dropped. Only the last read counts: the
      // required assignment gives the address of line v1. The second optional number is tried only
      // if the first was there.
      if (!read_number(state, pp, &v1) || !read_number(state, pp, &v2) ||
          !read_optional_number(state, pp, &v2, &present) ||
          (present && !read_optional_number(state, pp, &v2, &present)) ||
          !require_asn(state, pp, &v2))
        return false;
      return debug_record_line(store, v1, v2);
    case 8:
      if (!require_asn(state, pp, &v1)) return false;
      set_kind(IEEE_VAR_GLOBAL);
      return debug_record_variable(store, name, type, DEBUG_GLOBAL, v1);
    case 9:
      return read_number(state, pp, &v1);
    case 10:
      if (!read_number(state, pp, &v1) ||
          !read_optional_number(state, pp, &v2, &present))
        return false;
      set_kind(IEEE_VAR_LOCAL);
      return debug_record_variable(store, name, type, DEBUG_REGISTER, v1);
    case 11:
      report_ieee_error(state, attribute_at, "unsupported ATN11");
      return true;
    case 12:
      if (!read_number(state, pp, &v1) || !read_number(state, pp, &v1) ||
          !read_optional_number(state, pp, &v1, &present) ||
          (present && !read_optional_number(state, pp, &v1, &present)) ||
          (present && !read_optional_number(state, pp, &v1, &present)))
        return false;
      // The operands have been read by now, so the walk can go on with the next record. The
      // message does not make the read fail.
      report_ieee_error(state, attribute_at, "unsupported ATN12");
      return true;
    case 16:
      if (!read_number(state, pp, &v1) ||
          !read_optional_number(state, pp, &v1, &present) ||
          (present && !read_optional_number(state, pp, &v1, &present)) ||
          (present && !read_optional_id(state, pp, &id, &id_length, &present)))
        return false;
      // The assignment is optional here, so the next byte is looked at first; require_asn would
      // report its absence as an error.
      if (*pp < state->data_end && **pp == IEEE_READ_ASN &&
          !require_asn(state, pp, &v1))
        return false;
      return true;
    case 19:
      if (!read_number(state, pp, &v1) ||
          !read_optional_number(state, pp, &v1, &present))
        return false;
      // A missing flag counts as 0 and makes the symbol static; any other value makes it global.
      // It has no type of its own and is recorded as void.
      if (!present) v1 = 0;
      if (!require_asn(state, pp, &v2)) return false;
      type = debug_make_void_type(store);
      return type != nullptr &&
             debug_record_variable(store, name, type,
                                   v1 != 0 ? DEBUG_GLOBAL : DEBUG_STATIC, v2);
    case 62:
    case 63:
    case 64: {
      bfd_vma misc_kind, count;
      if (!read_number(state, pp, &misc_kind) ||
          !read_number(state, pp, &count) ||
          !read_optional_id(state, pp, &id, &id_length, &present))
        return false;
      // Attribute 62 with kind 80 introduces C++ records, which carry meaning. Other misc records
      // are counted off and dropped.
      if (attribute == 62 && misc_kind == 80) {
        if (present) {
          report_ieee_error(state, attribute_at,
                            "unexpected string in C++ misc");
          return false;
        }
        return read_cxx_misc(state, pp, count);
      }
      return skip_misc_records(state, pp, count);
    }
    default:
      report_ieee_error(state, attribute_at, "unknown ATN type");
      return false;
  }
}

// ---------------------------------------------------------------------------
// The entry
// ---------------------------------------------------------------------------

bool read_ieee_debugging_info(debug_store *store, bfd *input,
                              const bfd_byte *data, bfd_size_type length) {
  // The value-initialized state starts with empty tables and an empty block stack. The index limit
  // grows with the section, so a small section cannot ask for large tables.
  ieee_read_state state{};
  state.store = store;
  state.input = input;
  state.data = data;
  state.data_end = data + length;
  state.index_limit = length + IEEE_INDEX_ALLOWANCE;

  const bfd_byte *p = data;
  while (p < state.data_end) {
    bool ok;
    switch (*p) {
      case IEEE_READ_BB:
        ok = read_bb(&state, &p);
        break;
      case IEEE_READ_BE:
        ok = read_be(&state, &p);
        break;
      case IEEE_READ_NN:
        ok = read_nn(&state, &p);
        break;
      case IEEE_READ_TY:
        ok = read_ty(&state, &p);
        break;
      case IEEE_READ_ATN:
        // The attribute code alone is not enough; its second byte must be the name prefix. Without
        // it the record falls through to the error for unexpected record types.
        if (state.data_end - p >= 2 && p[1] == IEEE_READ_NAME_PREFIX) {
          ok = read_atn(&state, &p);
          break;
        }
        [[fallthrough]];
      default:
        report_ieee_error(
            &state, p,
            *p <= 0x88 ? "unexpected number" : "unexpected record type");
        ok = false;
        break;
    }
    // The first failure ends the walk, because the start of the next record is then unknown. What
    // was stored before it stays in the store.
    if (!ok) return false;
  }
  // A section may end between two records and still be incomplete, so open blocks are an error
  // even when each record was read.
  if (state.block_count != 0) {
    report_ieee_error(&state, nullptr, "blocks left on stack at end");
    return false;
  }
  return true;
}

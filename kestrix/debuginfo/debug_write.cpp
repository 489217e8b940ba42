// Walking a debug_store for a writer.
//
// A writer never looks into the store: it hands debug_write a table of
// callbacks and its own handle, and the walk calls them in a fixed order,
// emitting operand types just before the callback that consumes them so the
// writer can keep its types on a stack.  Within one pass every typedef name,
// tag and structure payload is written once and referred to afterwards,
// which keeps the output small and makes cyclic type graphs finite.  Each
// structure, union and class met in a pass gets a class id; structurally
// equal ones (same kind, same tag, equal members) share an id, so a writer
// can recognise a class repeated in several compilation units.  Unnamed
// types, though, are written out in full at every use, and class ids
// compare each class with the earlier ones; so a pass counts the types it
// writes and the work of its comparisons, gives up past budgets that grow
// with the store, and fails on types nested deeper than the stack allows.
// A small hostile input of deeply shared types thus cannot make it run for
// ever or crash, while real input stays far below every limit.

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "debuginfo/debug.h"

namespace {

constexpr bfd_vma all_ones = (bfd_vma)-1;

// State of one walk, besides what lives in the store.
struct write_pass {
  debug_store *store;           // the store being written
  const debug_writer_ops *ops;  // the writer's callbacks
  void *handle;                 // the writer's handle
  // Generation of the innermost structure payload being written; an
  // INDIRECT type met again in the same generation closes a cycle that no
  // payload breaks.
  unsigned long generation;
  unsigned long generations;  // generations handed out so far
  debug_name *defining;       // typedef object whose type is being written
  unsigned long written;      // types written so far in this pass
  unsigned long budget;       // the most types the pass may write
  // The unit's lines by the section part of their addresses, sorted by
  // address, with a written flag each; used instead of the store's line
  // cursor when the unit's addresses have section parts, since functions
  // are then not written in address order.
  struct section_line {
    bfd_vma addr;  // its address
    size_t index;  // its place in the unit's lines
    bool written;  // already handed to the writer
  };
  // The file of each line of the unit, while its lines are sectioned.
  std::vector<const debug_file *> line_files{};
  std::map<bfd_vma, std::vector<section_line>> section_lines{};
  bfd_vma function_start = 0;  // start of the function being written
  // Which typedef names may be referred to before their objects are
  // written (typedef objects of the units' files are marked in_file).
  bool (*forward_typedef)(void *handle, const char *name,
                          debug_type_kind kind) = nullptr;
  bool sectioned = false;
  size_t write_run = 0;  // run of the unit's next line to write
};

bool same_string(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a[0] == b[0] && std::strcmp(a, b) == 0;
}

bool is_aggregate(debug_type_kind kind) {
  return kind == DEBUG_KIND_STRUCT || kind == DEBUG_KIND_UNION ||
         kind == DEBUG_KIND_CLASS || kind == DEBUG_KIND_UNION_CLASS;
}

// Replaces INDIRECT types by their slots' types; null for an empty slot or
// a chain of slots that comes back on itself.
debug_type *strip_indirect(debug_type *t) {
  debug_type *saved = t;
  unsigned long power = 1, length = 0;
  while (t != nullptr && t->kind == DEBUG_KIND_INDIRECT) {
    debug_indirect_type *i = t->u.kindirect;
    if (i->slot == nullptr) return nullptr;
    t = *i->slot;
    if (t == saved) return nullptr;
    if (++length == power) {
      saved = t;
      power *= 2;
      length = 0;
    }
  }
  return t;
}

// ---------------------------------------------------------------------------
// Type equality
// ---------------------------------------------------------------------------

// Pushes a pair onto the store's compare list for the life of the object.
struct compare_guard {
  debug_store *store;
  compare_guard(debug_store *s, debug_type *t1, debug_type *t2) : store(s) {
    // Popped entries are reused, so comparisons do not grow the arena.
    debug_type_compare *entry = debug_arena.free_compares;
    if (entry != nullptr)
      debug_arena.free_compares = entry->next;
    else
      entry = static_cast<debug_type_compare *>(
          debug_alloc(sizeof(debug_type_compare)));
    entry->next = s->compare_list;
    entry->t1 = t1;
    entry->t2 = t2;
    s->compare_list = entry;
    s->nesting++;
  }
  ~compare_guard() {
    store->nesting--;
    debug_type_compare *entry = store->compare_list;
    store->compare_list = entry->next;
    entry->next = debug_arena.free_compares;
    debug_arena.free_compares = entry;
  }
  compare_guard(const compare_guard &) = delete;
  compare_guard &operator=(const compare_guard &) = delete;
};

bool comparing(debug_store *store, debug_type *t1, debug_type *t2) {
  for (debug_type_compare *c = store->compare_list; c != nullptr; c = c->next) {
    store->compare_steps++;
    if (c->t1 == t1 && c->t2 == t2) return true;
  }
  return false;
}

// Within a pass, comparisons past their budget or nested too deeply count
// as unequal, and the pass then fails (within_limits).
bool compare_allowed(debug_store *store) {
  if (store->nesting >= DEBUG_WRITE_MAX_DEPTH) store->too_deep = true;
  return !store->too_deep && (store->compare_budget == 0 ||
                              ++store->compare_steps <= store->compare_budget);
}

// Equality of two argument lists: both absent, or pairwise equal types of
// the same length.
bool arg_types_equal(debug_store *store, debug_type **a1, debug_type **a2) {
  if (a1 == nullptr || a2 == nullptr) return a1 == a2;
  for (; *a1 != nullptr && *a2 != nullptr; a1++, a2++)
    if (!debug_types_equal(store, *a1, *a2)) return false;
  return *a1 == nullptr && *a2 == nullptr;
}

bool real_types_equal(debug_store *store, debug_type *t1, debug_type *t2) {
  return debug_types_equal(store, debug_get_real_type(store, t1),
                           debug_get_real_type(store, t2));
}

bool fields_equal(debug_store *store, debug_field **f1, debug_field **f2) {
  for (; *f1 != nullptr && *f2 != nullptr; f1++, f2++) {
    debug_field *a = *f1, *b = *f2;
    if (!same_string(a->name, b->name) || a->visibility != b->visibility ||
        a->static_member != b->static_member)
      return false;
    if (a->static_member) {
      if (!same_string(a->physname, b->physname)) return false;
    } else if (a->bitpos != b->bitpos || a->bitsize != b->bitsize) {
      return false;
    }
    if (!real_types_equal(store, a->type, b->type)) return false;
  }
  return *f1 == nullptr && *f2 == nullptr;
}

bool baseclasses_equal(debug_store *store, debug_baseclass **b1,
                       debug_baseclass **b2) {
  for (; *b1 != nullptr && *b2 != nullptr; b1++, b2++) {
    debug_baseclass *a = *b1, *b = *b2;
    if (a->bitpos != b->bitpos || a->is_virtual != b->is_virtual ||
        a->visibility != b->visibility ||
        !debug_types_equal(store, a->type, b->type))
      return false;
  }
  return *b1 == nullptr && *b2 == nullptr;
}

bool variants_equal(debug_store *store, debug_method_variant **v1,
                    debug_method_variant **v2) {
  if (v1 == nullptr || v2 == nullptr) return v1 == v2;
  for (; *v1 != nullptr && *v2 != nullptr; v1++, v2++) {
    debug_method_variant *a = *v1, *b = *v2;
    if (!same_string(a->physname, b->physname) ||
        a->visibility != b->visibility || a->constp != b->constp ||
        a->volatilep != b->volatilep || a->voffset != b->voffset ||
        (a->context == nullptr) != (b->context == nullptr) ||
        !debug_types_equal(store, a->type, b->type) ||
        (a->context != nullptr &&
         !debug_types_equal(store, a->context, b->context)))
      return false;
  }
  return *v1 == nullptr && *v2 == nullptr;
}

bool methods_equal(debug_store *store, debug_method **m1, debug_method **m2) {
  for (; *m1 != nullptr && *m2 != nullptr; m1++, m2++) {
    if (!same_string((*m1)->name, (*m2)->name) ||
        !variants_equal(store, (*m1)->variants, (*m2)->variants))
      return false;
  }
  return *m1 == nullptr && *m2 == nullptr;
}

bool classes_equal(debug_store *store, debug_class_type *c1,
                   debug_class_type *c2) {
  if ((c1->fields == nullptr) != (c2->fields == nullptr) ||
      (c1->baseclasses == nullptr) != (c2->baseclasses == nullptr) ||
      (c1->methods == nullptr) != (c2->methods == nullptr) ||
      (c1->vptrbase == nullptr) != (c2->vptrbase == nullptr))
    return false;
  if (c1->fields != nullptr && !fields_equal(store, c1->fields, c2->fields))
    return false;
  if (c1->vptrbase != nullptr &&
      !debug_types_equal(store, c1->vptrbase, c2->vptrbase))
    return false;
  if (c1->baseclasses != nullptr &&
      !baseclasses_equal(store, c1->baseclasses, c2->baseclasses))
    return false;
  if (c1->methods != nullptr && !methods_equal(store, c1->methods, c2->methods))
    return false;
  return true;
}

bool enums_equal(debug_enum_type *e1, debug_enum_type *e2) {
  if (e1 == nullptr || e2 == nullptr) return e1 == e2;
  const char **n1 = e1->names, **n2 = e2->names;
  if (n1 == nullptr || n2 == nullptr) return n1 == n2;
  bfd_signed_vma *v1 = e1->values, *v2 = e2->values;
  for (size_t i = 0; n1[i] != nullptr && n2[i] != nullptr; i++) {
    if (!same_string(n1[i], n2[i])) return false;
    if (v1 == nullptr || v2 == nullptr) {
      if (v1 != v2) return false;
    } else if (v1[i] != v2[i]) {
      return false;
    }
    if (n1[i + 1] == nullptr || n2[i + 1] == nullptr)
      return n1[i + 1] == n2[i + 1];
  }
  return n1[0] == n2[0];
}

// Compares two types of the same kind and size, field by field.
bool same_kind_equal(debug_store *store, debug_type *t1, debug_type *t2) {
  switch (t1->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS: {
      debug_class_type *c1 = t1->u.kclass, *c2 = t2->u.kclass;
      if (c1 == nullptr || c2 == nullptr) return c1 == c2;
      if (c1->id > store->base_id && c1->id == c2->id) return true;
      return classes_equal(store, c1, c2);
    }
    case DEBUG_KIND_ENUM:
      return enums_equal(t1->u.kenum, t2->u.kenum);
    case DEBUG_KIND_POINTER:
      return debug_types_equal(store, t1->u.kpointer, t2->u.kpointer);
    case DEBUG_KIND_REFERENCE:
      return debug_types_equal(store, t1->u.kreference, t2->u.kreference);
    case DEBUG_KIND_CONST:
      return debug_types_equal(store, t1->u.kconst, t2->u.kconst);
    case DEBUG_KIND_VOLATILE:
      return debug_types_equal(store, t1->u.kvolatile, t2->u.kvolatile);
    case DEBUG_KIND_FUNCTION: {
      debug_function_type *f1 = t1->u.kfunction, *f2 = t2->u.kfunction;
      return f1->varargs == f2->varargs &&
             debug_types_equal(store, f1->return_type, f2->return_type) &&
             arg_types_equal(store, f1->arg_types, f2->arg_types);
    }
    case DEBUG_KIND_RANGE: {
      debug_range_type *r1 = t1->u.krange, *r2 = t2->u.krange;
      return r1->lower == r2->lower && r1->upper == r2->upper &&
             debug_types_equal(store, r1->type, r2->type);
    }
    case DEBUG_KIND_ARRAY: {
      debug_array_type *a1 = t1->u.karray, *a2 = t2->u.karray;
      return a1->lower == a2->lower && a1->upper == a2->upper &&
             a1->stringp == a2->stringp &&
             debug_types_equal(store, a1->element_type, a2->element_type);
    }
    case DEBUG_KIND_SET: {
      debug_set_type *s1 = t1->u.kset, *s2 = t2->u.kset;
      return s1->bitstringp == s2->bitstringp &&
             debug_types_equal(store, s1->type, s2->type);
    }
    case DEBUG_KIND_OFFSET: {
      debug_offset_type *o1 = t1->u.koffset, *o2 = t2->u.koffset;
      return debug_types_equal(store, o1->base_type, o2->base_type) &&
             debug_types_equal(store, o1->target_type, o2->target_type);
    }
    case DEBUG_KIND_METHOD: {
      debug_method_type *m1 = t1->u.kmethod, *m2 = t2->u.kmethod;
      return m1->varargs == m2->varargs &&
             debug_types_equal(store, m1->return_type, m2->return_type) &&
             debug_types_equal(store, m1->domain_type, m2->domain_type) &&
             arg_types_equal(store, m1->arg_types, m2->arg_types);
    }
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED: {
      debug_named_type *n1 = t1->u.knamed, *n2 = t2->u.knamed;
      return same_string(n1->name->name, n2->name->name) &&
             debug_types_equal(store, n1->type, n2->type);
    }
    default:
      return false;
  }
}

}  // namespace

bool debug_types_equal(debug_store *store, debug_type *t1, debug_type *t2) {
  if (t1 == nullptr || t2 == nullptr) return t1 == t2;
  t1 = strip_indirect(t1);
  t2 = strip_indirect(t2);
  if (t1 == nullptr || t2 == nullptr) return false;
  if (t1 == t2) return true;
  if (!compare_allowed(store)) return false;

  // A typedef of a tagged type compares with the tagged type itself.  The
  // pair goes on the compare list first, so a typedef that reaches itself
  // through slots cannot recurse for ever.
  bool named_tagged =
      t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED;
  bool tagged_named =
      t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED;
  if (named_tagged || tagged_named) {
    if (comparing(store, t1, t2)) return true;
    compare_guard guard(store, t1, t2);
    if (named_tagged) return debug_types_equal(store, t1->u.knamed->type, t2);
    return debug_types_equal(store, t1, t2->u.knamed->type);
  }

  if (t1->kind != t2->kind || t1->size != t2->size) return false;
  switch (t1->kind) {
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL:
      return true;
    case DEBUG_KIND_INT:
      return (t1->u.kint != 0) == (t2->u.kint != 0);
    default:
      break;
  }
  if (comparing(store, t1, t2)) return true;
  compare_guard guard(store, t1, t2);
  return same_kind_equal(store, t1, t2);
}

namespace {

// ---------------------------------------------------------------------------
// Class ids
// ---------------------------------------------------------------------------

// The key of a class: a hash of its kind, its tag, its size and every
// member property that debug_types_equal compares besides types (names,
// places, visibilities, flags, counts).  Classes with different keys are
// never equal, so a class need only be compared with the earlier classes
// of its key, and in the same order as the whole list would give them.
struct key_hasher {
  size_t h = 0x9e3779b97f4a7c15ull;
  void add(size_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); }
  void add(const char *text) {
    add(text == nullptr ? (size_t)1
                        : std::hash<std::string_view>{}(std::string_view(text)));
  }
};

size_t class_key(const char *tag, debug_type *type) {
  key_hasher k;
  debug_class_type *c = type->u.kclass;
  k.add((size_t)type->kind);
  k.add(tag);
  k.add((size_t)type->size);
  k.add((size_t)(c->fields != nullptr) | (size_t)(c->baseclasses != nullptr) << 1 |
        (size_t)(c->methods != nullptr) << 2 | (size_t)(c->vptrbase != nullptr) << 3);
  size_t count = 0;
  for (debug_field **f = c->fields; f != nullptr && *f != nullptr; f++, count++) {
    k.add((*f)->name);
    k.add((size_t)(*f)->visibility << 1 | (size_t)(*f)->static_member);
    if ((*f)->static_member) {
      k.add((*f)->physname);
    } else {
      k.add((size_t)(*f)->bitpos);
      k.add((size_t)(*f)->bitsize);
    }
  }
  k.add(count);
  count = 0;
  for (debug_baseclass **b = c->baseclasses; b != nullptr && *b != nullptr;
       b++, count++) {
    k.add((size_t)(*b)->bitpos);
    k.add((size_t)(*b)->visibility << 1 | (size_t)(*b)->is_virtual);
  }
  k.add(count);
  count = 0;
  for (debug_method **m = c->methods; m != nullptr && *m != nullptr; m++, count++) {
    k.add((*m)->name);
    size_t variants = 0;
    for (debug_method_variant **v = (*m)->variants; v != nullptr && *v != nullptr;
         v++, variants++) {
      k.add((*v)->physname);
      k.add((size_t)(*v)->visibility << 3 | (size_t)(*v)->constp << 2 |
            (size_t)(*v)->volatilep << 1 | (size_t)((*v)->context != nullptr));
      k.add((size_t)(*v)->voffset);
    }
    k.add((*m)->variants == nullptr ? (size_t)-1 : variants);
  }
  k.add(count);
  return k.h;
}

}  // namespace

// Buckets of the entries of id_list by key, newest first in each bucket.
struct debug_class_index {
  debug_class_id **buckets;  // a power of two of them
  size_t bucket_count;
  size_t entries;  // entries filed in all buckets
};

namespace {

constexpr size_t first_class_buckets = 64;

// The index of this pass, emptied when the pass began.
debug_class_index *pass_class_index(debug_store *store) {
  if (store->id_index == nullptr) {
    store->id_index = static_cast<debug_class_index *>(
        debug_alloc(sizeof(debug_class_index)));
    store->id_index->bucket_count = first_class_buckets;
    store->id_index->buckets = static_cast<debug_class_id **>(
        debug_alloc(first_class_buckets * sizeof(debug_class_id *)));
  }
  return store->id_index;
}

// Doubles the buckets.  Each new bucket takes its entries from one old
// bucket, appended in that bucket's order, so every bucket stays newest
// first.  The old array stays in the arena.
void grow_class_index(debug_class_index *index) {
  debug_class_id **old = index->buckets;
  size_t old_count = index->bucket_count;
  index->bucket_count = old_count * 2;
  index->buckets = static_cast<debug_class_id **>(
      debug_alloc(index->bucket_count * sizeof(debug_class_id *)));
  std::vector<debug_class_id **> tails(index->bucket_count);
  for (size_t i = 0; i < index->bucket_count; i++) tails[i] = &index->buckets[i];
  for (size_t i = 0; i < old_count; i++) {
    for (debug_class_id *e = old[i], *next; e != nullptr; e = next) {
      next = e->chain;
      size_t at = e->key & (index->bucket_count - 1);
      e->chain = nullptr;
      *tails[at] = e;
      tails[at] = &e->chain;
    }
  }
}

// Gives the structure, union or class TYPE (tagged TAG) an id for this
// pass: the id of the newest equal class met earlier in the pass, or a new
// one.  Equal classes have the same key, so only the entries of the key's
// bucket are compared.
void set_class_id(debug_store *store, const char *tag, debug_type *type) {
  DEBUG_ASSERT(is_aggregate(type->kind));
  debug_class_type *c = type->u.kclass;
  DEBUG_ASSERT(c != nullptr);
  if (c->id > store->base_id) return;
  debug_class_index *index = pass_class_index(store);
  size_t key = class_key(tag, type);
  debug_class_id **bucket = &index->buckets[key & (index->bucket_count - 1)];
  for (debug_class_id *l = *bucket; l != nullptr; l = l->chain) {
    if (l->key != key || l->type->kind != type->kind ||
        !same_string(l->tag, tag))
      continue;
    if (debug_types_equal(store, l->type, type)) {
      c->id = l->type->u.kclass->id;
      return;
    }
  }
  c->id = ++store->class_id;
  debug_class_id *entry =
      static_cast<debug_class_id *>(debug_alloc(sizeof(debug_class_id)));
  entry->type = type;
  entry->tag = tag;
  entry->key = key;
  entry->next = store->id_list;
  store->id_list = entry;
  entry->chain = *bucket;
  *bucket = entry;
  if (++index->entries > index->bucket_count) grow_class_index(index);
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// Emits the recorded lines from the cursor on, in recorded order, up to the
// first one whose address is not below ADDR.
// Lines of relocatable inputs: those of the function being written below
// ADDR, or every line left when ADDR is all-ones.
bool write_section_linenos(write_pass &w, bfd_vma addr) {
  for (auto &[section, lines] : w.section_lines) {
    if (addr != all_ones && section != addr >> DEBUG_SECTION_SHIFT) continue;
    auto at = lines.begin();
    if (addr != all_ones)
      at = std::lower_bound(lines.begin(), lines.end(), w.function_start,
                            [](const write_pass::section_line &l, bfd_vma a) {
                              return l.addr < a;
                            });
    for (; at != lines.end(); ++at) {
      if (addr != all_ones && at->addr >= addr) break;
      if (at->written) continue;
      at->written = true;
      if (!w.ops->lineno(w.handle, w.line_files[at->index]->filename,
                         debug_line_number(w.store->current_write_lines,
                                           at->index),
                         at->addr))
        return false;
    }
  }
  return true;
}

// Sorts the unit's lines by section and address when its addresses have
// section parts.
void prepare_section_linenos(write_pass &w, const debug_lines *lines) {
  w.section_lines.clear();
  w.line_files.clear();
  w.sectioned = false;
  if (lines == nullptr) return;
  for (size_t i = 0; i < lines->count; ++i) {
    bfd_vma addr = lines->addrs[i];
    if ((addr >> DEBUG_SECTION_SHIFT) != 0 && addr != all_ones) {
      w.sectioned = true;
      break;
    }
  }
  if (!w.sectioned) return;
  for (size_t i = 0; i < lines->count; ++i)
    w.section_lines[lines->addrs[i] >> DEBUG_SECTION_SHIFT].push_back(
        {lines->addrs[i], i, false});
  for (size_t r = 0, i = 0; r < lines->run_count; ++r)
    for (; i < lines->runs[r].end; ++i) w.line_files.push_back(lines->runs[r].file);
  for (auto &entry : w.section_lines)
    std::stable_sort(entry.second.begin(), entry.second.end(),
                     [](const write_pass::section_line &a,
                        const write_pass::section_line &b) {
                       return a.addr < b.addr;
                     });
}

bool write_linenos(write_pass &w, bfd_vma addr) {
  if (w.sectioned) return write_section_linenos(w, addr);
  debug_store *store = w.store;
  const debug_lines *lines = store->current_write_lines;
  if (lines == nullptr) return true;
  size_t &next = store->current_write_line;
  // The run of the next line.
  size_t run = w.write_run;
  while (next < lines->count) {
    if (lines->addrs[next] >= addr) break;
    while (lines->runs[run].end <= next) ++run;
    if (!w.ops->lineno(w.handle, lines->runs[run].file->filename,
                       debug_line_number(lines, next), lines->addrs[next])) {
      w.write_run = run;
      return false;
    }
    ++next;
  }
  w.write_run = run;
  return true;
}

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// False, after a message, once types nested too deeply were met or the
// comparisons went past their budget.
bool within_limits(debug_store *store) {
  if (store->nesting >= DEBUG_WRITE_MAX_DEPTH) store->too_deep = true;
  if (store->too_deep) {
    std::fprintf(stderr,
                 "debug_write_type: types nested more than %d levels deep\n",
                 DEBUG_WRITE_MAX_DEPTH);
    return false;
  }
  if (store->compare_steps > store->compare_budget) {
    std::fprintf(stderr,
                 "debug_write_type: more than %lu steps comparing types "
                 "(types shared too deeply)\n",
                 store->compare_budget);
    return false;
  }
  return true;
}

bool write_type(write_pass &w, debug_type *type, debug_name *name);

// Writes the return type and the argument types of a function or method
// type; *count is the number of arguments, or -1 when none were given.
bool write_signature(write_pass &w, debug_type *return_type,
                     debug_type **arg_types, int *count) {
  if (!write_type(w, return_type, nullptr)) return false;
  *count = -1;
  if (arg_types == nullptr) return true;
  for (*count = 0; arg_types[*count] != nullptr; ++*count)
    if (!write_type(w, arg_types[*count], nullptr)) return false;
  return true;
}

// The id and already-written test shared by structures and classes; sets
// *done when a reference was emitted instead of a definition.
bool claim_payload(write_pass &w, debug_type *type, const char *tag,
                   bool *done) {
  debug_store *store = w.store;
  debug_class_type *c = type->u.kclass;
  *done = false;
  if (c->id <= store->base_id) set_class_id(store, tag, type);
  if (!within_limits(store)) return false;
  if (c->mark == store->mark) {
    DEBUG_ASSERT(c->id > store->base_id);
    *done = true;
    return w.ops->tag_type(w.handle, tag, c->id, type->kind);
  }
  c->mark = store->mark;
  return true;
}

// Runs the member writes of a payload in a generation of its own.
struct payload_generation {
  write_pass &w;
  unsigned long saved;
  explicit payload_generation(write_pass &pass)
      : w(pass), saved(pass.generation) {
    w.generation = ++w.generations;
  }
  ~payload_generation() { w.generation = saved; }
  payload_generation(const payload_generation &) = delete;
  payload_generation &operator=(const payload_generation &) = delete;
};

bool write_struct_type(write_pass &w, debug_type *type, const char *tag) {
  debug_class_type *c = type->u.kclass;
  if (c != nullptr) {
    bool done;
    if (!claim_payload(w, type, tag, &done)) return false;
    if (done) return true;
  }
  if (!w.ops->start_struct_type(w.handle, tag, c != nullptr ? c->id : 0,
                                type->kind == DEBUG_KIND_STRUCT, type->size))
    return false;
  if (c != nullptr && c->fields != nullptr) {
    payload_generation generation(w);
    for (debug_field **f = c->fields; *f != nullptr; f++) {
      if (!write_type(w, (*f)->type, nullptr) ||
          !w.ops->struct_field(w.handle, (*f)->name, (*f)->bitpos,
                               (*f)->bitsize, (*f)->visibility))
        return false;
    }
  }
  return w.ops->end_struct_type(w.handle);
}

bool write_method(write_pass &w, debug_method *m) {
  if (!w.ops->class_start_method(w.handle, m->name)) return false;
  if (m->variants != nullptr) {
    for (debug_method_variant **vp = m->variants; *vp != nullptr; vp++) {
      debug_method_variant *v = *vp;
      bool is_static = v->voffset == VOFFSET_STATIC_METHOD;
      // A static variant takes no context, so none is put on the stack.
      bool context = v->context != nullptr && !is_static;
      if (context && !write_type(w, v->context, nullptr)) return false;
      if (!write_type(w, v->type, nullptr)) return false;
      bool ok = is_static ? w.ops->class_static_method_variant(
                                w.handle, v->physname, v->visibility, v->constp,
                                v->volatilep)
                          : w.ops->class_method_variant(
                                w.handle, v->physname, v->visibility, v->constp,
                                v->volatilep, v->voffset, context);
      if (!ok) return false;
    }
  }
  return w.ops->class_end_method(w.handle);
}

bool write_class_type(write_pass &w, debug_type *type, const char *tag) {
  debug_class_type *c = type->u.kclass;
  if (c == nullptr)
    return w.ops->start_class_type(w.handle, tag, 0,
                                   type->kind == DEBUG_KIND_CLASS, type->size,
                                   false, false) &&
           w.ops->end_class_type(w.handle);

  bool done;
  if (!claim_payload(w, type, tag, &done)) return false;
  if (done) return true;

  payload_generation generation(w);
  if (c->vptrbase != nullptr && c->vptrbase != type &&
      !write_type(w, c->vptrbase, nullptr))
    return false;
  if (!w.ops->start_class_type(w.handle, tag, c->id,
                               type->kind == DEBUG_KIND_CLASS, type->size,
                               c->vptrbase != nullptr, c->vptrbase == type))
    return false;
  if (c->fields != nullptr) {
    for (debug_field **fp = c->fields; *fp != nullptr; fp++) {
      debug_field *f = *fp;
      if (!write_type(w, f->type, nullptr)) return false;
      bool ok = f->static_member
                    ? w.ops->class_static_member(w.handle, f->name, f->physname,
                                                 f->visibility)
                    : w.ops->struct_field(w.handle, f->name, f->bitpos,
                                          f->bitsize, f->visibility);
      if (!ok) return false;
    }
  }
  if (c->baseclasses != nullptr) {
    for (debug_baseclass **bp = c->baseclasses; *bp != nullptr; bp++) {
      debug_baseclass *b = *bp;
      if (!write_type(w, b->type, nullptr) ||
          !w.ops->class_baseclass(w.handle, b->bitpos, b->is_virtual,
                                  b->visibility))
        return false;
    }
  }
  if (c->methods != nullptr) {
    for (debug_method **mp = c->methods; *mp != nullptr; mp++)
      if (!write_method(w, *mp)) return false;
  }
  return w.ops->end_class_type(w.handle);
}

// Writes an INDIRECT type: its slot's type, or an empty type for an empty
// slot.  A slot chain that reaches the same INDIRECT type again without a
// structure payload in between would never end; the inner use is written
// as an empty type.
bool write_indirect_type(write_pass &w, debug_type *type, debug_name *name) {
  debug_indirect_type *i = type->u.kindirect;
  if (i->slot == nullptr || *i->slot == nullptr)
    return w.ops->empty_type(w.handle);
  if (i->busy && i->generation == w.generation)
    return w.ops->empty_type(w.handle);
  bool saved_busy = i->busy;
  unsigned long saved_generation = i->generation;
  i->busy = true;
  i->generation = w.generation;
  bool ok = write_type(w, *i->slot, name);
  i->busy = saved_busy;
  i->generation = saved_generation;
  return ok;
}

// Emits a reference to the typedef name or tag of a NAMED or TAGGED type.
bool write_type_reference(write_pass &w, debug_type *type, debug_name *m) {
  if (type->kind == DEBUG_KIND_NAMED)
    return w.ops->typedef_type(w.handle, m->name);
  debug_type *real = debug_get_real_type(w.store, type);
  unsigned int id = 0;
  if (is_aggregate(real->kind) && real->u.kclass != nullptr) {
    if (real->u.kclass->id <= w.store->base_id)
      set_class_id(w.store, m->name, real);
    if (!within_limits(w.store)) return false;
    id = real->u.kclass->id;
  }
  return w.ops->tag_type(w.handle, m->name, id, real->kind);
}

bool write_type_of_kind(write_pass &w, debug_type *type, debug_name *name);

// Writes one type within the pass's limits: the budget of types, and a
// nesting depth that keeps a long chain of types from exhausting the stack.
bool write_type(write_pass &w, debug_type *type, debug_name *name) {
  if (++w.written > w.budget) {
    std::fprintf(stderr,
                 "debug_write_type: more than %lu types to write (unnamed "
                 "types shared too deeply)\n",
                 w.budget);
    return false;
  }
  if (!within_limits(w.store)) return false;
  w.store->nesting++;
  bool ok = write_type_of_kind(w, type, name);
  w.store->nesting--;
  return ok;
}

bool write_type_of_kind(write_pass &w, debug_type *type, debug_name *name) {
  debug_store *store = w.store;
  const debug_writer_ops *ops = w.ops;
  void *h = w.handle;

  if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED) {
    debug_name *m = type->u.knamed->name;
    // A typedef that reaches itself through a slot cannot be referred to
    // before its definition is complete; the inner use is written as an
    // empty type.
    if (m == w.defining && m != name) return ops->empty_type(h);
    if (m->mark == store->mark ||
        (type->kind == DEBUG_KIND_TAGGED && m != name))
      return write_type_reference(w, type, m);
    if (type->kind == DEBUG_KIND_NAMED && m != name &&
        w.forward_typedef != nullptr && m->in_file &&
        w.forward_typedef(h, m->name, type->u.knamed->type->kind))
      return write_type_reference(w, type, m);
  }
  const char *tag = nullptr;
  if (name != nullptr) {
    name->mark = store->mark;
    if (type->kind != DEBUG_KIND_NAMED && type->kind != DEBUG_KIND_TAGGED) {
      DEBUG_ASSERT(name->kind == DEBUG_OBJECT_TAG);
      tag = name->name;
    }
  }

  switch (type->kind) {
    case DEBUG_KIND_INDIRECT:
      return write_indirect_type(w, type, name);
    case DEBUG_KIND_VOID:
      return ops->void_type(h);
    case DEBUG_KIND_INT:
      return ops->int_type(h, type->size, type->u.kint != 0);
    case DEBUG_KIND_FLOAT:
      return ops->float_type(h, type->size);
    case DEBUG_KIND_COMPLEX:
      return ops->complex_type(h, type->size);
    case DEBUG_KIND_BOOL:
      return ops->bool_type(h, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
      return write_struct_type(w, type, tag);
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      return write_class_type(w, type, tag);
    case DEBUG_KIND_ENUM: {
      debug_enum_type *e = type->u.kenum;
      return ops->enum_type(h, tag, e != nullptr ? e->names : nullptr,
                            e != nullptr ? e->values : nullptr, type->size);
    }
    case DEBUG_KIND_POINTER:
      return write_type(w, type->u.kpointer, nullptr) && ops->pointer_type(h);
    case DEBUG_KIND_REFERENCE:
      return write_type(w, type->u.kreference, nullptr) &&
             ops->reference_type(h);
    case DEBUG_KIND_CONST:
      return write_type(w, type->u.kconst, nullptr) && ops->const_type(h);
    case DEBUG_KIND_VOLATILE:
      return write_type(w, type->u.kvolatile, nullptr) && ops->volatile_type(h);
    case DEBUG_KIND_FUNCTION: {
      debug_function_type *f = type->u.kfunction;
      int count;
      return write_signature(w, f->return_type, f->arg_types, &count) &&
             ops->function_type(h, count, f->varargs);
    }
    case DEBUG_KIND_RANGE:
      return write_type(w, type->u.krange->type, nullptr) &&
             ops->range_type(h, type->u.krange->lower, type->u.krange->upper);
    case DEBUG_KIND_ARRAY: {
      debug_array_type *a = type->u.karray;
      return write_type(w, a->element_type, nullptr) &&
             write_type(w, a->range_type, nullptr) &&
             ops->array_type(h, a->lower, a->upper, a->stringp);
    }
    case DEBUG_KIND_SET:
      return write_type(w, type->u.kset->type, nullptr) &&
             ops->set_type(h, type->u.kset->bitstringp);
    case DEBUG_KIND_OFFSET:
      return write_type(w, type->u.koffset->base_type, nullptr) &&
             write_type(w, type->u.koffset->target_type, nullptr) &&
             ops->offset_type(h);
    case DEBUG_KIND_METHOD: {
      debug_method_type *m = type->u.kmethod;
      int count;
      if (!write_signature(w, m->return_type, m->arg_types, &count))
        return false;
      if (m->domain_type != nullptr && !write_type(w, m->domain_type, nullptr))
        return false;
      return ops->method_type(h, m->domain_type != nullptr, count, m->varargs);
    }
    case DEBUG_KIND_NAMED:
      return write_type(w, type->u.knamed->type, nullptr);
    case DEBUG_KIND_TAGGED:
      return write_type(w, type->u.knamed->type, type->u.knamed->name);
    case DEBUG_KIND_ILLEGAL:
    default:
      std::fprintf(stderr, "debug_write_type: illegal type encountered\n");
      return false;
  }
}

// ---------------------------------------------------------------------------
// Objects, functions and blocks
// ---------------------------------------------------------------------------

bool write_name(write_pass &w, debug_name *n);

bool write_namespace(write_pass &w, debug_namespace *ns) {
  if (ns == nullptr) return true;
  for (debug_name *n = ns->list; n != nullptr; n = n->next)
    if (!write_name(w, n)) return false;
  return true;
}

bool write_block(write_pass &w, debug_block *b) {
  if (!write_linenos(w, b->start)) return false;
  bool started = b->locals != nullptr || b->parent == nullptr;
  if (started && !w.ops->start_block(w.handle, b->start)) return false;
  if (!write_namespace(w, b->locals)) return false;
  for (debug_block *c = b->children; c != nullptr; c = c->next)
    if (!write_block(w, c)) return false;
  if (!write_linenos(w, b->end)) return false;
  return !started || w.ops->end_block(w.handle, b->end);
}

bool write_function(write_pass &w, debug_name *n, debug_function *f) {
  if (f->blocks != nullptr) w.function_start = f->blocks->start;
  if (f->blocks != nullptr && !write_linenos(w, f->blocks->start)) return false;
  if (!write_type(w, f->return_type, nullptr) ||
      !w.ops->start_function(w.handle, n->name,
                             n->linkage == DEBUG_LINKAGE_GLOBAL))
    return false;
  for (debug_parameter *p = f->parameters; p != nullptr; p = p->next) {
    if (!write_type(w, p->type, nullptr) ||
        !w.ops->function_parameter(w.handle, p->name, p->kind, p->val))
      return false;
  }
  for (debug_block *b = f->blocks; b != nullptr; b = b->next)
    if (!write_block(w, b)) return false;
  return w.ops->end_function(w.handle);
}

bool write_name(write_pass &w, debug_name *n) {
  const debug_writer_ops *ops = w.ops;
  void *h = w.handle;
  switch (n->kind) {
    case DEBUG_OBJECT_TYPE: {
      w.defining = n;
      bool ok = write_type(w, n->u.type, n);
      w.defining = nullptr;
      debug_type *named = n->u.type;
      if (ops->class_typedef_name != nullptr &&
          named->kind == DEBUG_KIND_NAMED &&
          named->u.knamed->type->kind == DEBUG_KIND_TAGGED &&
          same_string(named->u.knamed->type->u.knamed->name->name, n->name))
        return ok && ops->class_typedef_name(h, n->name);
      return ok && ops->typedef_name(h, n->name);
    }
    case DEBUG_OBJECT_TAG:
      return write_type(w, n->u.tag, n) && ops->tag_name(h, n->name);
    case DEBUG_OBJECT_VARIABLE:
      return write_type(w, n->u.variable->type, nullptr) &&
             ops->variable(h, n->name, n->u.variable->kind, n->u.variable->val);
    case DEBUG_OBJECT_FUNCTION:
      return write_function(w, n, n->u.function);
    case DEBUG_OBJECT_INT_CONSTANT:
      return ops->int_constant(h, n->name, n->u.int_constant);
    case DEBUG_OBJECT_FLOAT_CONSTANT:
      return ops->float_constant(h, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return write_type(w, n->u.typed_constant->type, nullptr) &&
             ops->typed_constant(h, n->name, n->u.typed_constant->val);
  }
  DEBUG_ASSERT(!"unknown object kind");
  return false;
}

}  // namespace

unsigned long debug_write_budget(const debug_store *store) {
  unsigned long records = debug_arena.records - store->first_record;
  return DEBUG_WRITE_MIN_TYPES + DEBUG_WRITE_TYPES_PER_RECORD * records;
}

namespace {

bool write_units(write_pass &w) {
  debug_store *store = w.store;
  const debug_writer_ops *ops = w.ops;
  void *handle = w.handle;
  store->mark++;
  store->base_id = store->class_id;
  store->id_list = nullptr;
  if (store->id_index != nullptr) {
    std::memset(store->id_index->buckets, 0,
                store->id_index->bucket_count * sizeof(debug_class_id *));
    store->id_index->entries = 0;
  }

  if (w.forward_typedef != nullptr)
    for (debug_unit *u = store->units; u != nullptr; u = u->next)
      for (debug_file *f = u->files; f != nullptr; f = f->next)
        if (f->globals != nullptr)
          for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
            if (n->kind == DEBUG_OBJECT_TYPE) n->in_file = true;
  for (debug_unit *u = store->units; u != nullptr; u = u->next) {
    store->current_write_lines = debug_unit_lines(u);
    store->current_write_line = 0;
    w.write_run = 0;
    prepare_section_linenos(w, store->current_write_lines);
    if (!ops->start_compilation_unit(handle, u->files->filename)) return false;
    for (debug_file *f = u->files; f != nullptr; f = f->next) {
      if (f != u->files && !ops->start_source(handle, f->filename))
        return false;
      if (!write_namespace(w, f->globals)) return false;
    }
    if (!write_linenos(w, all_ones)) return false;
  }
  return true;
}

}  // namespace

bool debug_write(debug_store *store, const debug_writer_ops *ops,
                 void *handle,
                 bool (*forward_typedef)(void *handle, const char *name,
                                         debug_type_kind kind)) {
  write_pass w{store, ops, handle, 0, 0, nullptr, 0, debug_write_budget(store)};
  w.forward_typedef = forward_typedef;
  store->nesting = 0;
  store->too_deep = false;
  store->compare_steps = 0;
  store->compare_budget = DEBUG_WRITE_COMPARE_FACTOR * w.budget;
  bool ok = write_units(w);
  // Comparisons outside a pass have no budget.
  store->compare_budget = 0;
  return ok;
}

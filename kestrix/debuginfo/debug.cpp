// The generic debugging representation and its builder.
//
// Every reader (stabs, COFF, IEEE-695) turns its input into calls of the
// operations here, which build one debug_store: compilation units, their
// files and namespaces, functions with nested blocks, one block of lines per
// unit, and a graph of type records that may be shared and cyclic.  The
// store is never freed piecemeal: every record comes from one process-wide
// arena that is released in one call at exit.  Builder errors are reported
// on the error stream and returned as false or null; the reader decides
// whether to stop.
// Tags are looked up across every unit while a reader builds the store, so
// the tags of the file namespaces are also kept in a hash index by name,
// each name's tags in the order a walk over the units and files meets them.
// Walking the store for a writer lives in debug_write.cpp.

#include "debuginfo/debug.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

// Readers drive a cursor kept in the debug_store: debug_set_filename opens a unit with its first
// file, debug_start_source moves between that unit's files, and the function and block calls move
// inward and back out. Variables and constants land in the open block or the current file, while
// types are built from the inside out and enter the store once named or tagged. Lines wait in one
// process-wide buffer until the unit changes or debug_unit_lines asks for them. Queries see
// through slots, names and tags by one shared walk. Names and member arrays are kept as the
// pointers given, so they must live as long as the store.
#define HAVE_DECL_BASENAME 1
#include <libiberty/libiberty.h>

#if KX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Arena
// ---------------------------------------------------------------------------

// Records are cut from chunks of DEBUG_ARENA_CHUNK bytes, each behind a
// header linking it to the older chunks.  Larger requests get a block of
// their own behind a header in one doubly linked list, so a grown block can
// be unlinked; everything is released at once.  Chunks come zero-filled
// from the allocator and are never reused, so every record starts zero.
// Under the address sanitizer each record is followed by a poisoned gap
// and the unused rest of a chunk stays poisoned, so an overrun of one
// record is still caught.
struct arena_chunk {
  arena_chunk *older;  // the chunk before, or null
  void *pad;           // keeps payloads aligned
};

struct arena_block {
  arena_block *prev;  // previous block, or null
  arena_block *next;  // next block, or null
};
// own_block and new_chunk hand out the bytes right behind these headers without aligning them
// again, so the header size alone decides whether the first record is aligned.
static_assert(sizeof(arena_block) % alignof(std::max_align_t) == 0,
              "arena header must keep payloads aligned");
static_assert(sizeof(arena_chunk) % alignof(std::max_align_t) == 0,
              "arena header must keep payloads aligned");

// Records need the alignment of pointers, addresses and doubles, nothing
// stricter; strings need none.
constexpr size_t record_align = 8;
// These are the field types that decide the alignment of a record. A record type with a stricter
// member would need record_align raised, since debug_alloc aligns every request to this one value.
static_assert(alignof(void *) <= record_align &&
                  alignof(bfd_vma) <= record_align &&
                  alignof(double) <= record_align &&
                  alignof(long) <= record_align,
              "records need a stricter alignment");

#if KX_ADDRESS_SANITIZER
// Bytes left poisoned behind each record. They count towards the room a record needs, so a record
// and its gap stay inside one chunk.
constexpr size_t record_gap = 16;
void poison(const void *at, size_t size) { ASAN_POISON_MEMORY_REGION(at, size); }
void unpoison(const void *at, size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(at, size);
}
#else
constexpr size_t record_gap = 0;
void poison(const void *, size_t) {}
void unpoison(const void *, size_t) {}
#endif

// Rounds up to a multiple of align, which must be a power of two for the mask to work. With align
// 8, 0x1003 becomes 0x100a after adding 7 and 0x1008 after masking; an address already aligned
// stays as it is, and align 1 changes nothing.
char *align_up(char *at, size_t align) {
  return reinterpret_cast<char *>(((uintptr_t)at + align - 1) &
                                  ~(uintptr_t)(align - 1));
}

arena_block *newest_block() {
  return static_cast<arena_block *>(debug_arena.blocks);
}

// Puts the block at the head of the list. Both links are overwritten, so a block that is still in
// the list must go through arena_unlink first.
void arena_link(arena_block *block) {
  arena_block *head = newest_block();
  block->prev = nullptr;
  block->next = head;
  if (head != nullptr) head->prev = block;
  debug_arena.blocks = block;
}

void arena_unlink(arena_block *block) {
  // A null prev marks the head of the list, so in that case the list head in debug_arena moves on
  // instead of a neighbour's link.
  if (block->prev != nullptr)
    block->prev->next = block->next;
  else
    debug_arena.blocks = block->next;
  if (block->next != nullptr) block->next->prev = block->prev;
}

// A zero-filled block of its own for a large request.
void *own_block(size_t size) {
  // xcalloc ends the program when memory runs out, so neither this function nor the allocators
  // built on it return null, and callers need no check.
  auto *block =
      static_cast<arena_block *>(xcalloc(1, sizeof(arena_block) + size));
  arena_link(block);
  return block + 1;
}

void new_chunk() {
  auto *chunk = static_cast<arena_chunk *>(
      xcalloc(1, sizeof(arena_chunk) + DEBUG_ARENA_CHUNK));
  chunk->older = static_cast<arena_chunk *>(debug_arena.chunks);
  debug_arena.chunks = chunk;
  debug_arena.cursor = reinterpret_cast<char *>(chunk + 1);
  debug_arena.limit = debug_arena.cursor + DEBUG_ARENA_CHUNK;
  // The newest record of the previous chunk may no longer grow in place: cursor and limit now
  // describe another chunk, so the room behind that record could not be measured. What was left of
  // the older chunk stays unused.
  debug_arena.last = nullptr;
  poison(debug_arena.cursor, DEBUG_ARENA_CHUNK);
}

// SIZE zero-filled bytes aligned to ALIGN, from the newest chunk or a
// block of their own.
void *arena_bytes(size_t size, size_t align) {
  // A large request leaves cursor and last alone, so the newest chunk record can still grow in
  // place after a block of its own was handed out in between.
  if (size > DEBUG_ARENA_LARGE) return own_block(size);
  // Before the first chunk and after debug_free_all the cursor is null; that case is kept apart so
  // that no address is computed from it.
  char *record = debug_arena.cursor != nullptr
                     ? align_up(debug_arena.cursor, align)
                     : nullptr;
  // Aligning can push record past limit, and the subtraction would then wrap to a huge size, so
  // that test comes first. A fresh chunk is not measured again below: DEBUG_ARENA_LARGE plus
  // record_gap must fit in DEBUG_ARENA_CHUNK.
  if (record == nullptr || record > debug_arena.limit ||
      (size_t)(debug_arena.limit - record) < size + record_gap) {
    new_chunk();
    record = debug_arena.cursor;
  }
  // The gap is skipped but not unpoisoned, and cursor may end up unaligned after a string; the
  // next request aligns it for itself.
  debug_arena.cursor = record + size + record_gap;
  debug_arena.last = record;
  unpoison(record, size);
  return record;
}

void arena_register() {
  // The exit handler is registered once per process. debug_free_all leaves the flag set, so an
  // arena filled again after an explicit release is still covered by the first registration.
  if (!debug_arena.registered) {
    debug_arena.registered = true;
    std::atexit(debug_free_all);
  }
}

// Prints a builder message (text plus newline, no program name).
void debug_error(const char *message) { std::fprintf(stderr, "%s\n", message); }

// Marks an address or position that is not known: the end of a block still open, and the bit
// position and size of a static member.
constexpr bfd_vma all_ones = (bfd_vma)-1;
constexpr unsigned long no_line = (unsigned long)-1;

template <typename T>
T *alloc_record() {
  return static_cast<T *>(debug_alloc(sizeof(T)));
}

bool same_string(const char *a, const char *b) {
  // Two null names are equal and a null name differs from any text, the empty one included.
  // Comparing the first characters spares most unequal names the call to strcmp.
  if (a == nullptr || b == nullptr) return a == b;
  return a[0] == b[0] && std::strcmp(a, b) == 0;
}

debug_type *make_type(debug_type_kind kind, unsigned int size) {
  // The record comes zero-filled, so the payload union, the cached pointer type and everything
  // else start as null or zero. A kind whose payload is not set afterwards, as in
  // debug_make_undefined_type, must be read with that in mind.
  debug_type *t = alloc_record<debug_type>();
  t->kind = kind;
  t->size = size;
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

debug_arena_state debug_arena;

void *debug_alloc(size_t size) {
  arena_register();
  // Counts requests, not bytes. Growing a record through debug_realloc does not count, except when
  // old is null and the call becomes a first allocation.
  debug_arena.records++;
  return arena_bytes(size, record_align);
}

void *debug_realloc(void *old, size_t old_size, size_t new_size) {
  // old_size must be the size the record was last given: it decides how many bytes are copied and,
  // compared with DEBUG_ARENA_LARGE, whether the record sits in a chunk or behind a block header.
  // A wrong value would make the code below treat chunk memory as a separately allocated block.
  if (old == nullptr) return debug_alloc(new_size);
  if (new_size <= old_size) return old;
  if (old_size > DEBUG_ARENA_LARGE) {
    arena_block *block = static_cast<arena_block *>(old) - 1;
    // xrealloc may move the block, which would leave its neighbours pointing at freed memory, so
    // it leaves the list first and is linked again at its new address.
    arena_unlink(block);
    block = static_cast<arena_block *>(
        xrealloc(block, sizeof(arena_block) + new_size));
    // xrealloc does not clear the bytes it adds, while callers count on every new byte being zero.
    std::memset(reinterpret_cast<char *>(block + 1) + old_size, 0,
                new_size - old_size);
    arena_link(block);
    return block + 1;
  }
  // The newest record of a chunk grows in place while the chunk has room;
  // the bytes behind it were never handed out, so they are still zero.
  char *record = static_cast<char *>(old);
  // Growing from 32 to 64 bytes needs 64 bytes plus the gap between the record's start and limit,
  // not just 32 more behind it. When it fits, the pointer stays the same and nothing is copied.
  if (record == debug_arena.last && new_size <= DEBUG_ARENA_LARGE &&
      (size_t)(debug_arena.limit - record) >= new_size + record_gap) {
    debug_arena.cursor = record + new_size + record_gap;
    unpoison(record, new_size);
    return record;
  }
  // The old bytes stay in the arena unused until everything is released. A record that passes
  // DEBUG_ARENA_LARGE here moves from its chunk to a block of its own, and its next growth takes
  // the branch for large records.
  void *grown = arena_bytes(new_size, record_align);
  std::memcpy(grown, old, old_size);
  return grown;
}

// Copies length bytes and adds the terminator, so text may be a piece of a longer buffer with no
// terminator of its own. A length of 0 gives an empty string and does not read text at all, which
// may then be null.
char *debug_savestring(const char *text, size_t length) {
  arena_register();
  debug_arena.records++;
  char *copy = static_cast<char *>(arena_bytes(length + 1, 1));
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char *debug_strdup(const char *text) {
  return debug_savestring(text, std::strlen(text));
}

// Every store, type and saved string becomes invalid at once, so no pointer from the arena may be
// used afterwards. The arena itself can be used again: its null cursor makes the next request
// start a new chunk.
void debug_free_all(void) {
  arena_block *block = newest_block();
  while (block != nullptr) {
    // The link is inside the memory about to be freed, so it is read first; the chunk loop below
    // does the same.
    arena_block *next = block->next;
    std::free(block);
    block = next;
  }
  auto *chunk = static_cast<arena_chunk *>(debug_arena.chunks);
  while (chunk != nullptr) {
    arena_chunk *older = chunk->older;
    // The marks set by hand are lifted over the whole payload before the chunk goes back to the
    // allocator, so they cannot outlast it.
    unpoison(chunk + 1, DEBUG_ARENA_CHUNK);
    std::free(chunk);
    chunk = older;
  }
  debug_arena.blocks = nullptr;
  debug_arena.chunks = nullptr;
  debug_arena.cursor = debug_arena.limit = debug_arena.last = nullptr;
  debug_arena.free_compares = nullptr;
  // The lines gathered belong to a unit just released.
  debug_line_buffer empty;
  // Swapping with an empty buffer drops the pending unit pointer and also gives back the vectors'
  // own memory, which lies outside the arena; clearing them would keep that memory.
  std::swap(debug_pending_lines, empty);
}

void debug_assert_fail(const char *file, int line, const char *expr) {
  // Standard output is flushed first because abort does not flush it; text already printed would
  // otherwise be lost.
  std::fflush(stdout);
  std::fprintf(stderr, "internal error, aborting at %s line %d: %s\n", file,
               line, expr);
  std::abort();
}

// ---------------------------------------------------------------------------
// Construction and units
// ---------------------------------------------------------------------------

debug_store *debug_init(void) {
  // Read before the store is allocated, so the store itself counts as the first of its own
  // records: with 10 requests made so far, first_record is 10 and the store is the request that
  // raises the counter to 11.
  unsigned long before = debug_arena.records;
  debug_store *store = alloc_record<debug_store>();
  store->first_record = before;
  return store;
}

// Starts a new unit on each call, even for a name seen before, and appends it so that units keep
// the order in which they were read. A function or block still open in the previous unit stops
// being current. A null name is stored as an empty one.
bool debug_set_filename(debug_store *store, const char *name) {
  if (name == nullptr) name = "";
  debug_file *file = alloc_record<debug_file>();
  file->filename = name;
  debug_unit *unit = alloc_record<debug_unit>();
  unit->files = file;
  if (store->current_unit == nullptr)
    store->units = unit;
  else
    store->current_unit->next = unit;
  store->current_unit = unit;
  store->current_file = file;
  store->current_function = nullptr;
  store->current_block = nullptr;
  return true;
}

void debug_set_unit_dir_length(debug_store *store, size_t length) {
  // Without a current unit the length is dropped silently; debug_set_unit_address does the same.
  if (store->current_unit != nullptr) store->current_unit->dir_length = length;
}

// Finds the unit by the address of its first file's name, not by its text: name must be the very
// pointer stored by debug_set_filename. Two units of the same spelling are thus told apart when
// their strings are separate, and an equal copy finds nothing and gives 0.
size_t debug_get_unit_dir_length(const debug_store *store, const char *name) {
  for (const debug_unit *u = store->units; u != nullptr; u = u->next)
    if (u->files->filename == name) return u->dir_length;
  return 0;
}

void debug_set_unit_address(debug_store *store, bfd_vma address) {
  if (store->current_unit != nullptr) store->current_unit->address = address;
}

// Matches by pointer identity in the same way as debug_get_unit_dir_length. The 0 for an unknown
// name cannot be told from a unit whose address is 0.
bfd_vma debug_get_unit_address(const debug_store *store, const char *name) {
  for (const debug_unit *u = store->units; u != nullptr; u = u->next)
    if (u->files->filename == name) return u->address;
  return 0;
}

bool debug_start_source(debug_store *store, const char *name) {
  if (name == nullptr) name = "";
  if (store->current_unit == nullptr) {
    debug_error("debug_start_source: no debug_set_filename call");
    return false;
  }
  // The walk keeps the address of the link instead of the file, so when no name matches, link
  // already points at the null end where the new file is attached. Names are compared by text
  // here, so returning to a header reuses its file and its globals.
  debug_file **link = &store->current_unit->files;
  for (; *link != nullptr; link = &(*link)->next) {
    if (same_string((*link)->filename, name)) {
      store->current_file = *link;
      return true;
    }
  }
  debug_file *file = alloc_record<debug_file>();
  file->filename = name;
  *link = file;
  store->current_file = file;
  return true;
}

// ---------------------------------------------------------------------------
// Namespaces
// ---------------------------------------------------------------------------

// One tag of the index: its object and where a walk over the store meets it.
struct debug_tag_entry {
  // The object is held rather than its type because it is filed before make_named stores the type
  // in it; lookups read the type from the object later.
  debug_name *object;  // the TAG object
  debug_unit *unit;    // unit of the file whose globals hold it
  unsigned file_pos;   // position of that file in the unit
};

// The tags of one name, in walk order.
struct debug_tag_chain {
  debug_tag_chain *next;     // next name of the same bucket
  const char *name;          // the name (as the first tag held it)
  size_t hash;               // hash of the name
  debug_tag_entry *entries;  // the tags, in walk order
  size_t count;              // entries in use
  size_t capacity;           // entries allocated
};

struct debug_tag_index {
  debug_tag_chain **buckets;  // chains by hash
  size_t bucket_count;        // a power of two
  size_t name_count;          // chains in all buckets
  // A tag went where the index cannot place it (a file of an earlier
  // unit, or a namespace it does not know): lookups walk the store.
  bool incomplete;
  // These three remember the last file found, so a run of tags for one file does not search the
  // unit's file list each time.
  debug_unit *last_unit;  // unit of the last tag filed,
  debug_file *last_file;  // its file, and
  unsigned last_pos;      // the file's position in the unit
};

namespace {

constexpr size_t first_bucket_count = 64;

size_t tag_hash(const char *name) {
  return std::hash<std::string_view>{}(std::string_view(name));
}

debug_tag_chain **tag_bucket(debug_tag_index *index, size_t hash) {
  // The mask picks the low bits of the hash, which covers all buckets evenly only for a power of
  // two. With 64 buckets, hash 200 lands in bucket 200 & 63 = 8.
  return &index->buckets[hash & (index->bucket_count - 1)];
}

debug_tag_chain *find_tag_chain(debug_tag_index *index, const char *name,
                                size_t hash) {
  // The stored hash is compared first, so the text is compared only for names that very probably
  // match. Each name has one chain, so the first hit is the answer.
  for (debug_tag_chain *c = *tag_bucket(index, hash); c != nullptr; c = c->next)
    if (c->hash == hash && same_string(c->name, name)) return c;
  return nullptr;
}

// Doubles the buckets once there are more names than buckets.  The old
// array stays in the arena.
void grow_tag_index(debug_tag_index *index) {
  debug_tag_chain **old = index->buckets;
  size_t old_count = index->bucket_count;
  index->bucket_count = old_count * 2;
  index->buckets = static_cast<debug_tag_chain **>(
      debug_alloc(index->bucket_count * sizeof(debug_tag_chain *)));
  for (size_t i = 0; i < old_count; i++) {
    // next is read before c is relinked, since c->next is overwritten. The stored hash saves
    // hashing the name again: hash 200 moves from bucket 8 of 64 to bucket 72 of 128. The order
    // within a bucket may change, which is harmless because each chain holds a different name.
    for (debug_tag_chain *c = old[i], *next; c != nullptr; c = next) {
      next = c->next;
      debug_tag_chain **bucket = tag_bucket(index, c->hash);
      c->next = *bucket;
      *bucket = c;
    }
  }
}

// Adds a TAG object of the globals of FILE_POS'th file of the current unit
// to the index, behind every tag that a walk meets before it.  Tags only
// ever go to the last unit, so only entries of that unit in later files
// can lie behind it.
void index_tag(debug_store *store, debug_name *object, unsigned file_pos) {
  debug_tag_index *index = store->tag_index;
  size_t hash = tag_hash(object->name);
  debug_tag_chain *chain = find_tag_chain(index, object->name, hash);
  if (chain == nullptr) {
    // Growing happens before the bucket is computed, as it replaces the array. With 64 buckets the
    // 65th distinct name triggers it; more tags of a known name do not.
    if (index->name_count >= index->bucket_count) grow_tag_index(index);
    chain = alloc_record<debug_tag_chain>();
    chain->name = object->name;
    chain->hash = hash;
    debug_tag_chain **bucket = tag_bucket(index, hash);
    chain->next = *bucket;
    *bucket = chain;
    index->name_count++;
  }
  // The first allocation holds two entries and later ones double. A chain of capacity 0 has null
  // entries, which debug_realloc turns into a plain allocation.
  if (chain->count == chain->capacity) {
    size_t capacity = chain->capacity == 0 ? 2 : chain->capacity * 2;
    chain->entries = static_cast<debug_tag_entry *>(
        debug_realloc(chain->entries, chain->capacity * sizeof(debug_tag_entry),
                      capacity * sizeof(debug_tag_entry)));
    chain->capacity = capacity;
  }
  size_t at = chain->count;
  // Steps back over later files of this unit and stops at an equal position, so tags of one file
  // keep the order they were added in. With entries for files 0 and 2, a new tag of file 1 goes to
  // place 1 and the entry of file 2 moves to place 2.
  while (at > 0 && chain->entries[at - 1].unit == store->current_unit &&
         chain->entries[at - 1].file_pos > file_pos)
    at--;
  std::memmove(&chain->entries[at + 1], &chain->entries[at],
               (chain->count - at) * sizeof(debug_tag_entry));
  chain->entries[at] = debug_tag_entry{object, store->current_unit, file_pos};
  chain->count++;
}

// Files a new TAG object of the namespace at NSP in the index: tags of the
// current unit's file globals by their file, tags of the open block not at
// all (lookups never see block locals); any other place makes the index
// incomplete.
void note_new_tag(debug_store *store, debug_namespace **nsp,
                  debug_name *object) {
  // The index is created with the first tag of any kind, even a block's. debug_find_tagged_type
  // relies on this: a null index means that the store holds no tag at all.
  if (store->tag_index == nullptr) {
    store->tag_index = alloc_record<debug_tag_index>();
    store->tag_index->bucket_count = first_bucket_count;
    store->tag_index->buckets = static_cast<debug_tag_chain **>(
        debug_alloc(first_bucket_count * sizeof(debug_tag_chain *)));
  }
  if (store->tag_index->incomplete) return;
  if (store->current_block != nullptr && nsp == &store->current_block->locals)
    return;
  debug_tag_index *index = store->tag_index;
  // Comparing the address of the globals member identifies the file, since file records never
  // move. The cache is refilled when the unit, the file or both differ.
  if (index->last_unit != store->current_unit || index->last_file == nullptr ||
      nsp != &index->last_file->globals) {
    index->last_unit = store->current_unit;
    index->last_file = nullptr;
    unsigned pos = 0;
    debug_unit *unit = store->current_unit;
    // Finding nsp ends the loop, but pos is still raised once more on the way out, which is why
    // last_pos is taken inside the loop.
    for (debug_file *f = unit != nullptr ? unit->files : nullptr;
         f != nullptr && index->last_file == nullptr; f = f->next, pos++) {
      if (nsp == &f->globals) {
        index->last_file = f;
        index->last_pos = pos;
      }
    }
    if (index->last_file == nullptr) {
      index->incomplete = true;
      return;
    }
  }
  // A tag without a name stays in its namespace but is not filed, as a lookup for a null name
  // gives up before it searches.
  if (object->name != nullptr) index_tag(store, object, index->last_pos);
}

}  // namespace

// Appends an object and returns it with an empty payload; the caller must fill the member of u
// that belongs to kind. The namespace is created by its first object, so an empty one is a null
// pointer. tail holds the address of the last link, which makes appending constant in time and
// keeps the order of the calls.
debug_name *debug_add_to_namespace(debug_store *store, debug_namespace **nsp,
                                   const char *name, debug_object_kind kind,
                                   debug_object_linkage linkage) {
  if (*nsp == nullptr) {
    *nsp = alloc_record<debug_namespace>();
    (*nsp)->tail = &(*nsp)->list;
  }
  debug_name *n = alloc_record<debug_name>();
  n->name = name;
  n->kind = kind;
  n->linkage = linkage;
  *(*nsp)->tail = n;
  (*nsp)->tail = &n->next;
  if (kind == DEBUG_OBJECT_TAG) note_new_tag(store, nsp, n);
  return n;
}

debug_name *debug_add_to_current_namespace(debug_store *store, const char *name,
                                           debug_object_kind kind,
                                           debug_object_linkage linkage) {
  if (store->current_unit == nullptr || store->current_file == nullptr) {
    debug_error("debug_add_to_current_namespace: no current file");
    return nullptr;
  }
  // An open block wins over the file, so a constant recorded inside a function becomes local to
  // its innermost block.
  debug_namespace **nsp = store->current_block != nullptr
                              ? &store->current_block->locals
                              : &store->current_file->globals;
  return debug_add_to_namespace(store, nsp, name, kind, linkage);
}

// ---------------------------------------------------------------------------
// Functions, blocks and lines
// ---------------------------------------------------------------------------

bool debug_record_function(debug_store *store, const char *name,
                           debug_type *return_type, bool global, bfd_vma addr) {
  // Opens a function and its outermost block together and makes both current. The function goes
  // into the file's globals even when a block is open. A missing return type is refused without a
  // message, and nothing is recorded then.
  if (name == nullptr) name = "";
  if (return_type == nullptr) return false;
  if (store->current_unit == nullptr) {
    debug_error("debug_record_function: no debug_set_filename call");
    return false;
  }
  debug_function *f = alloc_record<debug_function>();
  f->return_type = return_type;
  debug_block *b = alloc_record<debug_block>();
  b->start = addr;
  // The end stays all ones until debug_end_function closes the block, so a function that is never
  // closed keeps that value.
  b->end = all_ones;
  f->blocks = b;
  debug_name *n = debug_add_to_namespace(
      store, &store->current_file->globals, name, DEBUG_OBJECT_FUNCTION,
      global ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  n->u.function = f;
  store->current_function = f;
  store->current_block = b;
  return true;
}

bool debug_record_parameter(debug_store *store, const char *name,
                            debug_type *type, debug_parm_kind kind,
                            bfd_vma val) {
  if (name == nullptr || type == nullptr) return false;
  if (store->current_unit == nullptr || store->current_function == nullptr) {
    debug_error("debug_record_parameter: no current function");
    return false;
  }
  debug_parameter *p = alloc_record<debug_parameter>();
  p->name = name;
  p->type = type;
  p->kind = kind;
  p->val = val;
  // Parameters are attached at the end of the list, so they must be recorded in the order of the
  // declaration. They belong to the function, whichever of its blocks is current.
  debug_parameter **link = &store->current_function->parameters;
  while (*link != nullptr) link = &(*link)->next;
  *link = p;
  return true;
}

bool debug_end_function(debug_store *store, bfd_vma addr) {
  if (store->current_unit == nullptr || store->current_function == nullptr ||
      store->current_block == nullptr) {
    debug_error("debug_end_function: no current function");
    return false;
  }
  // The outermost block has no parent, so a parent here means that inner blocks are still open.
  // The call then changes nothing, and the reader can close them and try again.
  if (store->current_block->parent != nullptr) {
    debug_error("debug_end_function: some blocks were not closed");
    return false;
  }
  store->current_block->end = addr;
  store->current_function = nullptr;
  store->current_block = nullptr;
  return true;
}

bool debug_start_block(debug_store *store, bfd_vma addr) {
  if (store->current_unit == nullptr || store->current_block == nullptr) {
    debug_error("debug_start_block: no current block");
    return false;
  }
  debug_block *b = alloc_record<debug_block>();
  b->parent = store->current_block;
  b->start = addr;
  b->end = all_ones;
  // Children are appended, so sibling blocks keep the order in which they were started.
  debug_block **link = &store->current_block->children;
  while (*link != nullptr) link = &(*link)->next;
  *link = b;
  store->current_block = b;
  return true;
}

bool debug_end_block(debug_store *store, bfd_vma addr) {
  if (store->current_unit == nullptr || store->current_block == nullptr) {
    debug_error("debug_end_block: no current block");
    return false;
  }
  debug_block *parent = store->current_block->parent;
  // The outermost block is closed by debug_end_function alone, which also clears the current
  // function; closing it here would leave a function without a current block.
  if (parent == nullptr) {
    debug_error("debug_end_block: attempt to close top level block");
    return false;
  }
  store->current_block->end = addr;
  store->current_block = parent;
  return true;
}

namespace {

// Moves the gathered lines into their unit, after any it holds already.
void flush_lines() {
  debug_line_buffer &b = debug_pending_lines;
  debug_unit *unit = b.unit;
  // The buffer lets go of its unit even when there is nothing to move, so the next recorded line
  // has to claim it again.
  b.unit = nullptr;
  if (unit == nullptr || b.addrs.empty()) return;
  const debug_lines *old = unit->lines;
  size_t old_count = old != nullptr ? old->count : 0;
  size_t old_runs = old != nullptr ? old->run_count : 0;
  size_t count = old_count + b.addrs.size();
  size_t run_count = old_runs + b.runs.size();
  // Numbers take 32 bits as long as every one fits. One larger number makes the whole unit wide,
  // the older numbers included, and a unit that is already wide stays so because its numbers
  // pointer is null.
  bool narrow = old == nullptr || old->numbers != nullptr;
  for (unsigned long n : b.numbers)
    if (n > UINT32_MAX) narrow = false;
  size_t number_size = narrow ? sizeof(uint32_t) : sizeof(unsigned long);
  // One block: the header, the addresses, the runs, then the numbers (the
  // narrowest, so that nothing after them needs aligning).
  size_t at_addrs = sizeof(debug_lines);
  // For 10 lines in 2 runs, the addresses take 10 * sizeof(bfd_vma) bytes behind the header, the
  // two runs follow, and the 10 numbers end the block with 4 bytes each when narrow.
  size_t at_runs = at_addrs + count * sizeof(bfd_vma);
  size_t at_numbers = at_runs + run_count * sizeof(debug_line_run);
  char *block =
      static_cast<char *>(debug_alloc(at_numbers + count * number_size));
  auto *lines = reinterpret_cast<debug_lines *>(block);
  lines->count = count;
  lines->run_count = run_count;
  lines->addrs = reinterpret_cast<bfd_vma *>(block + at_addrs);
  lines->runs = reinterpret_cast<debug_line_run *>(block + at_runs);
  // One of the two number pointers is set and the other stays null from the zero-filled block;
  // that is how a later flush tells the width.
  if (narrow)
    lines->numbers = reinterpret_cast<uint32_t *>(block + at_numbers);
  else
    lines->wide_numbers = reinterpret_cast<unsigned long *>(block + at_numbers);
  // The unit's earlier lines are copied into the new block, so each flush into the same unit costs
  // time for all its lines. The old block stays in the arena, and a pointer to it still shows the
  // older lines.
  for (size_t i = 0; i < old_count; ++i) {
    lines->addrs[i] = old->addrs[i];
    if (narrow)
      lines->numbers[i] = old->numbers[i];
    else
      lines->wide_numbers[i] = debug_line_number(old, i);
  }
  for (size_t i = 0; i < old_runs; ++i) lines->runs[i] = old->runs[i];
  for (size_t i = 0; i < b.addrs.size(); ++i) {
    lines->addrs[old_count + i] = b.addrs[i];
    if (narrow)
      lines->numbers[old_count + i] = (uint32_t)b.numbers[i];
    else
      lines->wide_numbers[old_count + i] = b.numbers[i];
  }
  // A run's end counts from the start of the buffer and must count from the start of the unit:
  // with 10 older lines, a run ending at 3 becomes one ending at 13.
  for (size_t i = 0; i < b.runs.size(); ++i)
    lines->runs[old_runs + i] = {b.runs[i].file, old_count + b.runs[i].end};
  unit->lines = lines;
  // Clearing keeps the vectors' capacity, so the next unit gathers its lines without growing them
  // from nothing.
  b.addrs.clear();
  b.numbers.clear();
  b.runs.clear();
}

}  // namespace

debug_line_buffer debug_pending_lines;

bool debug_record_line(debug_store *store, unsigned long lineno, bfd_vma addr) {
  if (store->current_unit == nullptr) {
    debug_error("debug_record_line: no current unit");
    return false;
  }
  // An all-ones line number marks no line: it is never written.
  if (lineno == no_line) return true;
  debug_line_buffer &b = debug_pending_lines;
  // The buffer holds lines of one unit at a time. Lines of the previous unit are moved into it
  // before the first line of the new one is added, or they would be filed under the wrong unit.
  if (b.unit != store->current_unit) {
    flush_lines();
    b.unit = store->current_unit;
  }
  // A run covers consecutive lines of one file and ends just before index end. Two lines of file
  // A, one of B and one more of A give runs ending at 2, 3 and 4; the second stretch of A is a run
  // of its own, so the recorded order is kept.
  if (b.runs.empty() || b.runs.back().file != store->current_file)
    b.runs.push_back({store->current_file, 0});
  b.addrs.push_back(addr);
  b.numbers.push_back(lineno);
  b.runs.back().end = b.addrs.size();
  return true;
}

// Readers of a unit's lines must come through here, as unit->lines alone misses what is still in
// the buffer. The result is null for a unit without lines. Lines recorded later go into a new
// block, so the pointer must be fetched again after more recording.
const debug_lines *debug_unit_lines(debug_unit *unit) {
  if (debug_pending_lines.unit == unit) flush_lines();
  return unit->lines;
}

bool debug_start_common_block(debug_store *, const char *) {
  debug_error("debug_start_common_block: not implemented");
  return false;
}

bool debug_end_common_block(debug_store *, const char *) {
  debug_error("debug_end_common_block: not implemented");
  return false;
}

bool debug_record_label(debug_store *, const char *, debug_type *, bfd_vma) {
  debug_error("debug_record_label not implemented");
  return false;
}

// ---------------------------------------------------------------------------
// Variables and constants
// ---------------------------------------------------------------------------

bool debug_record_variable(debug_store *store, const char *name,
                           debug_type *type, debug_var_kind kind, bfd_vma val) {
  if (name == nullptr || type == nullptr) return false;
  if (store->current_unit == nullptr || store->current_file == nullptr) {
    debug_error("debug_record_variable: no current file");
    return false;
  }
  debug_namespace **nsp;
  debug_object_linkage linkage;
  // These two kinds belong to the file even when a block is open. All other kinds need an open
  // block and get automatic linkage; the exact kind is still kept in the variable's record.
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC) {
    nsp = &store->current_file->globals;
    linkage =
        kind == DEBUG_GLOBAL ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC;
  } else {
    if (store->current_block == nullptr) {
      debug_error("debug_record_variable: no current block");
      return false;
    }
    nsp = &store->current_block->locals;
    linkage = DEBUG_LINKAGE_AUTOMATIC;
  }
  debug_variable *v = alloc_record<debug_variable>();
  v->kind = kind;
  v->type = type;
  v->val = val;
  debug_name *n =
      debug_add_to_namespace(store, nsp, name, DEBUG_OBJECT_VARIABLE, linkage);
  n->u.variable = v;
  return true;
}

bool debug_record_int_const(debug_store *store, const char *name, bfd_vma val) {
  if (name == nullptr) return false;
  // The constant goes to the open block or else to the current file. A null result means there is
  // no current file, and the message has been printed already.
  debug_name *n = debug_add_to_current_namespace(
      store, name, DEBUG_OBJECT_INT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  n->u.int_constant = val;
  return true;
}

bool debug_record_float_const(debug_store *store, const char *name,
                              double val) {
  if (name == nullptr) return false;
  debug_name *n = debug_add_to_current_namespace(
      store, name, DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  n->u.float_constant = val;
  return true;
}

bool debug_record_typed_const(debug_store *store, const char *name,
                              debug_type *type, bfd_vma val) {
  if (name == nullptr || type == nullptr) return false;
  debug_name *n = debug_add_to_current_namespace(
      store, name, DEBUG_OBJECT_TYPED_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  debug_typed_constant *c = alloc_record<debug_typed_constant>();
  c->type = type;
  c->val = val;
  n->u.typed_constant = c;
  return true;
}

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

debug_type *debug_make_indirect_type(debug_store *, debug_type **slot,
                                     const char *tag) {
  debug_type *t = make_type(DEBUG_KIND_INDIRECT, 0);
  debug_indirect_type *i = alloc_record<debug_indirect_type>();
  i->slot = slot;
  i->tag = tag;
  t->u.kindirect = i;
  return t;
}

debug_type *debug_make_void_type(debug_store *) {
  return make_type(DEBUG_KIND_VOID, 0);
}

debug_type *debug_make_int_type(debug_store *, unsigned int size,
                                bool unsignedp) {
  debug_type *t = make_type(DEBUG_KIND_INT, size);
  // The payload of an integer type is its signedness: 1 for unsigned, 0 for signed.
  t->u.kint = unsignedp ? 1 : 0;
  return t;
}

debug_type *debug_make_float_type(debug_store *, unsigned int size) {
  return make_type(DEBUG_KIND_FLOAT, size);
}

debug_type *debug_make_bool_type(debug_store *, unsigned int size) {
  return make_type(DEBUG_KIND_BOOL, size);
}

debug_type *debug_make_complex_type(debug_store *, unsigned int size) {
  return make_type(DEBUG_KIND_COMPLEX, size);
}

debug_type *debug_make_struct_type(debug_store *, bool structp, bfd_vma size,
                                   debug_field **fields) {
  debug_type *t = make_type(structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION,
                            (unsigned int)size);
  // The class record is shared with the C++ class kinds. Its base classes, methods and vptrbase
  // stay null here, which marks a plain struct or union.
  debug_class_type *c = alloc_record<debug_class_type>();
  c->fields = fields;
  t->u.kclass = c;
  return t;
}

debug_type *debug_make_class_type(debug_store *, bool structp, bfd_vma size,
                                  debug_field **fields,
                                  debug_baseclass **baseclasses,
                                  debug_method **methods, debug_type *vptrbase,
                                  bool ownvptr) {
  debug_type *t = make_type(structp ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS,
                            (unsigned int)size);
  debug_class_type *c = alloc_record<debug_class_type>();
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // A class that holds its own virtual table pointer names itself as vptrbase, and the argument is
  // then ignored. This makes the type graph cyclic, so code that walks it must not follow vptrbase
  // blindly.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->u.kclass = c;
  return t;
}

debug_type *debug_make_enum_type(debug_store *, const char **names,
                                 bfd_signed_vma *values) {
  debug_type *t = make_type(DEBUG_KIND_ENUM, 0);
  debug_enum_type *e = alloc_record<debug_enum_type>();
  e->names = names;
  e->values = values;
  t->u.kenum = e;
  return t;
}

debug_type *debug_make_pointer_type(debug_store *, debug_type *type) {
  if (type == nullptr) return nullptr;
  // Each type has at most one pointer type, kept in the type itself, so repeated requests return
  // the same record. A size recorded for that pointer is therefore seen by every user of it.
  if (type->pointer != nullptr) return type->pointer;
  debug_type *t = make_type(DEBUG_KIND_POINTER, 0);
  t->u.kpointer = type;
  type->pointer = t;
  return t;
}

debug_type *debug_make_function_type(debug_store *, debug_type *return_type,
                                     debug_type **arg_types, bool varargs) {
  // The return type is required, while arg_types is stored unchecked and comes back as given from
  // debug_get_parameter_types, null included.
  if (return_type == nullptr) return nullptr;
  debug_type *t = make_type(DEBUG_KIND_FUNCTION, 0);
  debug_function_type *f = alloc_record<debug_function_type>();
  f->return_type = return_type;
  f->arg_types = arg_types;
  f->varargs = varargs;
  t->u.kfunction = f;
  return t;
}

namespace {

// A REFERENCE, CONST or VOLATILE type of TARGET.
debug_type *make_modified(debug_type_kind kind, debug_type *target) {
  // A null target gives null, so a failed inner type passes through nested calls and the reader
  // can check the last result alone.
  if (target == nullptr) return nullptr;
  debug_type *t = make_type(kind, 0);
  if (kind == DEBUG_KIND_REFERENCE)
    t->u.kreference = target;
  else if (kind == DEBUG_KIND_CONST)
    t->u.kconst = target;
  else
    t->u.kvolatile = target;
  return t;
}

}  // namespace

debug_type *debug_make_reference_type(debug_store *, debug_type *type) {
  return make_modified(DEBUG_KIND_REFERENCE, type);
}

debug_type *debug_make_range_type(debug_store *, debug_type *type,
                                  bfd_signed_vma lower, bfd_signed_vma upper) {
  if (type == nullptr) return nullptr;
  debug_type *t = make_type(DEBUG_KIND_RANGE, 0);
  debug_range_type *r = alloc_record<debug_range_type>();
  r->type = type;
  r->lower = lower;
  r->upper = upper;
  t->u.krange = r;
  return t;
}

debug_type *debug_make_array_type(debug_store *, debug_type *element_type,
                                  debug_type *range_type, bfd_signed_vma lower,
                                  bfd_signed_vma upper, bool stringp) {
  // Both types are needed. The bounds are stored in the array itself, apart from any the range
  // type carries, and are not compared with each other.
  if (element_type == nullptr || range_type == nullptr) return nullptr;
  debug_type *t = make_type(DEBUG_KIND_ARRAY, 0);
  debug_array_type *a = alloc_record<debug_array_type>();
  a->element_type = element_type;
  a->range_type = range_type;
  a->lower = lower;
  a->upper = upper;
  a->stringp = stringp;
  t->u.karray = a;
  return t;
}

debug_type *debug_make_set_type(debug_store *, debug_type *type,
                                bool bitstringp) {
  if (type == nullptr) return nullptr;
  debug_type *t = make_type(DEBUG_KIND_SET, 0);
  debug_set_type *s = alloc_record<debug_set_type>();
  s->type = type;
  s->bitstringp = bitstringp;
  t->u.kset = s;
  return t;
}

debug_type *debug_make_offset_type(debug_store *, debug_type *base_type,
                                   debug_type *member_type) {
  if (base_type == nullptr || member_type == nullptr) return nullptr;
  debug_type *t = make_type(DEBUG_KIND_OFFSET, 0);
  debug_offset_type *o = alloc_record<debug_offset_type>();
  o->base_type = base_type;
  o->target_type = member_type;
  t->u.koffset = o;
  return t;
}

debug_type *debug_make_method_type(debug_store *, debug_type *return_type,
                                   debug_type *domain_type,
                                   debug_type **arg_types, bool varargs) {
  // domain_type may be null, unlike the return type; it is stored as given.
  if (return_type == nullptr) return nullptr;
  debug_type *t = make_type(DEBUG_KIND_METHOD, 0);
  debug_method_type *m = alloc_record<debug_method_type>();
  m->return_type = return_type;
  m->domain_type = domain_type;
  m->arg_types = arg_types;
  m->varargs = varargs;
  t->u.kmethod = m;
  return t;
}

debug_type *debug_make_const_type(debug_store *, debug_type *type) {
  return make_modified(DEBUG_KIND_CONST, type);
}

debug_type *debug_make_volatile_type(debug_store *, debug_type *type) {
  return make_modified(DEBUG_KIND_VOLATILE, type);
}

debug_type *debug_make_undefined_type(debug_store *store, const char *name,
                                      debug_type_kind kind) {
  if (name == nullptr) return nullptr;
  switch (kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
    case DEBUG_KIND_ENUM:
      // The inner type has the kind but no payload and size 0, so a class pointer or enum record
      // is null in it. debug_get_fields checks for that. Being tagged, it can be found by
      // debug_find_tagged_type under its name and kind.
      return debug_tag_type(store, name, make_type(kind, 0));
    default:
      debug_error("debug_make_undefined_type: unsupported kind");
      return nullptr;
  }
}

namespace {

// Makes a NAMED or TAGGED type for TYPE and its object in the current
// file's globals, linked both ways.
debug_type *make_named(debug_store *store, const char *name, debug_type *type,
                       debug_type_kind kind, debug_object_kind object_kind) {
  debug_type *t = make_type(kind, 0);
  debug_named_type *n = alloc_record<debug_named_type>();
  n->type = type;
  t->u.knamed = n;
  // The object goes into the file's globals even while a block is open, so a type named inside a
  // function is visible to the whole unit and its tag can be filed in the index.
  debug_name *object =
      debug_add_to_namespace(store, &store->current_file->globals, name,
                             object_kind, DEBUG_LINKAGE_NONE);
  if (object_kind == DEBUG_OBJECT_TYPE)
    object->u.type = t;
  else
    object->u.tag = t;
  n->name = object;
  return t;
}

}  // namespace

debug_type *debug_name_type(debug_store *store, const char *name,
                            debug_type *type) {
  // Unlike debug_tag_type, this accepts a type that already has a name: the new NAMED type is put
  // on top, and debug_get_type_name then reports the outer name.
  if (name == nullptr || type == nullptr) return nullptr;
  if (store->current_unit == nullptr || store->current_file == nullptr) {
    debug_error("debug_name_type: no current file");
    return nullptr;
  }
  return make_named(store, name, type, DEBUG_KIND_NAMED, DEBUG_OBJECT_TYPE);
}

debug_type *debug_tag_type(debug_store *store, const char *name,
                           debug_type *type) {
  if (name == nullptr || type == nullptr) return nullptr;
  // A type carries one tag. Asking for the same tag again returns the type unchanged and adds no
  // second object; a different tag is refused. Only the outermost type is looked at, not what a
  // slot or a name leads to.
  if (type->kind == DEBUG_KIND_TAGGED) {
    if (same_string(type->u.knamed->name->name, name)) return type;
    debug_error("debug_tag_type: extra tag attempted");
    return nullptr;
  }
  if (store->current_unit == nullptr || store->current_file == nullptr) {
    debug_error("debug_tag_type: no current file");
    return nullptr;
  }
  return make_named(store, name, type, DEBUG_KIND_TAGGED, DEBUG_OBJECT_TAG);
}

bool debug_record_type_size(debug_store *, debug_type *type,
                            unsigned int size) {
  if (type == nullptr) return false;
  // Size 0 means not known yet, so setting it for the first time is silent. Going from 4 to 8
  // prints the warning, and the new size is stored all the same.
  if (type->size != 0 && type->size != size)
    std::fprintf(stderr, "Warning: changing type size from %d to %d\n",
                 (int)type->size, (int)size);
  type->size = size;
  return true;
}

// ---------------------------------------------------------------------------
// Class members
// ---------------------------------------------------------------------------

debug_field *debug_make_field(debug_store *, const char *name, debug_type *type,
                              bfd_vma bitpos, bfd_vma bitsize,
                              debug_visibility visibility) {
  // static_member stays false from the zero-filled record, which tells the queries that bitpos and
  // bitsize are meaningful.
  debug_field *f = alloc_record<debug_field>();
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->bitpos = bitpos;
  f->bitsize = bitsize;
  return f;
}

debug_field *debug_make_static_member(debug_store *, const char *name,
                                      debug_type *type, const char *physname,
                                      debug_visibility visibility) {
  debug_field *f = alloc_record<debug_field>();
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  // A static member has no place in the object. Its bitpos would read as 0, like that of a first
  // field, so the queries test this flag before they report a position.
  f->static_member = true;
  f->physname = physname;
  return f;
}

debug_baseclass *debug_make_baseclass(debug_store *, debug_type *type,
                                      bfd_vma bitpos, bool is_virtual,
                                      debug_visibility visibility) {
  debug_baseclass *b = alloc_record<debug_baseclass>();
  b->type = type;
  b->bitpos = bitpos;
  b->is_virtual = is_virtual;
  b->visibility = visibility;
  return b;
}

debug_method *debug_make_method(debug_store *, const char *name,
                                debug_method_variant **variants) {
  debug_method *m = alloc_record<debug_method>();
  m->name = name;
  m->variants = variants;
  return m;
}

debug_method_variant *debug_make_method_variant(
    debug_store *, const char *physname, debug_type *type,
    debug_visibility visibility, bool constp, bool volatilep, bfd_vma voffset,
    debug_type *context) {
  debug_method_variant *v = alloc_record<debug_method_variant>();
  v->physname = physname;
  v->type = type;
  v->visibility = visibility;
  v->constp = constp;
  v->volatilep = volatilep;
  v->voffset = voffset;
  v->context = context;
  return v;
}

debug_method_variant *debug_make_static_method_variant(
    debug_store *store, const char *physname, debug_type *type,
    debug_visibility visibility, bool constp, bool volatilep) {
  // The special offset marks the variant as static where others carry a virtual table offset; a
  // static variant has no context type.
  return debug_make_method_variant(store, physname, type, visibility, constp,
                                   volatilep, VOFFSET_STATIC_METHOD, nullptr);
}

// ---------------------------------------------------------------------------
// Lookups and queries
// ---------------------------------------------------------------------------

namespace {

// The first TYPE object named NAME in a namespace.
debug_type *find_typedef_in(debug_namespace *ns, const char *name) {
  // A namespace without objects is a null pointer. Tags are passed over here, so a struct tag and
  // a type name of the same spelling do not get in each other's way.
  if (ns == nullptr) return nullptr;
  for (debug_name *n = ns->list; n != nullptr; n = n->next)
    if (n->kind == DEBUG_OBJECT_TYPE && same_string(n->name, name))
      return n->u.type;
  return nullptr;
}

// One step along the chain of indirections: the filled slot of an INDIRECT
// type, or the type a NAMED or TAGGED type names; null at the end.
debug_type *chain_step(debug_type *t) {
  // Pointers, CONST and VOLATILE types end the chain: they are types of their own, not other names
  // for their target. An empty slot also gives null, so a chain that is not resolved yet ends at
  // its INDIRECT type.
  switch (t->kind) {
    case DEBUG_KIND_INDIRECT:
      if (t->u.kindirect->slot == nullptr) return nullptr;
      return *t->u.kindirect->slot;
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      return t->u.knamed->type;
    default:
      return nullptr;
  }
}

// Follows a chain of indirections with a cycle check (Brent's method), so
// that a type which names itself through slots cannot hang a query.
struct chain_walk {
  debug_type *current;  // type at the walk's position
  debug_type *saved;    // cycle-check reference point
  unsigned long power = 1;
  unsigned long length = 0;
  bool cycle = false;  // the chain came back on itself

  explicit chain_walk(debug_type *start) : current(start), saved(start) {}

  // Advances; false at the end of the chain or on a cycle.
  bool next() {
    debug_type *t = chain_step(current);
    if (t == nullptr) return false;
    current = t;
    // A type whose slot leads to itself is caught on the first step. For A, B, C and back to A,
    // the reference moves to B after one step and to A after three, and the sixth step meets A
    // again and reports the cycle.
    if (current == saved) {
      cycle = true;
      return false;
    }
    // The reference moves forward after 1, 2, 4, 8 steps and so on. It thus enters any cycle in
    // time, and the distance grows until it covers the cycle's length, with no marks on the types
    // and no memory of the path.
    if (++length == power) {
      saved = current;
      power *= 2;
      length = 0;
    }
    return true;
  }
};

}  // namespace

debug_type *debug_find_named_type(debug_store *store, const char *name) {
  if (name == nullptr) return nullptr;
  if (store->current_unit == nullptr) {
    debug_error("debug_find_named_type: no current compilation unit");
    return nullptr;
  }
  // Inner blocks are searched before outer ones, then the files of the current unit from its first
  // file on. The first match wins, so a local name hides one of the file, and other units are not
  // searched.
  for (debug_block *b = store->current_block; b != nullptr; b = b->parent) {
    debug_type *t = find_typedef_in(b->locals, name);
    if (t != nullptr) return t;
  }
  for (debug_file *f = store->current_unit->files; f != nullptr; f = f->next) {
    debug_type *t = find_typedef_in(f->globals, name);
    if (t != nullptr) return t;
  }
  return nullptr;
}

namespace {

bool tag_has_kind(debug_store *store, debug_type *tagged,
                  debug_type_kind kind) {
  // DEBUG_KIND_ILLEGAL accepts any kind. Otherwise the kind is that of the type behind the tag,
  // since the tagged type itself is always TAGGED.
  return kind == DEBUG_KIND_ILLEGAL ||
         debug_get_type_kind(store, tagged) == kind;
}

}  // namespace

debug_type *debug_find_tagged_type(debug_store *store, const char *name,
                                   debug_type_kind kind) {
  if (name == nullptr) return nullptr;
  debug_tag_index *index = store->tag_index;
  if (index == nullptr) return nullptr;
  if (!index->incomplete) {
    debug_tag_chain *chain = find_tag_chain(index, name, tag_hash(name));
    if (chain == nullptr) return nullptr;
    // One name may carry tags of several kinds. If the first entry is an enum and the second a
    // struct, asking for a struct passes over the first. The object's kind and name are tested
    // again because the entry refers to the live object, not to a copy.
    for (size_t i = 0; i < chain->count; i++) {
      debug_name *n = chain->entries[i].object;
      if (n->kind == DEBUG_OBJECT_TAG && same_string(n->name, name) &&
          tag_has_kind(store, n->u.tag, kind))
        return n->u.tag;
    }
    return nullptr;
  }
  // The slow search visits units, files and objects in the same order as the entries of a chain,
  // so both ways give the same first match. Tags in the locals of blocks are found by neither.
  for (debug_unit *u = store->units; u != nullptr; u = u->next) {
    for (debug_file *f = u->files; f != nullptr; f = f->next) {
      if (f->globals == nullptr) continue;
      for (debug_name *n = f->globals->list; n != nullptr; n = n->next) {
        if (n->kind != DEBUG_OBJECT_TAG || !same_string(n->name, name))
          continue;
        if (tag_has_kind(store, n->u.tag, kind)) return n->u.tag;
      }
    }
  }
  return nullptr;
}

// A chain that comes back on itself has no real type; the type asked about
// is returned unchanged, as for an INDIRECT type with an empty slot.
debug_type *debug_get_real_type(debug_store *, debug_type *type) {
  if (type == nullptr) return nullptr;
  chain_walk walk(type);
  // The walk does the work and its final position is the result. For a type that is not null the
  // answer is not null either, which debug_get_type_kind relies on.
  while (walk.next()) {
  }
  return walk.cycle ? type : walk.current;
}

debug_type_kind debug_get_type_kind(debug_store *store, debug_type *type) {
  if (type == nullptr) return DEBUG_KIND_ILLEGAL;
  // An unresolved chain answers DEBUG_KIND_INDIRECT, and one that runs in a circle answers the
  // kind of the type asked about. A caller that expects a struct must allow for both.
  return debug_get_real_type(store, type)->kind;
}

const char *debug_get_type_name(debug_store *, debug_type *type) {
  if (type == nullptr) return nullptr;
  chain_walk walk(type);
  // Stops at the first name it meets, so a type name wins over the tag below it. Only INDIRECT
  // types are passed through; a pointer or an integer without a name gives null, as does a circle
  // of slots.
  for (;;) {
    debug_type *t = walk.current;
    if (t->kind == DEBUG_KIND_NAMED || t->kind == DEBUG_KIND_TAGGED)
      return t->u.knamed->name->name;
    if (t->kind != DEBUG_KIND_INDIRECT) return nullptr;
    // An empty slot has no type to ask, so the tag given when the INDIRECT type was made stands in
    // for the name; it may be null.
    if (t->u.kindirect->slot == nullptr || *t->u.kindirect->slot == nullptr)
      return t->u.kindirect->tag;
    if (!walk.next()) return nullptr;
  }
}

bfd_vma debug_get_type_size(debug_store *, debug_type *type) {
  if (type == nullptr) return 0;
  chain_walk walk(type);
  do {
    // The first size that is not 0 wins, so a size recorded on a NAMED type overrides that of the
    // type below. A name of size 0 over an integer of size 4 gives 4, and 0 means that no type on
    // the chain has a size.
    if (walk.current->size != 0) return walk.current->size;
  } while (walk.next());
  return 0;
}

debug_type *debug_get_return_type(debug_store *store, debug_type *type) {
  debug_type *t = debug_get_real_type(store, type);
  if (t == nullptr) return nullptr;
  if (t->kind == DEBUG_KIND_FUNCTION) return t->u.kfunction->return_type;
  if (t->kind == DEBUG_KIND_METHOD) return t->u.kmethod->return_type;
  return nullptr;
}

debug_type **debug_get_parameter_types(debug_store *store, debug_type *type,
                                       bool *varargs) {
  debug_type *t = debug_get_real_type(store, type);
  if (t == nullptr) return nullptr;
  if (t->kind == DEBUG_KIND_FUNCTION) {
    // varargs is written only when the type is a function or a method; for anything else the
    // caller's variable keeps its old value, so the result must be checked first or the variable
    // set beforehand.
    if (varargs != nullptr) *varargs = t->u.kfunction->varargs;
    return t->u.kfunction->arg_types;
  }
  if (t->kind == DEBUG_KIND_METHOD) {
    if (varargs != nullptr) *varargs = t->u.kmethod->varargs;
    return t->u.kmethod->arg_types;
  }
  return nullptr;
}

debug_type *debug_get_target_type(debug_store *store, debug_type *type) {
  debug_type *t = debug_get_real_type(store, type);
  if (t == nullptr) return nullptr;
  // Goes one level down after names and slots have been passed: a pointer to a CONST integer gives
  // the CONST type, and a second call on that gives the integer. Array elements are not reached
  // this way.
  switch (t->kind) {
    case DEBUG_KIND_POINTER:
      return t->u.kpointer;
    case DEBUG_KIND_REFERENCE:
      return t->u.kreference;
    case DEBUG_KIND_CONST:
      return t->u.kconst;
    case DEBUG_KIND_VOLATILE:
      return t->u.kvolatile;
    default:
      return nullptr;
  }
}

debug_field **debug_get_fields(debug_store *store, debug_type *type) {
  debug_type *t = debug_get_real_type(store, type);
  if (t == nullptr) return nullptr;
  switch (t->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      // A struct, union or class made by debug_make_undefined_type has no class record yet, so
      // null is returned instead of reading through it. The array itself belongs to the type and
      // is not copied.
      return t->u.kclass == nullptr ? nullptr : t->u.kclass->fields;
    default:
      return nullptr;
  }
}

debug_type *debug_get_field_type(debug_store *, debug_field *field) {
  return field == nullptr ? nullptr : field->type;
}

const char *debug_get_field_name(debug_store *, debug_field *field) {
  return field == nullptr ? nullptr : field->name;
}

bfd_vma debug_get_field_bitpos(debug_store *, debug_field *field) {
  // All ones keeps a missing field or a static member apart from a field that really starts at bit
  // 0.
  if (field == nullptr || field->static_member) return all_ones;
  return field->bitpos;
}

bfd_vma debug_get_field_bitsize(debug_store *, debug_field *field) {
  if (field == nullptr || field->static_member) return all_ones;
  return field->bitsize;
}

debug_visibility debug_get_field_visibility(debug_store *, debug_field *field) {
  return field == nullptr ? DEBUG_VISIBILITY_IGNORE : field->visibility;
}

const char *debug_get_field_physname(debug_store *, debug_field *field) {
  // The physical name exists for static members alone; an ordinary field gives null like a missing
  // one.
  if (field == nullptr || !field->static_member) return nullptr;
  return field->physname;
}

// The IEEE-695 debugging writer.  One walk of the debug_store (debug_write)
// drives the callbacks below, which build the records in memory: a block of
// types shared by all units, then per compilation unit its local types, its
// variables and functions (with the unit's C++ records in a dummy
// procedure), its line numbers and a producer block with the address ranges
// it covers; last, a producer block for the parts of the output's sections
// that no unit covers.  The bytes become the output's ".debug" section.
//
// Output is assembled in chains of fixed-size blocks so that the pieces can
// be put in their final order by relinking; bytes are copied once, into the
// section.  The type callbacks live in wrieee_types.cpp.

#include "debuginfo/wrieee.h"

#include <libiberty/libiberty.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "debuginfo/wrieee_internal.h"

// The producer named in every kind-10 block.
static const char ieee_producer[] = "QEL kestrix";

ieee_write_state::ieee_write_state() {}

// The tables are freed only when both were set up. ieee_build_records sets tables_made after the
// second init and frees the first table itself if that second init fails.
ieee_write_state::~ieee_write_state() {
  if (tables_made) {
    bfd_hash_table_free(&typedef_names);
    bfd_hash_table_free(&tag_names);
  }
}

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------

const char *ieee_save_name(ieee_write_state *info, std::string text) {
  // The returned pointer points into the string held by saved_names, so it is good only while info
  // lives and the container leaves that string in place.
  info->saved_names.push_back(std::move(text));
  return info->saved_names.back().c_str();
}

// The pool owns the object through a unique_ptr, so the raw pointer handed out stays valid while
// the pool grows and dies with info. Callers must not delete it. The class and entry pools below
// work the same way.
ieee_deferred *ieee_new_deferred(ieee_write_state *info) {
  info->deferred_pool.push_back(std::make_unique<ieee_deferred>());
  return info->deferred_pool.back().get();
}

ieee_class_info *ieee_new_class(ieee_write_state *info) {
  info->class_pool.push_back(std::make_unique<ieee_class_info>());
  return info->class_pool.back().get();
}

named_type_entry *ieee_new_named_entry(ieee_write_state *info) {
  info->entry_pool.push_back(std::make_unique<named_type_entry>());
  return info->entry_pool.back().get();
}

static bfd_hash_entry *name_table_newfunc(bfd_hash_entry *entry,
                                          bfd_hash_table *table,
                                          const char *string) {
  // BFD calls this with a null entry when it wants storage from the table's own memory. A non-null
  // entry has already been allocated by a derived table and only needs its fields set.
  if (entry == nullptr) {
    entry =
        (bfd_hash_entry *)bfd_hash_allocate(table, sizeof(name_table_entry));
    if (entry == nullptr) return nullptr;
  }
  entry = bfd_hash_newfunc(entry, table, string);
  // bfd_hash_newfunc fills just the base part, so the list head must be cleared here, or a new
  // name would start with a garbage list.
  if (entry != nullptr) ((name_table_entry *)entry)->types = nullptr;
  return entry;
}

name_table_entry *ieee_name_lookup(bfd_hash_table *table, const char *name,
                                   bool create) {
  // The last argument makes the table copy the name, so the caller's string need not outlive the
  // call. With create set, null can only mean that memory ran out. Without it, null means that the
  // name is not in the table.
  bfd_hash_entry *entry = bfd_hash_lookup(table, name, create, true);
  if (entry == nullptr && create) xmalloc_failed(sizeof(name_table_entry));
  return (name_table_entry *)entry;
}

// ---------------------------------------------------------------------------
// Byte chains and primitives
// ---------------------------------------------------------------------------

void ieee_change_buffer(ieee_write_state *info, byte_chain *chain) {
  info->current_chain = chain;
}

// Moves all blocks of one chain behind another without copying bytes. The source is left empty, so
// a later write to it starts a new block instead of changing blocks that now belong to the other
// chain. Ownership does not move, as block_pool holds every block. The two chains must be
// different ones.
void ieee_append_chain(byte_chain *to, byte_chain *from) {
  if (from->head == nullptr) return;
  if (to->head == nullptr)
    to->head = from->head;
  else
    to->tail->next = from->head;
  to->tail = from->tail;
  from->head = nullptr;
  from->tail = nullptr;
}

// Adds up the counts instead of multiplying blocks by their capacity, because ieee_append_chain
// can leave partly filled blocks in the middle of a chain.
static size_t chain_size(const byte_chain *chain) {
  size_t size = 0;
  for (const byte_block *b = chain->head; b != nullptr; b = b->next)
    size += b->count;
  return size;
}

// Appends to whichever chain ieee_change_buffer selected last. A new block is made when the chain
// is empty or its tail is full, so a chain without bytes has a null head. Other code relies on
// this and tests head to see whether a block was ever opened.
bool ieee_write_byte(ieee_write_state *info, int byte) {
  byte_chain *chain = info->current_chain;
  DEBUG_ASSERT(chain != nullptr);
  if (chain->tail == nullptr || chain->tail->count >= IEEE_BLOCK_DATA) {
    info->block_pool.push_back(std::make_unique<byte_block>());
    byte_block *block = info->block_pool.back().get();
    block->next = nullptr;
    block->count = 0;
    if (chain->head == nullptr)
      chain->head = block;
    else
      chain->tail->next = block;
    chain->tail = block;
  }
  chain->tail->data[chain->tail->count++] = (unsigned char)byte;
  return true;
}

bool ieee_write_2bytes(ieee_write_state *info, int value) {
  return ieee_write_byte(info, (value >> 8) & 0xff) &&
         ieee_write_byte(info, value & 0xff);
}

// Values up to 127 take one byte. Larger ones take 0x80 plus the byte count, then the bytes with
// the highest first. For example 300, which is 0x12C, becomes 82 01 2C. The loop collects the
// bytes lowest first, which is why they are written from the end of the array.
bool ieee_write_number(ieee_write_state *info, bfd_vma value) {
  if (value <= 127) return ieee_write_byte(info, (int)value);
  unsigned char bytes[16];
  unsigned n = 0;
  for (bfd_vma v = value; v != 0; v >>= 8) bytes[n++] = v & 0xff;
  if (n > 8) {
    fprintf(stderr, "IEEE numeric overflow: 0x%08" PRIx64 "\n",
            (uint64_t)value);
    return false;
  }
  if (!ieee_write_byte(info, 0x80 + n)) return false;
  while (n > 0)
    if (!ieee_write_byte(info, bytes[--n])) return false;
  return true;
}

// Signed values are written as their 32-bit two's-complement pattern; a
// value that has none is refused rather than cut.
bool ieee_write_signed(ieee_write_state *info, bfd_signed_vma value) {
  // The upper limit is UINT32_MAX, not INT32_MAX, so 32-bit unsigned values pass too. For example
  // -4 is written as 0xFFFFFFFC, which gives 84 FF FF FF FC, the same bytes as for the unsigned
  // value 4294967292.
  if (value < INT32_MIN || value > (bfd_signed_vma)UINT32_MAX) {
    fprintf(stderr, "IEEE numeric overflow: 0x%08" PRIx64 "\n",
            (uint64_t)value);
    return false;
  }
  return ieee_write_number(info, (uint32_t)value);
}

// Writes a length prefix and then the characters without a terminator. Length 5 gives 05, length
// 200 gives DE C8 and length 300 gives DF 01 2C. Null is written as an empty name, and a text over
// 65535 bytes is refused before any byte goes out.
bool ieee_write_id(ieee_write_state *info, const char *text) {
  if (text == nullptr) text = "";
  size_t len = strlen(text);
  if (len <= 127) {
    if (!ieee_write_byte(info, (int)len)) return false;
  } else if (len <= 255) {
    if (!ieee_write_byte(info, 0xDE) || !ieee_write_byte(info, (int)len))
      return false;
  } else if (len <= 65535) {
    if (!ieee_write_byte(info, 0xDF) || !ieee_write_2bytes(info, (int)len))
      return false;
  } else {
    fprintf(stderr, "IEEE string length overflow: %u\n", (unsigned)len);
    return false;
  }
  for (size_t i = 0; i < len; i++)
    if (!ieee_write_byte(info, (unsigned char)text[i])) return false;
  return true;
}

bool ieee_write_asn(ieee_write_state *info, unsigned name_index,
                    bfd_vma value) {
  return ieee_write_byte(info, IEEE_ASN) &&
         ieee_write_byte(info, IEEE_NAME_PREFIX) &&
         ieee_write_number(info, name_index) && ieee_write_number(info, value);
}

bool ieee_write_atn65(ieee_write_state *info, unsigned name_index,
                      const char *text) {
  return ieee_write_byte(info, IEEE_ATN) &&
         ieee_write_byte(info, IEEE_NAME_PREFIX) &&
         ieee_write_number(info, name_index) && ieee_write_number(info, 0) &&
         ieee_write_number(info, 65) && ieee_write_id(info, text);
}

// The count is the number of ASN and ATN 65 records that the caller writes after this header under
// the same name index. The two must agree: the callers that pass 3 go on to write exactly two ASN
// records and one ATN 65 record.
bool ieee_write_misc_header(ieee_write_state *info, unsigned name_index,
                            unsigned count) {
  return ieee_write_byte(info, IEEE_NN) &&
         ieee_write_number(info, name_index) && ieee_write_id(info, "") &&
         ieee_write_byte(info, IEEE_ATN) &&
         ieee_write_byte(info, IEEE_NAME_PREFIX) &&
         ieee_write_number(info, name_index) && ieee_write_number(info, 0) &&
         ieee_write_number(info, 62) && ieee_write_number(info, 80) &&
         ieee_write_number(info, count);
}

// BB of one of the simple kinds: kind, number 0, id name.
static bool ieee_write_bb(ieee_write_state *info, int kind, const char *name) {
  return ieee_write_byte(info, IEEE_BB) && ieee_write_byte(info, kind) &&
         ieee_write_number(info, 0) && ieee_write_id(info, name);
}

// BB kind 10, the producer block.
static bool ieee_write_producer_bb(ieee_write_state *info, const char *module) {
  return ieee_write_bb(info, 10, module) && ieee_write_id(info, "") &&
         ieee_write_number(info, 0) && ieee_write_id(info, ieee_producer);
}

// Makes a type block the current chain and writes its header if the chain is still empty, so a
// shared block that nobody uses never appears. The selection stays in force afterwards, so a
// caller that wants another chain must switch back itself.
bool ieee_select_type_block(ieee_write_state *info, bool localp) {
  if (localp) {
    ieee_change_buffer(info, &info->unit_type_chain);
    if (info->unit_type_chain.head == nullptr)
      return ieee_write_bb(info, 1, info->module_name.c_str());
  } else {
    ieee_change_buffer(info, &info->global_type_chain);
    if (info->global_type_chain.head == nullptr)
      return ieee_write_bb(info, 2, "");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Names, sections, registers
// ---------------------------------------------------------------------------

std::string ieee_module_name(const char *filename) {
  // Cuts the directory first, so a dot in a directory name is never taken for the extension. A
  // backslash counts as separator only when there is no slash. Only the last extension goes:
  // "src/foo.tar.c" gives "foo.tar", and ".rc" gives an empty name.
  if (filename == nullptr) filename = "";
  const char *base = strrchr(filename, '/');
  if (base == nullptr) base = strrchr(filename, '\\');
  base = base != nullptr ? base + 1 : filename;
  std::string module(base);
  size_t dot = module.rfind('.');
  if (dot != std::string::npos) module.erase(dot);
  return module;
}

// On the 680x0, numbers from 18 up are lowered by two, so 18 becomes 16, while 17 and below stay
// as they are. Other architectures keep their numbers.
unsigned long ieee_register_number(enum bfd_architecture arch,
                                   unsigned long reg) {
  // The library of this build knows no i960, so only the 680x0 family
  // renumbers.
  if (arch == bfd_arch_m68k) return reg >= 18 ? reg - 2 : reg;
  return reg;
}

// 1 code, 3 read-only, 2 anything else.
static int section_kind(asection *section) {
  flagword flags = bfd_section_flags(section);
  // Code is tested first because a code section is often read-only as well and would otherwise be
  // reported as 3.
  if (flags & SEC_CODE) return 1;
  if (flags & SEC_READONLY) return 3;
  return 2;
}

// BB kind 11 and its BE: one address range of one section.
static bool ieee_write_range_block(ieee_write_state *info, asection *section,
                                   bfd_vma low, bfd_vma high) {
  // Section numbers in the records start at 1 while BFD's index starts at 0. The closing BE
  // carries the length of the range, not its end address, unlike the BE of a function block.
  return ieee_write_bb(info, 11, "") &&
         ieee_write_number(info, section_kind(section)) &&
         ieee_write_number(info, section->index + 1) &&
         ieee_write_number(info, low) && ieee_write_byte(info, IEEE_BE) &&
         ieee_write_number(info, high - low);
}

// ---------------------------------------------------------------------------
// The type stack and type records
// ---------------------------------------------------------------------------

void ieee_push_type(ieee_write_state *info, unsigned index, unsigned size,
                    bool unsignedp, bool localp) {
  // Zeroing the entry leaves the flags and pointers that are not parameters here, such as
  // reference_flag and deferred_definition, unset until the caller fills them in through ieee_top.
  ieee_type_info entry = {};
  entry.index = index;
  entry.size = size;
  entry.unsigned_flag = unsignedp;
  entry.localp = localp;
  info->type_stack.push_back(entry);
}

// Removes the top type and returns its index. If the type is really used and its definition was
// held back, the definition is now linked into the shared or the unit's type block. The append
// empties the held chain, so the definition is written once however often the type is used. This
// may change the current chain, so callers select theirs after popping.
unsigned ieee_pop_type_used(ieee_write_state *info, bool used) {
  ieee_type_info &top = ieee_top(info);
  if (used && top.deferred_definition != nullptr &&
      top.deferred_definition->chain.head != nullptr) {
    // The block headers cannot fail: the unit's was written when the unit
    // started, the shared one has an empty name.
    ieee_select_type_block(info, top.localp);
    ieee_append_chain(info->current_chain, &top.deferred_definition->chain);
  }
  unsigned index = top.index;
  info->type_stack.pop_back();
  return index;
}

// Starts a type record and pushes its type on the stack, but leaves the record open: the caller
// goes on writing the type's code and operands to the chain selected here, and later pops the
// entry. An index of -1 asks for a new number, any other value defines that number. A non-null
// chain collects the record outside the type blocks.
bool ieee_define_named_type(ieee_write_state *info, const char *name,
                            unsigned index, unsigned size, bool unsignedp,
                            bool localp, byte_chain *chain) {
  if (index == (unsigned)-1) index = info->next_type_index++;
  unsigned name_index = info->next_name_index++;
  if (chain != nullptr)
    ieee_change_buffer(info, chain);
  else if (!ieee_select_type_block(info, localp))
    return false;
  ieee_push_type(info, index, size, unsignedp, localp);
  return ieee_write_byte(info, IEEE_NN) &&
         ieee_write_number(info, name_index) &&
         ieee_write_id(info, name != nullptr ? name : "") &&
         ieee_write_byte(info, IEEE_TY) && ieee_write_number(info, index) &&
         ieee_write_byte(info, IEEE_NAME_PREFIX) &&
         ieee_write_number(info, name_index);
}

// ---------------------------------------------------------------------------
// Address ranges
// ---------------------------------------------------------------------------

static void note_range(std::vector<address_range> *list, bfd_vma low,
                       bfd_vma high) {
  // Empty ranges and ranges with an unknown end, marked by all ones, are dropped. The list is kept
  // sorted by address, and its ranges neither overlap nor touch. The callers that walk it depend
  // on that.
  if (low == (bfd_vma)-1 || high == (bfd_vma)-1 || low == high) return;
  for (size_t i = 0; i < list->size(); i++) {
    address_range &r = (*list)[i];
    // Both comparisons include equality, so ranges that merely touch are joined: 0x10-0x20 and
    // 0x20-0x30 become 0x10-0x30.
    if (high >= r.low && r.high >= low) {
      if (low < r.low) r.low = low;
      if (high > r.high) r.high = high;
      // The enlarged range may now reach its successors, which have to be swallowed to keep the
      // list disjoint. With 0-10, 20-30 and 40-50 in the list, adding 5-25 first gives 0-25, then
      // takes in 20-30 and leaves 0-30 and 40-50.
      size_t j = i + 1;
      while (j < list->size() && (*list)[j].low <= r.high) {
        if ((*list)[j].high > r.high) r.high = (*list)[j].high;
        j++;
      }
      list->erase(list->begin() + i + 1, list->begin() + j);
      return;
    }
  }
  // Nothing touches the new range here, so every entry that starts at or below its end lies wholly
  // before it, and the first one that starts later marks the place to insert.
  size_t at = 0;
  while (at < list->size() && (*list)[at].low <= high) at++;
  list->insert(list->begin() + at, address_range{low, high});
}

static void push_pending_range(ieee_write_state *info, bfd_vma low) {
  info->pending_ranges.push_back(low);
}

static void ieee_end_range(ieee_write_state *info, bfd_vma high) {
  DEBUG_ASSERT(!info->pending_ranges.empty());
  // Blocks nest, so the last start address pushed belongs to the block that ends first. An inner
  // block's range later merges into that of the block around it.
  bfd_vma low = info->pending_ranges.back();
  info->pending_ranges.pop_back();
  note_range(&info->unit_ranges, low, high);
}

// ---------------------------------------------------------------------------
// Compilation units
// ---------------------------------------------------------------------------

// IEEE-695 output has no relocations for addresses: a section address of
// a relocatable input is written as its offset within its section.
static bfd_vma ieee_address(bfd_vma addr) {
  // All ones must pass unchanged because it means "no address" to note_range and is used to flush
  // the line numbers. Values whose part above DEBUG_SECTION_SHIFT is 2^20 or more are also left
  // whole. From others that upper part is removed.
  if (addr == (bfd_vma)-1 || addr >> DEBUG_SECTION_SHIFT >= (1u << 20))
    return addr;
  return addr & (((bfd_vma)1 << DEBUG_SECTION_SHIFT) - 1);
}

static bool ieee_lineno(void *p, const char *filename, unsigned long lineno,
                        bfd_vma addr);

// Closes the blocks still open in each of the unit's chains, links the chains to the output as
// types, variables, lines, and adds the producer block with the unit's address ranges. It runs
// when the next unit starts and once more after the walk for the last unit.
static bool ieee_finish_compilation_unit(ieee_write_state *info) {
  if (info->unit_type_chain.head != nullptr) {
    ieee_change_buffer(info, &info->unit_type_chain);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
  }

  if (info->cxx_chain.head != nullptr) {
    DEBUG_ASSERT(info->vars.head != nullptr);
    ieee_change_buffer(info, &info->vars);
    // The header is written into vars, the collected records are linked behind it, and the BE
    // follows. All this has to happen before vars gets its own BE below, or the dummy procedure
    // would fall outside the unit's block.
    if (!ieee_write_bb(info, 6, "__XRYCPP") || !ieee_write_number(info, 0) ||
        !ieee_write_number(info, 0) ||
        !ieee_write_number(info, info->high_address - 1))
      return false;
    ieee_append_chain(&info->vars, &info->cxx_chain);
    ieee_change_buffer(info, &info->vars);
    if (!ieee_write_byte(info, IEEE_BE) ||
        !ieee_write_number(info, info->high_address - 1))
      return false;
  }

  if (info->vars.head != nullptr) {
    ieee_change_buffer(info, &info->vars);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
  }

  // ieee_lineno holds one line back, so the last one is still waiting. A call with address -1
  // pushes it out and leaves the pending file null, so nothing carries over into the next unit.
  if (info->pending_line_file != nullptr &&
      !ieee_lineno(info, nullptr, 0, (bfd_vma)-1))
    return false;

  if (info->line_chain.head != nullptr) {
    ieee_change_buffer(info, &info->line_chain);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
    // If the last line came from another file than the unit's own, that file's nested block is
    // still open and needs a second BE.
    if (strcmp(info->filename, info->line_file) != 0 &&
        !ieee_write_byte(info, IEEE_BE))
      return false;
  }

  ieee_append_chain(&info->output_chain, &info->unit_type_chain);
  ieee_append_chain(&info->output_chain, &info->vars);
  ieee_append_chain(&info->output_chain, &info->line_chain);

  ieee_change_buffer(info, &info->output_chain);
  if (!ieee_write_producer_bb(info, info->module_name.c_str())) return false;

  std::vector<address_range> &ranges = info->unit_ranges;
  size_t i = 0;
  while (i < ranges.size()) {
    bfd_vma low = ranges[i].low, high = ranges[i].high;
    asection *section = info->output->sections;
    // Looks for a section that contains the whole range. A range that fits in none, for example
    // one that runs across a section boundary, is skipped and gets no record.
    for (; section != nullptr; section = section->next) {
      bfd_vma start = bfd_section_vma(section);
      if (start <= low && high <= start + bfd_section_size(section)) break;
    }
    i++;
    if (section == nullptr) continue;
    bfd_vma end = bfd_section_vma(section) + bfd_section_size(section);
    // Neighbouring ranges in the same section are joined when the gap is at most 64 bytes, which
    // saves records. For example 0x100-0x140 and 0x170-0x190 become 0x100-0x190, since 0x170 is
    // below 0x180. The check against the section's end keeps a record from leaving its section.
    while (i < ranges.size() && ranges[i].low <= high + 64 &&
           ranges[i].high <= end) {
      high = ranges[i].high;
      i++;
    }
    ieee_change_buffer(info, &info->output_chain);
    if (!ieee_write_range_block(info, section, low, high)) return false;
    // The joined range is noted, gaps included, so that cover_section_gaps does not report the
    // bytes between as belonging to no unit.
    note_range(&info->all_ranges, low, high);
  }

  ieee_change_buffer(info, &info->output_chain);
  return ieee_write_byte(info, IEEE_BE);
}

static bool ieee_start_compilation_unit(void *p, const char *filename) {
  ieee_write_state *info = (ieee_write_state *)p;
  // A non-null filename means that a unit is open. The previous unit must be finished before its
  // name, chains and ranges are overwritten below.
  if (info->filename != nullptr && !ieee_finish_compilation_unit(info))
    return false;

  // A null name is stored as an empty string so that the unit still counts as open. Only the
  // pointer is kept, so the string must last until the unit is finished.
  info->filename = filename != nullptr ? filename : "";
  info->unit_number++;
  info->module_name = ieee_module_name(info->filename);

  // Only the state of one unit is reset. The shared type block, all_ranges and the counters for
  // type and name indexes run on across units, so a number is not given out twice.
  info->unit_type_chain = {};
  info->vars = {};
  info->cxx_chain = {};
  info->line_chain = {};
  info->unit_ranges.clear();

  ieee_change_buffer(info, &info->unit_type_chain);
  if (!ieee_write_bb(info, 1, info->module_name.c_str())) return false;

  info->next_name_index++;  // taken for the unit, never written

  ieee_change_buffer(info, &info->vars);
  // Opening this block makes vars.head non-null, which ieee_variable and ieee_start_function
  // assert before they write.
  return ieee_write_bb(info, 3, info->module_name.c_str());
}

// Nothing to write for a change of source file, as ieee_lineno receives the file name with each
// line and opens nested blocks from that.
static bool ieee_start_source(void *, const char *) { return true; }

// ---------------------------------------------------------------------------
// Parts of sections outside every unit
// ---------------------------------------------------------------------------

static bool emit_section_part(ieee_write_state *info, asection *section,
                              bfd_vma low, bfd_vma high) {
  ieee_change_buffer(info, &info->vars);
  // The vars chain is reused for these parts once all units are done. The producer header goes out
  // with the first part only, so no block appears when the units cover everything.
  if (info->vars.head == nullptr) {
    std::string module = ieee_module_name(bfd_get_filename(info->output));
    if (!ieee_write_producer_bb(info, module.c_str())) return false;
  }
  return ieee_write_range_block(info, section, low, high);
}

static void cover_section_gaps(bfd *, asection *section, void *p) {
  ieee_write_state *info = (ieee_write_state *)p;
  // bfd_map_over_sections cannot be stopped from a callback, so after a failure the remaining
  // sections are passed over and the caller tests error_flag.
  if (info->error_flag) return;
  bfd_vma low = bfd_section_vma(section);
  bfd_vma high = low + bfd_section_size(section);
  const std::vector<address_range> &ranges = info->all_ranges;
  size_t i = 0;
  while (i < ranges.size() && ranges[i].high <= low) i++;
  // Walks the sorted ranges and writes what lies between them. For a section 0-100 with 20-40 and
  // 60-100 covered, it writes 0-20 and 40-60. A range that reaches past the section's end moves
  // low beyond high and ends the loop, and an empty section writes nothing.
  while (low < high) {
    if (i >= ranges.size() || ranges[i].low >= high) {
      if (!emit_section_part(info, section, low, high)) info->error_flag = true;
      return;
    }
    if (low < ranges[i].low &&
        !emit_section_part(info, section, low, ranges[i].low)) {
      info->error_flag = true;
      return;
    }
    low = ranges[i].high;
    i++;
  }
}

// ---------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------

static bool ieee_variable(void *p, const char *name, debug_var_kind kind,
                          bfd_vma val) {
  ieee_write_state *info = (ieee_write_state *)p;
  // Only these kinds carry an address. For the others val is a frame offset or a register number,
  // and masking it could spoil a negative offset.
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC || kind == DEBUG_LOCAL_STATIC)
    val = ieee_address(val);
  // The size and the reference flag live in the stack entry, so they must be read before the pop
  // removes it.
  unsigned size = ieee_top(info).size;
  bool referencep = ieee_top(info).reference_flag;
  unsigned type_index = ieee_pop_type(info);

  DEBUG_ASSERT(info->vars.head != nullptr);
  ieee_change_buffer(info, &info->vars);
  unsigned name_index = info->next_name_index++;
  if (!ieee_write_byte(info, IEEE_NN) || !ieee_write_number(info, name_index) ||
      !ieee_write_id(info, name) || !ieee_write_byte(info, IEEE_ATN) ||
      !ieee_write_byte(info, IEEE_NAME_PREFIX) ||
      !ieee_write_number(info, name_index) ||
      !ieee_write_number(info, type_index))
    return false;

  // The ATN record above is still open, and each case completes it with its own code and operands.
  // refcode goes into the extra record for references: 0 for global, 1 for file static, 2 for
  // anything inside a function.
  int refcode;
  bool addressed = false;
  switch (kind) {
    case DEBUG_GLOBAL:
      refcode = 0;
      addressed = true;
      if (!ieee_write_number(info, 8)) return false;
      break;
    case DEBUG_STATIC:
    case DEBUG_LOCAL_STATIC:
      refcode = kind == DEBUG_STATIC ? 1 : 2;
      addressed = true;
      if (!ieee_write_number(info, 3)) return false;
      break;
    case DEBUG_LOCAL:
      refcode = 2;
      if (!ieee_write_number(info, 1) ||
          !ieee_write_signed(info, (bfd_signed_vma)val))
        return false;
      break;
    case DEBUG_REGISTER:
      refcode = 2;
      if (!ieee_write_number(info, 2) ||
          !ieee_write_number(
              info, ieee_register_number(bfd_get_arch(info->output), val)))
        return false;
      break;
    default:
      DEBUG_ASSERT(!"variable kind");
  }
  if (addressed) {
    // The variable's storage counts as covered by the unit. With size 0 the two ends are equal and
    // note_range ignores it.
    note_range(&info->unit_ranges, val, val + size);
    if (!ieee_write_asn(info, name_index, val)) return false;
  }

  if (referencep) {
    unsigned misc = info->next_name_index++;
    // References outside functions go with the unit's C++ records in the dummy procedure. For
    // locals the current chain is still vars, so the record stays inside the block of the open
    // function.
    if (refcode != 2) ieee_change_buffer(info, &info->cxx_chain);
    if (!ieee_write_misc_header(info, misc, 3) ||
        !ieee_write_asn(info, misc, 'R') ||
        !ieee_write_asn(info, misc, refcode) ||
        !ieee_write_atn65(info, misc, name))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Functions and blocks
// ---------------------------------------------------------------------------

static bool ieee_start_function(void *p, const char *name, bool global) {
  ieee_write_state *info = (ieee_write_state *)p;
  bool referencep = ieee_top(info).reference_flag;
  unsigned return_index = ieee_pop_type(info);

  DEBUG_ASSERT(info->function_type_chain.head == nullptr);
  info->function_name = name;
  // The function's type record is gathered in a chain of its own and left unfinished, because the
  // number of parameters is known only at the end of the function. ieee_end_function completes it.
  if (!ieee_define_named_type(info, name, (unsigned)-1, 0, false, true,
                              &info->function_type_chain) ||
      !ieee_write_number(info, 'x') || !ieee_write_number(info, 0x40) ||
      !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
      !ieee_write_number(info, return_index))
    return false;
  // This pops the entry that ieee_define_named_type has just pushed for the function itself. The
  // return type was popped earlier.
  unsigned function_index = ieee_pop_type(info);

  info->parameter_chain = {};
  info->parameter_count = 0;

  if (referencep) {
    unsigned misc = info->next_name_index++;
    ieee_change_buffer(info, &info->cxx_chain);
    if (!ieee_write_misc_header(info, misc, 3) ||
        !ieee_write_asn(info, misc, 'R') ||
        !ieee_write_asn(info, misc, global ? 0 : 1) ||
        !ieee_write_atn65(info, misc, name))
      return false;
  }

  DEBUG_ASSERT(info->vars.head != nullptr);
  ieee_change_buffer(info, &info->vars);
  // Depth 1 means that the header below is written but still lacks its start address. The first
  // ieee_start_block supplies it, so only parameters may come in between.
  info->block_depth++;
  return ieee_write_bb(info, global ? 4 : 6, name) &&
         ieee_write_number(info, 0) && ieee_write_number(info, function_index);
}

static bool ieee_function_parameter(void *p, const char *name,
                                    debug_parm_kind kind, bfd_vma val) {
  ieee_write_state *info = (ieee_write_state *)p;
  // Parameters must arrive before the function's first block. Only the type index is written now.
  // The variable record has to wait, since the function header in vars is still missing its
  // address and a record written here would break into it.
  DEBUG_ASSERT(info->block_depth == 1);
  pending_parameter parm;
  parm.name = name;
  parm.reference_flag = ieee_top(info).reference_flag;
  parm.type_index = ieee_pop_type(info);
  parm.kind = kind;
  parm.val = val;
  info->pending_parameters.push_back(parm);
  ieee_change_buffer(info, &info->parameter_chain);
  info->parameter_count++;
  return ieee_write_number(info, parm.type_index);
}

static bool flush_pending_parameters(ieee_write_state *info) {
  std::vector<unsigned> positions;
  // Positions count from 1 over all parameters, but only those of reference parameters are
  // collected.
  unsigned position = 0;
  for (const pending_parameter &parm : info->pending_parameters) {
    position++;
    debug_var_kind kind;
    switch (parm.kind) {
      case DEBUG_PARM_STACK:
      case DEBUG_PARM_REFERENCE:
        kind = DEBUG_LOCAL;
        break;
      case DEBUG_PARM_REG:
      case DEBUG_PARM_REF_REG:
        kind = DEBUG_REGISTER;
        break;
      default:
        DEBUG_ASSERT(!"parameter kind");
    }
    // The type was popped when the parameter arrived, so it is pushed again for ieee_variable to
    // take. Size 0 does no harm, because locals and registers note no address range.
    ieee_push_type(info, parm.type_index, 0, false, false);
    ieee_top(info).reference_flag = parm.reference_flag;
    if (!ieee_variable(info, parm.name, kind, parm.val)) return false;
    if (parm.reference_flag) positions.push_back(position);
  }
  info->pending_parameters.clear();

  if (!positions.empty()) {
    unsigned misc = info->next_name_index++;
    ieee_change_buffer(info, &info->vars);
    // The three fixed records are 'B', the function's name and a 0, followed by one record per
    // position. For f(int, int&, int&) the count is 5 and the positions are 2 and 3.
    if (!ieee_write_misc_header(info, misc, positions.size() + 3) ||
        !ieee_write_asn(info, misc, 'B') ||
        !ieee_write_atn65(info, misc, info->function_name) ||
        !ieee_write_asn(info, misc, 0))
      return false;
    for (unsigned pos : positions)
      if (!ieee_write_asn(info, misc, pos)) return false;
  }
  return true;
}

static bool ieee_start_block(void *p, bfd_vma addr) {
  ieee_write_state *info = (ieee_write_state *)p;
  addr = ieee_address(addr);
  ieee_change_buffer(info, &info->vars);
  // The outermost block is the function's own: its address completes the header from
  // ieee_start_function, and the waiting parameters can follow. Deeper blocks get an unnamed
  // kind-6 header of their own.
  if (info->block_depth == 1) {
    if (!ieee_write_number(info, addr) || !flush_pending_parameters(info))
      return false;
  } else {
    if (!ieee_write_bb(info, 6, "") || !ieee_write_number(info, 0) ||
        !ieee_write_number(info, 0) || !ieee_write_number(info, addr))
      return false;
  }
  push_pending_range(info, addr);
  info->block_depth++;
  return true;
}

static bool ieee_end_block(void *p, bfd_vma addr) {
  ieee_write_state *info = (ieee_write_state *)p;
  addr = ieee_address(addr);
  ieee_change_buffer(info, &info->vars);
  // addr is the first address after the block, while the record holds the last address inside it.
  // A block 0x100-0x140 is closed with 0x13F, but its range is noted as 0x100-0x140.
  if (!ieee_write_byte(info, IEEE_BE) || !ieee_write_number(info, addr - 1))
    return false;
  ieee_end_range(info, addr);
  info->block_depth--;
  if (addr > info->high_address) info->high_address = addr;
  return true;
}

static bool ieee_end_function(void *p) {
  ieee_write_state *info = (ieee_write_state *)p;
  // Depth is back at 1 only when each started block has been ended.
  DEBUG_ASSERT(info->block_depth == 1);
  info->block_depth = 0;

  ieee_change_buffer(info, &info->function_type_chain);
  // The two chains together complete the type record: the count ends the first, and a 0 follows
  // the indexes in the second. With two parameters of types 300 and 301 the tail reads 2, 300,
  // 301, 0.
  if (!ieee_write_number(info, info->parameter_count)) return false;
  ieee_change_buffer(info, &info->parameter_chain);
  if (!ieee_write_number(info, 0)) return false;

  if (!ieee_select_type_block(info, true)) return false;
  // The order matters, as the parameter indexes must come directly after the count. The append
  // also empties function_type_chain, as ieee_start_function asserts for the next function.
  ieee_append_chain(&info->unit_type_chain, &info->function_type_chain);
  ieee_append_chain(&info->unit_type_chain, &info->parameter_chain);

  info->function_name = nullptr;
  info->function_type_chain = {};
  info->parameter_chain = {};
  info->parameter_count = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Line numbers
// ---------------------------------------------------------------------------

static bool ieee_write_pending_line(ieee_write_state *info) {
  const char *file = info->pending_line_file;
  // The unit's first line opens the line block under the unit's own file name. The empty NN record
  // supplies the name index to which the line records refer.
  if (info->line_chain.head == nullptr) {
    info->line_name_index = info->next_name_index++;
    ieee_change_buffer(info, &info->line_chain);
    if (!ieee_write_bb(info, 5, info->filename) ||
        !ieee_write_byte(info, IEEE_NN) ||
        !ieee_write_number(info, info->line_name_index) ||
        !ieee_write_id(info, ""))
      return false;
    info->line_file = info->filename;
  } else {
    ieee_change_buffer(info, &info->line_chain);
  }

  // At most one nested block is open inside the main one. Going to another file closes the nested
  // block, if there is one, and opens a new one. Going back to the unit's file only closes it and
  // takes a new name index, since the main block is still open.
  if (strcmp(file, info->line_file) != 0) {
    bool main_file = strcmp(file, info->filename) == 0;
    if (strcmp(info->line_file, info->filename) != 0) {
      if (!ieee_write_byte(info, IEEE_BE)) return false;
      if (main_file) {
        info->line_name_index = info->next_name_index++;
        if (!ieee_write_byte(info, IEEE_NN) ||
            !ieee_write_number(info, info->line_name_index) ||
            !ieee_write_id(info, ""))
          return false;
      }
    }
    if (!main_file) {
      info->line_name_index = info->next_name_index++;
      if (!ieee_write_bb(info, 5, file) || !ieee_write_byte(info, IEEE_NN) ||
          !ieee_write_number(info, info->line_name_index) ||
          !ieee_write_id(info, ""))
        return false;
    }
    info->line_file = file;
  }

  return ieee_write_byte(info, IEEE_ATN) &&
         ieee_write_byte(info, IEEE_NAME_PREFIX) &&
         ieee_write_number(info, info->line_name_index) &&
         ieee_write_number(info, 0) && ieee_write_number(info, 7) &&
         ieee_write_number(info, info->pending_line) &&
         ieee_write_number(info, 0) &&
         ieee_write_asn(info, info->line_name_index,
                        info->pending_line_address);
}

static bool ieee_lineno(void *p, const char *filename, unsigned long lineno,
                        bfd_vma addr) {
  ieee_write_state *info = (ieee_write_state *)p;
  addr = ieee_address(addr);
  DEBUG_ASSERT(info->filename != nullptr);
  if (info->pending_line_file != nullptr &&
      addr != info->pending_line_address && !ieee_write_pending_line(info))
    return false;
  info->pending_line_file = filename;
  info->pending_line = lineno;
  info->pending_line_address = addr;
  return true;
}

// ---------------------------------------------------------------------------
// The entry
// ---------------------------------------------------------------------------

static const debug_writer_ops ieee_fns = {
    ieee_start_compilation_unit,
    ieee_start_source,
    ieee_empty_type,
    ieee_void_type,
    ieee_int_type,
    ieee_float_type,
    ieee_complex_type,
    ieee_bool_type,
    ieee_enum_type,
    ieee_pointer_type,
    ieee_function_type,
    ieee_reference_type,
    ieee_range_type,
    ieee_array_type,
    ieee_set_type,
    ieee_offset_type,
    ieee_method_type,
    ieee_const_type,
    ieee_volatile_type,
    ieee_start_struct_type,
    ieee_struct_field,
    ieee_end_struct_type,
    ieee_start_class_type,
    ieee_class_static_member,
    ieee_class_baseclass,
    ieee_class_start_method,
    ieee_class_method_variant,
    ieee_class_static_method_variant,
    ieee_class_end_method,
    ieee_end_class_type,
    ieee_typedef_type,
    ieee_tag_type,
    ieee_typedef_name,
    ieee_tag_name,
    ieee_int_constant,
    ieee_float_constant,
    ieee_typed_constant,
    ieee_variable,
    ieee_start_function,
    ieee_function_parameter,
    ieee_start_block,
    ieee_end_block,
    ieee_end_function,
    ieee_lineno,
    nullptr,
};

// Steps up to the finished output chain; false after a message.
static bool ieee_build_records(ieee_write_state *info, bfd *output,
                               debug_store *store) {
  info->output = output;
  // The tables must exist before the walk, since the callbacks may look up names in them. An init
  // can fail only for lack of memory.
  if (!bfd_hash_table_init(&info->typedef_names, name_table_newfunc,
                           sizeof(name_table_entry)))
    xmalloc_failed(sizeof(bfd_hash_table));
  if (!bfd_hash_table_init(&info->tag_names, name_table_newfunc,
                           sizeof(name_table_entry))) {
    bfd_hash_table_free(&info->typedef_names);
    xmalloc_failed(sizeof(bfd_hash_table));
  }
  info->tables_made = true;

  if (!debug_write(store, &ieee_fns, info)) return false;
  // A unit is normally finished when the next one starts, so the last has to be finished here.
  // With no unit at all, filename is still null.
  if (info->filename != nullptr && !ieee_finish_compilation_unit(info))
    return false;
  if (!emit_undefined_tags(info)) return false;

  // Any unit may add to the shared type block, so it can be closed only after the last one. It
  // must still come first in the output, so the units are appended to it and the result becomes
  // the output chain. Clearing the old chain keeps the two from sharing blocks.
  if (info->global_type_chain.head != nullptr) {
    ieee_change_buffer(info, &info->global_type_chain);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
    ieee_append_chain(&info->global_type_chain, &info->output_chain);
    info->output_chain = info->global_type_chain;
    info->global_type_chain = {};
  }

  info->vars = {};
  // This needs the complete all_ranges, so it runs after every unit has been finished.
  bfd_map_over_sections(output, cover_section_gaps, info);
  if (info->error_flag) return false;
  if (info->vars.head != nullptr) {
    ieee_change_buffer(info, &info->vars);
    if (!ieee_write_byte(info, IEEE_BE)) return false;
    ieee_append_chain(&info->output_chain, &info->vars);
  }
  return true;
}

bool ieee_debugging_bytes(bfd *output, debug_store *store,
                          std::vector<unsigned char> *bytes) {
  ieee_write_state info;
  // Clearing first means that a failure leaves the caller with an empty vector, never with part of
  // the records.
  bytes->clear();
  if (!ieee_build_records(&info, output, store)) return false;
  bytes->reserve(chain_size(&info.output_chain));
  for (const byte_block *b = info.output_chain.head; b != nullptr; b = b->next)
    bytes->insert(bytes->end(), b->data, b->data + b->count);
  return true;
}

static bool report_section_failure(bfd *output, const char *step) {
  // BFD keeps just its latest error, so this must be called right after the failing step.
  fprintf(stderr, "%s: %s: %s\n", bfd_get_filename(output), step,
          bfd_errmsg(bfd_get_error()));
  return false;
}

bool write_ieee_debugging_info(bfd *output, debug_store *store) {
  ieee_write_state info;
  if (!ieee_build_records(&info, output, store)) return false;
  // Without any records no section is made, and that counts as success.
  if (info.output_chain.head == nullptr) return true;

  // The section is made only after the records are built, so cover_section_gaps does not see
  // ".debug" itself as an uncovered part of the output.
  asection *section = bfd_make_section(output, ".debug");
  if (section == nullptr)
    return report_section_failure(output, "bfd_make_section");
  if (!bfd_set_section_flags(section, SEC_HAS_CONTENTS | SEC_DEBUGGING))
    return report_section_failure(output, "bfd_set_section_flags");
  // BFD refuses to change a section's size once contents are being written, so the full size is
  // worked out from the chain beforehand.
  if (!bfd_set_section_size(section, chain_size(&info.output_chain)))
    return report_section_failure(output, "bfd_set_section_size");
  file_ptr offset = 0;
  for (const byte_block *b = info.output_chain.head; b != nullptr;
       b = b->next) {
    if (!bfd_set_section_contents(output, section, b->data, offset, b->count))
      return report_section_failure(output, "bfd_set_section_contents");
    // Blocks can be partly filled, so the offset moves on by the bytes in use and the contents
    // stay without gaps.
    offset += b->count;
  }
  return true;
}

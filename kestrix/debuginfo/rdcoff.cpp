// Reading COFF symbol-table debugging information.
//
// An object without stabs keeps its debugging information in the COFF
// symbol table: each symbol's storage class and type word, auxiliary
// entries with sizes, dimensions and tag and end indices, .bf/.ef and
// .bb/.eb markers around functions and blocks, and a line table per
// function.  One pass over the table, in order, rebuilds the functions,
// blocks, lines, variables, parameters, typedefs, tags and types in the
// debug_store.
//
// Names, addresses, sections and line tables come from the library's
// symbols.  The library keeps its records of the entries behind them (type
// word, storage class, auxiliary entries) in headers it does not install,
// so those are read here from the file's symbol table, field by field,
// through the library's file access, and each entry is checked against the
// library's symbol it belongs to.  Failures keep the messages of the
// library's own entry getters.  Tag and end indices are numbers from the
// file: they are checked against the table (a tag index must name a tag, an
// end index must lie past its tag and within the table, a structure's
// members must end with .eos), and a table that breaks them is refused
// rather than read into types and symbols that would silently go missing.

#include "debuginfo/rdcoff.h"

#include <cstdio>
#include <cstring>

#include "copy/services.h"

namespace {

// Layout of the file's headers and entries.
constexpr unsigned int COFF_FILHSZ = 20;     // file header
constexpr unsigned int COFF_SYMESZ = 18;     // symbol entry
constexpr unsigned int BIGOBJ_HDRSZ = 56;    // big-object file header
constexpr unsigned int BIGOBJ_SYMESZ = 20;   // big-object symbol entry
constexpr unsigned int COFF_SYMNMLEN = 8;    // inline name
constexpr unsigned int PE_LFANEW_OFFSET = 0x3c;  // image: where the PE header is

bool read_at(bfd *abfd, file_ptr where, void *buf, bfd_size_type size) {
  if (bfd_seek(abfd, where, SEEK_SET) != 0) return false;
  return bfd_bread(buf, size, abfd) == size;
}

bool is_function_word(unsigned int type) {
  return (type & COFF_N_TMASK) == (COFF_DT_FCN << COFF_N_BTSHFT);
}

// The type word with its outermost derivation removed.
unsigned int remove_derivation(unsigned int type) {
  return ((type >> COFF_N_TSHIFT) & ~COFF_N_BTMASK) | (type & COFF_N_BTMASK);
}

const bfd_byte *entry_at(const coff_raw_symbols *raw, long number) {
  if (number < 0 || number >= raw->count) return nullptr;
  return raw->entries.data() + (size_t)number * raw->entry_size;
}

// Whether the file's entry names the library's symbol.
bool entry_names_symbol(bfd *abfd, const coff_raw_symbols *raw,
                        const bfd_byte *entry, const char *name) {
  if (name == nullptr) return false;
  if (bfd_h_get_32(abfd, entry) != 0) {
    size_t n = strnlen(reinterpret_cast<const char *>(entry), COFF_SYMNMLEN);
    return strlen(name) == n && memcmp(name, entry, n) == 0;
  }
  bfd_vma offset = bfd_h_get_32(abfd, entry + 4);
  if (offset >= raw->strings.size()) return false;
  const char *text = reinterpret_cast<const char *>(raw->strings.data()) + offset;
  size_t n = strnlen(text, raw->strings.size() - offset);
  return strlen(name) == n && memcmp(name, text, n) == 0;
}

// The entry of SYM, which the cursor says is symbol number SYMNO.
bool get_syment(bfd *abfd, const coff_symbol_cursor *cursor, asymbol *sym,
                long symno, coff_syment *out) {
  const coff_raw_symbols *raw = cursor->raw;
  const bfd_byte *entry = entry_at(raw, symno);
  if (entry == nullptr || sym == nullptr || bfd_asymbol_bfd(sym) != abfd) {
    bfd_set_error(bfd_error_invalid_operation);
    return false;
  }
  out->value = bfd_h_get_32(abfd, entry + 8);
  if (raw->entry_size == BIGOBJ_SYMESZ) {
    out->scnum = (long)bfd_h_get_signed_32(abfd, entry + 12);
    out->type = (unsigned int)bfd_h_get_16(abfd, entry + 16);
    out->sclass = bfd_h_get_8(abfd, entry + 18);
    out->numaux = bfd_h_get_8(abfd, entry + 19);
  } else {
    out->scnum = (long)bfd_h_get_signed_16(abfd, entry + 12);
    out->type = (unsigned int)bfd_h_get_16(abfd, entry + 14);
    out->sclass = bfd_h_get_8(abfd, entry + 16);
    out->numaux = bfd_h_get_8(abfd, entry + 17);
  }
  // A file symbol's name is the file name from its auxiliary entries.
  if (out->sclass != COFF_C_FILE &&
      !entry_names_symbol(abfd, raw, entry, bfd_asymbol_name(sym))) {
    bfd_set_error(bfd_error_invalid_operation);
    return false;
  }
  return true;
}

// Auxiliary entry 0 of symbol number SYMNO.
bool get_auxent(bfd *abfd, const coff_symbol_cursor *cursor, long symno,
                coff_auxent *out) {
  const bfd_byte *entry = entry_at(cursor->raw, symno + 1);
  if (entry == nullptr) {
    bfd_set_error(bfd_error_invalid_operation);
    return false;
  }
  out->tagndx = (long)bfd_h_get_signed_32(abfd, entry);
  out->lnno = (unsigned int)bfd_h_get_16(abfd, entry + 4);
  out->size = (unsigned int)bfd_h_get_16(abfd, entry + 6);
  out->fsize = bfd_h_get_32(abfd, entry + 4);
  for (int i = 0; i < COFF_DIMNUM; ++i)
    out->dimen[i] = (unsigned short)bfd_h_get_16(abfd, entry + 8 + 2 * i);
  out->endndx = (long)bfd_h_get_32(abfd, entry + 12);
  return true;
}

// Whether symbol number N of the table is a structure, union or
// enumeration tag.
bool names_tag(const coff_raw_symbols *raw, long n) {
  const bfd_byte *entry = raw != nullptr ? entry_at(raw, n) : nullptr;
  if (entry == nullptr) return false;
  int sclass = entry[raw->entry_size == BIGOBJ_SYMESZ ? 18 : 16];
  return sclass == COFF_C_STRTAG || sclass == COFF_C_UNTAG || sclass == COFF_C_ENTAG;
}

// The members of an aggregate whose auxiliary entry is AUX start at the
// cursor and end before its end index, which must lie within the table.
bool members_in_table(const coff_symbol_cursor *cursor, const coff_auxent *aux) {
  if (cursor->raw != nullptr && aux->endndx >= cursor->coff_symno &&
      aux->endndx <= cursor->raw->count)
    return true;
  fprintf(stderr, "%s: %ld: end index %ld out of range\n", program_name,
          cursor->coff_symno, aux->endndx);
  return false;
}

void missing_eos(const coff_symbol_cursor *cursor) {
  fprintf(stderr, "%s: %ld: members without .eos\n", program_name, cursor->coff_symno);
}

// A table that cannot be read: the messages name the object.
bool syment_failed(bfd *abfd) {
  fprintf(stderr, "%s: %s: bfd_coff_get_syment failed: %s\n", program_name,
          bfd_get_filename(abfd), bfd_errmsg(bfd_get_error()));
  return false;
}

bool auxent_failed(bfd *abfd) {
  fprintf(stderr, "%s: %s: bfd_coff_get_auxent failed: %s\n", program_name,
          bfd_get_filename(abfd), bfd_errmsg(bfd_get_error()));
  return false;
}

// Reads the next symbol of the cursor: its entry, its number, and its
// auxiliary entry 0 into *AUX when it has one (*HAS_AUX tells).  False
// after the message.
bool next_symbol(bfd *abfd, coff_symbol_cursor *cursor, asymbol **sym,
                 long *symno, coff_syment *syment, coff_auxent *aux,
                 bool *has_aux) {
  *sym = cursor->syms[cursor->symno];
  *symno = cursor->coff_symno;
  if (!get_syment(abfd, cursor, *sym, *symno, syment)) return syment_failed(abfd);
  ++cursor->symno;
  cursor->coff_symno += 1 + syment->numaux;
  *has_aux = syment->numaux > 0;
  if (*has_aux && !get_auxent(abfd, cursor, *symno, aux))
    return auxent_failed(abfd);
  return true;
}

bool symbols_remain(const coff_symbol_cursor *cursor) {
  return cursor->symno < cursor->symcount;
}

// An array from the store's memory that starts with room for ten elements
// and grows by ten, with room kept for a closing zero element.
template <typename T>
struct growing_array {
  T *items = nullptr;   // the elements
  size_t count = 0;     // elements in use
  size_t room = 0;      // elements allocated

  void make_room(size_t needed) {
    if (needed <= room) return;
    size_t more = room + 10;
    items = static_cast<T *>(
        debug_realloc(items, room * sizeof(T), more * sizeof(T)));
    room = more;
  }
  void add(T item) {
    make_room(count + 2);
    items[count++] = item;
  }
  // The elements followed by a zero element.
  T *terminated() {
    make_room(count + 1);
    items[count] = T();
    return items;
  }
};

// The name of the file symbol SYMNO from its NUMAUX auxiliary entries:
// the string table's when the first one holds an offset there, else the
// bytes of all of them, as PE producers spread long names over several.
// Null when it has no entries; *BAD is set (after a message) when the
// entries hold no name: an offset past the string table, or a name that
// ends before the last entry (the entries after it are other symbols).
const char *file_name(bfd *abfd, const coff_symbol_cursor *cursor, long symno,
                      int numaux, bool *bad) {
  const coff_raw_symbols *raw = cursor->raw;
  const bfd_byte *first = entry_at(raw, symno + 1);
  *bad = false;
  if (first == nullptr || numaux <= 0 || entry_at(raw, symno + numaux) == nullptr)
    return nullptr;
  if (bfd_h_get_32(abfd, first) == 0 && numaux == 1) {
    bfd_vma offset = bfd_h_get_32(abfd, first + 4);
    if (offset == 0) return nullptr;  // an empty name
    if (offset < 4 || offset >= raw->strings.size()) {
      fprintf(stderr, "%s: %ld: file name offset %lu past the string table\n",
              program_name, symno, (unsigned long)offset);
      *bad = true;
      return nullptr;
    }
    const char *text = reinterpret_cast<const char *>(raw->strings.data()) + offset;
    return debug_savestring(text, strnlen(text, raw->strings.size() - offset));
  }
  size_t size = (size_t)numaux * raw->entry_size;
  const char *text = reinterpret_cast<const char *>(first);
  size_t length = strnlen(text, size);
  if (length < (size_t)(numaux - 1) * raw->entry_size + (numaux > 1 ? 1 : 0)) {
    fprintf(stderr, "%s: %ld: file name ends before the last of its %d auxiliary entries\n",
            program_name, symno, numaux);
    *bad = true;
    return nullptr;
  }
  return debug_savestring(text, length);
}

const char *copy_name(asymbol *sym) {
  const char *name = bfd_asymbol_name(sym);
  return debug_strdup(name ? name : "");
}

// The COFF value of an enumerator is a 32-bit signed number.
bfd_signed_vma enumerator_value(bfd_vma address) {
  if (address <= 0xffffffffu) return (bfd_signed_vma)(int32_t)(uint32_t)address;
  return (bfd_signed_vma)address;
}

}  // namespace

bool read_coff_raw_symbols(bfd *abfd, coff_raw_symbols *raw) {
  raw->entries.clear();
  raw->strings.clear();
  raw->count = 0;
  raw->entry_size = COFF_SYMESZ;
  ufile_ptr file_size = bfd_get_file_size(abfd);
  bfd_byte header[BIGOBJ_HDRSZ];
  file_ptr coff_header = 0;
  if (!read_at(abfd, 0, header, 2)) return false;
  if (header[0] == 'M' && header[1] == 'Z') {
    // An image: the COFF header follows the "PE\0\0" signature.
    bfd_byte word[4];
    if (!read_at(abfd, PE_LFANEW_OFFSET, word, 4)) return false;
    coff_header = (file_ptr)bfd_h_get_32(abfd, word);
    if (!read_at(abfd, coff_header, word, 4)) return false;
    if (memcmp(word, "PE\0\0", 4) != 0) {
      bfd_set_error(bfd_error_wrong_format);
      return false;
    }
    coff_header += 4;
  }
  if (!read_at(abfd, coff_header, header, COFF_FILHSZ)) return false;
  bfd_vma symptr, nsyms;
  if (bfd_h_get_16(abfd, header) == 0 && bfd_h_get_16(abfd, header + 2) == 0xffff) {
    if (!read_at(abfd, coff_header, header, BIGOBJ_HDRSZ)) return false;
    raw->entry_size = BIGOBJ_SYMESZ;
    symptr = bfd_h_get_32(abfd, header + 48);
    nsyms = bfd_h_get_32(abfd, header + 52);
  } else {
    symptr = bfd_h_get_32(abfd, header + 8);
    nsyms = bfd_h_get_32(abfd, header + 12);
  }
  // The table must lie within the file before any of it is allocated.
  bfd_vma table_size = nsyms * raw->entry_size;
  if (file_size == 0 || symptr > file_size || table_size > file_size - symptr) {
    bfd_set_error(bfd_error_file_truncated);
    return false;
  }
  raw->entries.resize(table_size);
  if (table_size > 0 &&
      !read_at(abfd, (file_ptr)symptr, raw->entries.data(), table_size))
    return false;
  raw->count = (long)nsyms;
  // The string table, cut to what the file holds.
  bfd_vma strings_at = symptr + table_size;
  bfd_byte word[4];
  if (file_size - strings_at >= 4 && read_at(abfd, (file_ptr)strings_at, word, 4)) {
    bfd_vma size = bfd_h_get_32(abfd, word);
    if (size > file_size - strings_at) size = file_size - strings_at;
    if (size > 4) {
      raw->strings.resize(size);
      if (!read_at(abfd, (file_ptr)strings_at, raw->strings.data(), size))
        raw->strings.clear();
    }
  }
  return true;
}

debug_type **get_type_slot(coff_type_slots *slots, long symno) {
  long block = symno / COFF_SLOT_BLOCK_SIZE;
  debug_type **&slots_of_block = slots->blocks[block];
  if (slots_of_block == nullptr)
    slots_of_block = static_cast<debug_type **>(
        debug_alloc(COFF_SLOT_BLOCK_SIZE * sizeof(debug_type *)));
  return &slots_of_block[symno % COFF_SLOT_BLOCK_SIZE];
}

debug_type *read_coff_type(bfd *abfd, coff_symbol_cursor *cursor,
                           coff_type_slots *slots, long symno,
                           unsigned int type, coff_auxent *aux, bool useaux,
                           debug_store *store) {
  if ((type & ~COFF_N_BTMASK) == 0) {
    if (aux != nullptr && aux->tagndx > 0) {
      if (!names_tag(cursor->raw, aux->tagndx)) {
        fprintf(stderr, "%s: %ld: tag index %ld names no tag\n", program_name, symno,
                aux->tagndx);
        return nullptr;
      }
      debug_type **slot = get_type_slot(slots, aux->tagndx);
      if (*slot != nullptr) return *slot;
      return debug_make_indirect_type(store, slot, nullptr);
    }
    return read_coff_base_type(abfd, cursor, slots, symno,
                               (int)(type & COFF_N_BTMASK),
                               useaux ? aux : nullptr, store);
  }
  unsigned int rest = remove_derivation(type);
  switch ((type & COFF_N_TMASK) >> COFF_N_BTSHFT) {
    case COFF_DT_PTR: {
      debug_type *target =
          read_coff_type(abfd, cursor, slots, symno, rest, aux, useaux, store);
      return debug_make_pointer_type(store, target);
    }
    case COFF_DT_FCN: {
      debug_type *ret =
          read_coff_type(abfd, cursor, slots, symno, rest, aux, useaux, store);
      return debug_make_function_type(store, ret, nullptr, false);
    }
    case COFF_DT_ARY: {
      bfd_signed_vma bound = 0;
      if (aux != nullptr) {
        unsigned short *dim = aux->dimen;
        bound = dim[0];
        int i = 0;
        while (i < COFF_DIMNUM - 1 && dim[i] != 0) {
          dim[i] = dim[i + 1];
          ++i;
        }
        dim[i] = 0;
      }
      debug_type *element =
          read_coff_type(abfd, cursor, slots, symno, rest, aux, false, store);
      debug_type *range = read_coff_base_type(abfd, cursor, slots, symno,
                                              COFF_T_INT, nullptr, store);
      return debug_make_array_type(store, element, range, 0, bound - 1, false);
    }
    default:
      fprintf(stderr, "%s: %ld: bad type code 0x%x\n", program_name, symno,
              type);
      return nullptr;
  }
}

debug_type *read_coff_base_type(bfd *abfd, coff_symbol_cursor *cursor,
                                coff_type_slots *slots, long symno, int basic,
                                coff_auxent *aux, debug_store *store) {
  bool cacheable = basic >= 0 && basic < COFF_BASIC_TYPE_COUNT;
  if (cacheable && slots->basic[basic] != nullptr) return slots->basic[basic];

  // Name, size and kind of the named basic types.
  struct basic_info {
    const char *name;   // the type's name
    char kind;          // 'v' void, 'i' integer, 'u' unsigned, 'f' floating
    unsigned int size;  // bytes
  };
  static const basic_info named[COFF_BASIC_TYPE_COUNT] = {
      {nullptr, 'v', 0},          {"void", 'v', 0},
      {"char", 'i', 1},           {"short", 'i', 2},
      {"int", 'i', 4},            {"long", 'i', 4},
      {"float", 'f', 4},          {"double", 'f', 8},
      {nullptr, 0, 0},            {nullptr, 0, 0},
      {nullptr, 0, 0},            {nullptr, 'v', 0},
      {"unsigned char", 'u', 1},  {"unsigned short", 'u', 2},
      {"unsigned int", 'u', 4},   {"unsigned long", 'u', 4},
      {"long double", 'f', 12},
  };

  debug_type *ret;
  switch (basic) {
    case COFF_T_STRUCT:
    case COFF_T_UNION:
      ret = aux != nullptr
                ? read_coff_struct(abfd, cursor, slots, basic, aux, store)
                : debug_make_struct_type(store, basic == COFF_T_STRUCT, 0,
                                         nullptr);
      *get_type_slot(slots, symno) = ret;
      return ret;
    case COFF_T_ENUM:
      ret = aux != nullptr ? read_coff_enum(abfd, cursor, slots, aux, store)
                           : debug_make_enum_type(store, nullptr, nullptr);
      *get_type_slot(slots, symno) = ret;
      return ret;
    default:
      break;
  }
  const basic_info *info = cacheable ? &named[basic] : nullptr;
  if (info == nullptr || info->kind == 'v')
    ret = debug_make_void_type(store);
  else if (info->kind == 'f')
    ret = debug_make_float_type(store, info->size);
  else
    ret = debug_make_int_type(store, info->size, info->kind == 'u');
  if (info != nullptr && info->name != nullptr)
    ret = debug_name_type(store, info->name, ret);
  if (cacheable) slots->basic[basic] = ret;
  return ret;
}

debug_type *read_coff_struct(bfd *abfd, coff_symbol_cursor *cursor,
                             coff_type_slots *slots, int basic,
                             const coff_auxent *aux, debug_store *store) {
  if (cursor->struct_depth >= COFF_MAX_STRUCT_DEPTH) {
    fprintf(stderr, "%s: %ld: structures nested too deeply\n", program_name,
            cursor->coff_symno);
    return nullptr;
  }
  if (!members_in_table(cursor, aux)) return nullptr;
  ++cursor->struct_depth;
  growing_array<debug_field *> fields;
  bool done = false;
  while (!done && cursor->coff_symno < aux->endndx && symbols_remain(cursor)) {
    asymbol *sym;
    long symno;
    coff_syment syment;
    coff_auxent subaux;
    bool has_aux;
    if (!next_symbol(abfd, cursor, &sym, &symno, &syment, &subaux, &has_aux)) {
      --cursor->struct_depth;
      return nullptr;
    }
    bfd_vma bitpos = 0, bitsize = 0;
    switch (syment.sclass) {
      case COFF_C_MOS:
      case COFF_C_MOU:
        bitpos = 8 * bfd_asymbol_value(sym);
        break;
      case COFF_C_FIELD:
        bitpos = bfd_asymbol_value(sym);
        bitsize = has_aux ? subaux.size : 0;
        break;
      case COFF_C_EOS:
        done = true;
        break;
      default:
        break;
    }
    if (done) break;
    debug_type *type =
        read_coff_type(abfd, cursor, slots, symno, syment.type,
                       has_aux ? &subaux : nullptr, true, store);
    debug_field *field =
        type ? debug_make_field(store, copy_name(sym), type, bitpos, bitsize,
                                DEBUG_VISIBILITY_PUBLIC)
             : nullptr;
    if (field == nullptr) {
      --cursor->struct_depth;
      return nullptr;
    }
    fields.add(field);
  }
  --cursor->struct_depth;
  if (!done) {
    missing_eos(cursor);
    return nullptr;
  }
  return debug_make_struct_type(store, basic == COFF_T_STRUCT, aux->size,
                                fields.terminated());
}

debug_type *read_coff_enum(bfd *abfd, coff_symbol_cursor *cursor,
                           coff_type_slots *, const coff_auxent *aux,
                           debug_store *store) {
  if (!members_in_table(cursor, aux)) return nullptr;
  growing_array<const char *> names;
  growing_array<bfd_signed_vma> values;
  bool done = false;
  while (!done && cursor->coff_symno < aux->endndx && symbols_remain(cursor)) {
    asymbol *sym;
    long symno;
    coff_syment syment;
    coff_auxent subaux;
    bool has_aux;
    if (!next_symbol(abfd, cursor, &sym, &symno, &syment, &subaux, &has_aux))
      return nullptr;
    done = syment.sclass == COFF_C_EOS;
    if (syment.sclass == COFF_C_MOE) {
      names.add(copy_name(sym));
      values.add(enumerator_value(bfd_asymbol_value(sym)));
    }
  }
  if (!done) {
    missing_eos(cursor);
    return nullptr;
  }
  return debug_make_enum_type(store, names.terminated(), values.terminated());
}

bool record_coff_symbol(bfd *, coff_type_slots *slots, asymbol *sym,
                        long symno, const coff_syment *syment,
                        debug_store *store, debug_type *type,
                        bool within_function) {
  const char *name = copy_name(sym);
  bfd_vma value = bfd_asymbol_value(sym);
  switch (syment->sclass) {
    case COFF_C_AUTO:
      return debug_record_variable(store, name, type, DEBUG_LOCAL, value);
    case COFF_C_EXT:
      return debug_record_variable(store, name, type, DEBUG_GLOBAL, value);
    case COFF_C_STAT:
      return debug_record_variable(
          store, name, type, within_function ? DEBUG_LOCAL_STATIC : DEBUG_STATIC,
          value);
    case COFF_C_REG:
      return debug_record_variable(store, name, type, DEBUG_REGISTER, value);
    case COFF_C_ARG:
      return debug_record_parameter(store, name, type, DEBUG_PARM_STACK, value);
    case COFF_C_REGPARM:
      return debug_record_parameter(store, name, type, DEBUG_PARM_REG, value);
    case COFF_C_STRTAG:
    case COFF_C_UNTAG:
    case COFF_C_ENTAG: {
      debug_type *tagged = debug_tag_type(store, name, type);
      if (tagged == nullptr) return false;
      *get_type_slot(slots, symno) = tagged;
      return true;
    }
    case COFF_C_TPDEF:
      return debug_name_type(store, name, type) != nullptr;
    default:
      return true;
  }
}

namespace {

// The reading state of one table.
struct coff_reader {
  bfd *abfd;                    // the object
  debug_store *store;           // where the information goes
  coff_symbol_cursor cursor;    // the walk
  coff_type_slots slots;        // types by symbol number
  pending_function pending;     // the function before its .bf
  bool within_function;         // between .bf and .ef
  long open_function;           // symbol number of that .bf
  long next_file;               // symbol number where the next file starts
  bool in_unit;                 // a unit has been started
};

// Linkers and compilers put symbols before the first file symbol (or
// write none at all); what they describe goes to a unit named after the
// object.
bool ensure_unit(coff_reader *r) {
  if (r->in_unit) return true;
  r->in_unit = true;
  return debug_set_filename(r->store, debug_strdup(bfd_get_filename(r->abfd)));
}

// Records the lines of the pending function's line table, each line
// number raised by BASE.
bool record_pending_lines(coff_reader *r, unsigned long base) {
  if (r->pending.lines == nullptr) return true;
  for (alent *l = r->pending.lines + 1; l->line_number != 0; ++l)
    if (!debug_record_line(r->store, l->line_number + base,
                           l->u.offset + r->pending.section_start))
      return false;
  return true;
}

// A function symbol that no .bf follows (today's compilers write none):
// the function is recorded as it stands, from its address to its end.
bool record_bare_function(coff_reader *r) {
  if (r->pending.name == nullptr) return true;
  if (!ensure_unit(r)) return false;
  debug_type *ret =
      read_coff_type(r->abfd, &r->cursor, &r->slots, r->pending.symno,
                     remove_derivation(r->pending.type), nullptr, false,
                     r->store);
  bfd_vma end = r->pending.end > r->pending.start ? r->pending.end
                                                   : r->pending.start;
  bool ok = ret != nullptr &&
            debug_record_function(r->store, r->pending.name, ret,
                                  r->pending.sclass == COFF_C_EXT,
                                  r->pending.start) &&
            record_pending_lines(r, 0) && debug_end_function(r->store, end);
  r->pending.name = nullptr;
  r->pending.lines = nullptr;
  r->pending.end = 0;
  return ok;
}

bool read_function_marker(coff_reader *r, asymbol *sym, long symno,
                          coff_auxent *aux) {
  const char *name = bfd_asymbol_name(sym);
  bfd_vma addr = bfd_asymbol_value(sym);
  if (strcmp(name, ".bf") == 0) {
    if (r->pending.name == nullptr) {
      fprintf(stderr, "%s: %ld: .bf without preceding function\n",
              program_name, symno);
      return false;
    }
    debug_type *ret =
        read_coff_type(r->abfd, &r->cursor, &r->slots, symno,
                       remove_derivation(r->pending.type), aux, false, r->store);
    if (ret == nullptr ||
        !debug_record_function(r->store, r->pending.name, ret,
                               r->pending.sclass == COFF_C_EXT, addr))
      return false;
    if (!record_pending_lines(
            r, aux != nullptr ? (unsigned long)aux->lnno - 1 : 0))
      return false;
    r->pending.name = nullptr;
    r->pending.lines = nullptr;
    r->within_function = true;
    r->open_function = symno;
  } else if (strcmp(name, ".ef") == 0) {
    if (!r->within_function) {
      fprintf(stderr, "%s: %ld: unexpected .ef\n", program_name, symno);
      return false;
    }
    bfd_vma end = r->pending.end > addr ? r->pending.end : addr;
    if (!debug_end_function(r->store, end)) return false;
    r->pending.end = 0;
    r->within_function = false;
  }
  return true;
}

// Whether a function of SIZE bytes at SYM lies within SYM's section (when
// it is in one).
bool function_fits(asymbol *sym, long symno, bfd_vma size) {
  asection *sec = sym->section;
  if (sec == nullptr || bfd_is_abs_section(sec) || bfd_is_und_section(sec) ||
      bfd_is_com_section(sec) || (sec->flags & SEC_HAS_CONTENTS) == 0)
    return true;
  bfd_vma room = bfd_section_size(sec);
  if (sym->value <= room && size <= room - sym->value) return true;
  fprintf(stderr, "%s: %ld: function size 0x%lx runs past its section\n", program_name, symno,
          (unsigned long)size);
  return false;
}

// A function still open where a file or the table ends.
bool function_closed(const coff_reader *r) {
  if (!r->within_function) return true;
  fprintf(stderr, "%s: %ld: .bf without .ef\n", program_name, r->open_function);
  return false;
}

bool read_one_symbol(coff_reader *r) {
  asymbol *sym;
  long symno;
  coff_syment syment;
  coff_auxent aux;
  bool has_aux;
  if (!next_symbol(r->abfd, &r->cursor, &sym, &symno, &syment, &aux, &has_aux))
    return false;
  coff_auxent *paux = has_aux ? &aux : nullptr;
  bool is_function = (syment.sclass == COFF_C_EXT || syment.sclass == COFF_C_STAT) &&
                     is_function_word(syment.type);
  if (!is_function && BFD_SEND(r->abfd, _get_lineno, (r->abfd, sym)) != nullptr) {
    // Only a function's lines are read.
    fprintf(stderr, "%s: %ld: line numbers for %s, which is no function\n", program_name,
            symno, bfd_asymbol_name(sym));
    return false;
  }

  bool is_bf = syment.sclass == COFF_C_FCN && bfd_asymbol_name(sym) != nullptr &&
               strcmp(bfd_asymbol_name(sym), ".bf") == 0;
  if (!is_bf && !record_bare_function(r)) return false;

  if (symno == r->next_file && syment.sclass != COFF_C_FILE) {
    r->in_unit = true;
    if (!debug_set_filename(r->store, "*globals*")) return false;
  }
  if (syment.sclass != COFF_C_FILE && !ensure_unit(r)) return false;

  switch (syment.sclass) {
    case COFF_C_FILE: {
      if (!function_closed(r)) return false;
      r->next_file = (long)syment.value;
      r->in_unit = true;
      bool bad;
      const char *name = file_name(r->abfd, &r->cursor, symno, syment.numaux, &bad);
      return !bad && debug_set_filename(r->store, name != nullptr ? name : copy_name(sym));
    }
    case COFF_C_MOS:
    case COFF_C_MOU:
    case COFF_C_FIELD:
    case COFF_C_MOE:
    case COFF_C_EOS:
      // Members are read with their tag.
      fprintf(stderr, "%s: %ld: member %s outside a structure\n", program_name, symno,
              bfd_asymbol_name(sym));
      return false;
    case COFF_C_BLOCK: {
      const char *name = bfd_asymbol_name(sym);
      if (strcmp(name, ".bb") == 0)
        return debug_start_block(r->store, bfd_asymbol_value(sym));
      if (strcmp(name, ".eb") == 0)
        return debug_end_block(r->store, bfd_asymbol_value(sym));
      return true;
    }
    case COFF_C_FCN:
      return read_function_marker(r, sym, symno, paux);
    case COFF_C_EXT:
    case COFF_C_STAT:
      // A section symbol has an auxiliary entry with the section's sizes,
      // or (in linked images) at least the section's name; a static
      // without type word that has neither is a variable, as today's
      // compilers write them.
      if (syment.sclass == COFF_C_STAT && syment.type == 0 &&
          (has_aux || (sym->flags & BSF_SECTION_SYM) != 0 ||
           (sym->section != nullptr && bfd_asymbol_name(sym) != nullptr &&
            strcmp(bfd_asymbol_name(sym), bfd_section_name(sym->section)) == 0)))
        return true;
      if (is_function) {
        if (paux != nullptr && !function_fits(sym, symno, paux->fsize)) return false;
        bfd_vma addr = bfd_asymbol_value(sym);
        r->pending.name = copy_name(sym);
        r->pending.sclass = syment.sclass;
        r->pending.type = syment.type;
        r->pending.start = addr;
        r->pending.symno = symno;
        r->pending.end = paux != nullptr ? addr + paux->fsize : 0;
        r->pending.lines = BFD_SEND(r->abfd, _get_lineno, (r->abfd, sym));
        r->pending.section_start =
            sym->section ? bfd_section_vma(sym->section) : 0;
        return true;
      }
      break;
    case COFF_C_EXTDEF:
    case COFF_C_ULABEL:
    case COFF_C_USTATIC:
    case COFF_C_LINE:
    case COFF_C_ALIAS:
    case COFF_C_HIDDEN:
    case COFF_C_EFCN:
      return true;
    default:
      break;
  }
  debug_type *type = read_coff_type(r->abfd, &r->cursor, &r->slots, symno,
                                    syment.type, paux, true, r->store);
  return type != nullptr &&
         record_coff_symbol(r->abfd, &r->slots, sym, symno, &syment, r->store,
                            type, r->within_function);
}

}  // namespace

bool read_coff_debugging(bfd *abfd, asymbol **syms, long symcount,
                         debug_store *store) {
  coff_raw_symbols raw;
  if (!read_coff_raw_symbols(abfd, &raw)) return syment_failed(abfd);
  coff_reader r{};
  r.abfd = abfd;
  r.store = store;
  r.cursor.syms = syms;
  r.cursor.symcount = symcount;
  r.cursor.raw = &raw;
  r.next_file = -1;
  while (symbols_remain(&r.cursor))
    if (!read_one_symbol(&r)) return false;
  return function_closed(&r) && record_bare_function(&r);
}

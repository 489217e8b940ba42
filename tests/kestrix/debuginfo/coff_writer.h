// For the COFF reader's tests: writes i386 COFF object files with a chosen
// symbol table, written field by field from the COFF format.
//
// The file is laid out as: file header (20 bytes, no optional header),
// section headers (40 bytes each), section contents, line-number entries
// (6 bytes each) by section, the symbol table (18-byte entries, auxiliary
// entries included) and the string table (a 4-byte size, then the names
// longer than eight characters).  All fields are little-endian.
//
// The big-object form of the same has a 56-byte header (signature words 0
// and 0xffff, version 2, machine, time, class id, then the section count,
// symbol-table pointer and symbol count as 32-bit words) and 20-byte
// symbol entries with a 32-bit section number; auxiliary entries keep
// their 18-byte layout padded to 20.
#ifndef TESTS_KESTRIX_DEBUGINFO_COFF_WRITER_H
#define TESTS_KESTRIX_DEBUGINFO_COFF_WRITER_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace coff_writer {

// Storage classes.
enum : uint8_t {
  C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4, C_EXTDEF = 5, C_LABEL = 6,
  C_ULABEL = 7, C_MOS = 8, C_ARG = 9, C_STRTAG = 10, C_MOU = 11,
  C_UNTAG = 12, C_TPDEF = 13, C_USTATIC = 14, C_ENTAG = 15, C_MOE = 16,
  C_REGPARM = 17, C_FIELD = 18, C_BLOCK = 100, C_FCN = 101, C_EOS = 102,
  C_FILE = 103, C_LINE = 104, C_ALIAS = 105, C_HIDDEN = 106, C_EFCN = 255,
  C_WEAKEXT = 105  // what PE producers write in the place of C_ALIAS
};

// Basic types and derivations of the type word.
enum : uint16_t {
  T_NULL = 0, T_VOID = 1, T_CHAR = 2, T_SHORT = 3, T_INT = 4, T_LONG = 5,
  T_FLOAT = 6, T_DOUBLE = 7, T_STRUCT = 8, T_UNION = 9, T_ENUM = 10,
  T_MOE = 11, T_UCHAR = 12, T_USHORT = 13, T_UINT = 14, T_ULONG = 15,
  T_LNGDBL = 16
};
enum : uint16_t { DT_NON = 0, DT_PTR = 1, DT_FCN = 2, DT_ARY = 3 };

// Special section numbers.
constexpr int16_t N_UNDEF = 0, N_ABS = -1, N_DEBUG = -2;

// A type word: BASIC derived by DERIVED, outermost first.
inline uint16_t type_word(uint16_t basic, std::vector<uint16_t> derived = {}) {
  uint16_t word = basic;
  int shift = 4;
  for (uint16_t d : derived) {
    word |= (uint16_t)(d << shift);
    shift += 2;
  }
  return word;
}

using aux_entry = std::array<uint8_t, 18>;

inline void put16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// Auxiliary entries of the usual kinds.
inline aux_entry aux_function(uint32_t tagndx, uint32_t fsize,
                              uint32_t endndx = 0) {
  aux_entry a{};
  put32(&a[0], tagndx);
  put32(&a[4], fsize);
  put32(&a[12], endndx);
  return a;
}
// .bf, .ef, .bb, .eb: source line, and the index past the matching end.
inline aux_entry aux_marker(uint16_t lnno, uint32_t endndx = 0) {
  aux_entry a{};
  put16(&a[4], lnno);
  put32(&a[12], endndx);
  return a;
}
// A structure, union or enumeration tag: its size and the index past .eos.
inline aux_entry aux_tag(uint16_t size, uint32_t endndx) {
  aux_entry a{};
  put16(&a[6], size);
  put32(&a[12], endndx);
  return a;
}
// A symbol of a derived or aggregate type: the tag it refers to, its size
// (the width of a bit field) and array dimensions.
inline aux_entry aux_object(uint32_t tagndx, uint16_t size,
                            std::vector<uint16_t> dims = {}) {
  aux_entry a{};
  put32(&a[0], tagndx);
  put16(&a[6], size);
  for (size_t i = 0; i < dims.size() && i < 4; ++i) put16(&a[8 + 2 * i], dims[i]);
  return a;
}
inline aux_entry aux_file(const std::string &name) {
  aux_entry a{};
  memcpy(a.data(), name.data(), name.size() < 18 ? name.size() : 18);
  return a;
}
// A file name of any length, over as many entries as it needs.
inline std::vector<aux_entry> aux_file_long(const std::string &name) {
  std::vector<aux_entry> out;
  for (size_t at = 0; at < name.size(); at += 18) out.push_back(aux_file(name.substr(at, 18)));
  return out;
}
// A weak external: the symbol number of its default, and how to search.
inline aux_entry aux_weak(uint32_t tagndx, uint32_t characteristics) {
  aux_entry a{};
  put32(&a[0], tagndx);
  put32(&a[4], characteristics);
  return a;
}
inline aux_entry aux_section(uint32_t length, uint16_t nlines = 0) {
  aux_entry a{};
  put32(&a[0], length);
  put16(&a[6], nlines);
  return a;
}

struct symbol {
  std::string name;            // inline up to 8 bytes, else in the strings
  uint32_t value = 0;          // n_value
  int16_t section = N_ABS;     // 1-based section number or N_*
  uint16_t type = 0;           // type word
  uint8_t sclass = 0;          // storage class
  std::vector<aux_entry> aux;  // auxiliary entries
  int numaux = -1;             // count written instead of aux.size()
};

// A line-number entry: LNNO 0 starts a function, ADDR then being the
// function's symbol number.
struct line_entry {
  uint32_t addr;  // address, or symbol number when lnno is 0
  uint16_t lnno;  // line number relative to the function
};

struct section {
  std::string name;                // up to 8 bytes
  uint32_t vaddr = 0;              // s_vaddr
  std::vector<uint8_t> bytes;      // contents
  uint32_t flags = 0;              // s_flags
  std::vector<line_entry> lines;   // its line-number entries
};

// Section flags of code, data and debugging sections.
constexpr uint32_t TEXT_FLAGS = 0x60500020;
constexpr uint32_t DATA_FLAGS = 0xc0300040;
constexpr uint32_t DEBUG_FLAGS = 0x42100040;

struct object {
  uint16_t machine = 0x14c;     // i386
  std::vector<section> sections;
  std::vector<symbol> symbols;
  uint32_t nsyms = UINT32_MAX;  // count written instead of the real one
  bool bigobj = false;          // the big-object form (machine x86-64)

  // Adds a symbol and returns its symbol number (auxiliary entries count).
  long add(symbol s) {
    long n = next_number();
    symbols.push_back(std::move(s));
    return n;
  }
  long next_number() const {
    long n = 0;
    for (const symbol &s : symbols) n += 1 + (long)s.aux.size();
    return n;
  }
  // The symbol whose symbol number is N.
  symbol &at(long n) {
    long at = 0;
    for (symbol &s : symbols) {
      if (at == n) return s;
      at += 1 + (long)s.aux.size();
    }
    return symbols.back();
  }
};

// Sets a 32-bit field of an auxiliary entry (0 tag index, 12 end index).
inline void set_aux32(symbol &s, int offset, uint32_t v) { put32(&s.aux[0][offset], v); }
constexpr int AUX_TAGNDX = 0, AUX_ENDNDX = 12;

// Class id of big objects, as it is stored.
constexpr uint8_t BIGOBJ_CLASS_ID[16] = {0xc7, 0xa1, 0xba, 0xd1, 0xee, 0xba,
                                         0xa9, 0x4b, 0xaf, 0x20, 0xfa, 0xf6,
                                         0x6a, 0xa4, 0xdc, 0xb8};

inline std::vector<uint8_t> build(const object &o) {
  const size_t header = o.bigobj ? 56 : 20, entry = o.bigobj ? 20 : 18;
  std::vector<uint8_t> out(header + 40 * o.sections.size());
  uint32_t at = (uint32_t)out.size();
  std::vector<uint32_t> data_at, lines_at;
  for (const section &s : o.sections) {
    data_at.push_back(s.bytes.empty() ? 0 : at);
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    at += (uint32_t)s.bytes.size();
  }
  for (const section &s : o.sections) {
    lines_at.push_back(s.lines.empty() ? 0 : at);
    for (const line_entry &l : s.lines) {
      uint8_t e[6];
      put32(e, l.addr);
      put16(e + 4, l.lnno);
      out.insert(out.end(), e, e + 6);
      at += 6;
    }
  }
  uint32_t symptr = at;
  std::string strings(4, '\0');
  uint32_t count = 0;
  for (const symbol &s : o.symbols) {
    uint8_t e[20] = {};
    if (s.name.size() <= 8) {
      memcpy(e, s.name.data(), s.name.size());
    } else {
      put32(e + 4, (uint32_t)strings.size());
      strings += s.name;
      strings += '\0';
    }
    put32(e + 8, s.value);
    int at_type = 14;
    if (o.bigobj) {
      put32(e + 12, (uint32_t)(int32_t)s.section);
      at_type = 16;
    } else {
      put16(e + 12, (uint16_t)s.section);
    }
    put16(e + at_type, s.type);
    e[at_type + 2] = s.sclass;
    e[at_type + 3] = (uint8_t)(s.numaux >= 0 ? s.numaux : (int)s.aux.size());
    out.insert(out.end(), e, e + entry);
    for (const aux_entry &a : s.aux) {
      out.insert(out.end(), a.begin(), a.end());
      out.insert(out.end(), entry - a.size(), 0);
    }
    count += 1 + (uint32_t)s.aux.size();
  }
  put32(reinterpret_cast<uint8_t *>(strings.data()), (uint32_t)strings.size());
  out.insert(out.end(), strings.begin(), strings.end());

  uint8_t *h = out.data();
  uint32_t nsyms = o.nsyms != UINT32_MAX ? o.nsyms : count;
  if (o.bigobj) {
    put16(h + 2, 0xffff);
    put16(h + 4, 2);
    put16(h + 6, 0x8664);
    memcpy(h + 12, BIGOBJ_CLASS_ID, 16);
    put32(h + 44, (uint32_t)o.sections.size());
    put32(h + 48, symptr);
    put32(h + 52, nsyms);
  } else {
    put16(h, o.machine);
    put16(h + 2, (uint32_t)o.sections.size());
    put32(h + 8, symptr);
    put32(h + 12, nsyms);
  }
  for (size_t i = 0; i < o.sections.size(); ++i) {
    const section &s = o.sections[i];
    uint8_t *sh = h + header + 40 * i;
    memcpy(sh, s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
    put32(sh + 12, s.vaddr);
    put32(sh + 16, (uint32_t)s.bytes.size());
    put32(sh + 20, data_at[i]);
    put32(sh + 28, lines_at[i]);
    put16(sh + 34, (uint32_t)s.lines.size());
    put32(sh + 36, s.flags);
  }
  return out;
}

inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline bool write(const std::string &path, const object &o) {
  return write_file(path, build(o));
}

}  // namespace coff_writer

#endif

// A small decoder of IEEE-695 debugging records for the tests: it lists
// every record on a line of its own, indented by block depth, with numbers
// in decimal and names in double quotes.  It is written from the record
// layouts alone and shares no code with the writer.
//
//   BB<kind> "name" fields...     block begin (fields depend on the kind)
//   BE [number]                   block end (kinds 4, 6 and 11 carry one)
//   NN <index> "name"
//   TY <index> <name index> <code char> operands...
//   ATN <name index> <type index> <attribute> operands...
//   ATN65 <name index> "text"
//   ASN <name index> <value>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ieee_listing {

// Turns a byte stream of debugging records into indented text, checking the encoding as it goes.
// The readers are layered: byte feeds number and id, those feed num, str and nums, which append to
// a line, and list picks the operands for each record from its leading byte. All of them advance
// the shared position and return false on failure, so callers chain them with || and stop at the
// first problem. A decoder serves one pass, since neither the position nor the error is reset.
struct decoder {
  // Held by reference, so the vector must outlive the decoder and must not change while it is
  // being read.
  const std::vector<unsigned char> &data;
  size_t pos = 0;
  std::string error;  // empty while all is well

  explicit decoder(const std::vector<unsigned char> &bytes) : data(bytes) {}

  // Keeps the first message and ignores later ones, so the root cause survives while callers
  // unwind. It returns false so that a reader can report and leave in one statement.
  bool fail(const std::string &why) {
    if (error.empty()) error = why + " at offset " + std::to_string(pos);
    return false;
  }
  bool at_end() const { return pos >= data.size(); }
  // The -1 at the end of data is rejected by id_start, which is what ends the operand loops there.
  int peek() const { return at_end() ? -1 : data[pos]; }

  bool byte(unsigned *out) {
    if (at_end()) return fail("truncated");
    *out = data[pos++];
    return true;
  }

  bool expect(unsigned value) {
    unsigned b = 0;
    if (!byte(&b)) return false;
    if (b != value) {
      // Steps back so that the reported offset is that of the wrong byte, not the one after it.
      pos--;
      return fail("expected byte " + std::to_string(value));
    }
    return true;
  }

  // Values up to 0x7f are a single byte. Larger ones have a lead byte of 0x80 plus the byte count,
  // then the value with its high byte first: 82 01 00 gives 256.
  bool number(uint64_t *out) {
    unsigned b = 0;
    if (!byte(&b)) return false;
    if (b <= 0x7f) {
      *out = b;
      return true;
    }
    // 0x80 would announce no bytes at all, and anything above 0x88 more than the eight that fit in
    // 64 bits.
    if (b < 0x81 || b > 0x88) {
      pos--;
      return fail("bad number");
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < b - 0x80; i++) {
      unsigned c = 0;
      if (!byte(&c)) return false;
      v = (v << 8) | c;
    }
    // The writer never pads a number with leading zero bytes.
    if (b > 0x81 && (v >> (8 * (b - 0x80 - 1))) == 0)
      return fail("number not minimal");
    // A value this small fits in the single-byte form: 81 05 is refused, while 81 80 is accepted
    // as 128.
    if (b == 0x81 && v <= 0x7f) return fail("number not minimal");
    *out = v;
    return true;
  }

  // Tells a further name from the next record, whose lead byte is 0xe2 or at least 0xf0. A number
  // up to 0x7f also passes, so this works only where no plain number can follow.
  static bool id_start(int b) {
    return b >= 0 && (b < 0x80 || b == 0xde || b == 0xdf);
  }

  // The length comes in three forms: one byte below 0x80, 0xde with one byte, or 0xdf with two
  // bytes, high byte first. DF 01 2C announces 300 characters. The longer forms are refused when a
  // shorter one would do.
  bool id(std::string *out) {
    unsigned b = 0, len = 0;
    if (!byte(&b)) return false;
    if (b < 0x80) {
      len = b;
    } else if (b == 0xde) {
      if (!byte(&len)) return false;
      if (len < 0x80) return fail("id length not minimal");
    } else if (b == 0xdf) {
      unsigned hi = 0, lo = 0;
      if (!byte(&hi) || !byte(&lo)) return false;
      len = hi << 8 | lo;
      if (len < 0x100) return fail("id length not minimal");
    } else {
      pos--;
      return fail("bad id");
    }
    // The position never passes the size, so this subtraction cannot wrap.
    if (data.size() - pos < len) return fail("truncated id");
    out->assign(data.begin() + pos, data.begin() + pos + len);
    pos += len;
    return true;
  }

  // Appends " <number>" / " \"<id>\"" to a line.
  bool num(std::string *line) {
    uint64_t v;
    if (!number(&v)) return false;
    *line += " " + std::to_string(v);
    return true;
  }
  bool str(std::string *line) {
    std::string s;
    if (!id(&s)) return false;
    *line += " \"" + s + "\"";
    return true;
  }
  bool nums(std::string *line, int count) {
    for (int i = 0; i < count; i++)
      if (!num(line)) return false;
    return true;
  }

  bool type_operands(std::string *line) {
    uint64_t code;
    if (!number(&code)) return false;
    // This range is printable ASCII, so the code can be shown as a character.
    if (code < 0x21 || code > 0x7e) return fail("bad type code");
    *line += " ";
    *line += (char)code;
    switch (code) {
      case 'S':
      case 'U':
        if (!num(line)) return false;
        // The field list carries no count; it ends at the first byte that cannot start a name.
        // Each field is a name and two numbers.
        while (id_start(peek()))
          if (!str(line) || !nums(line, 2)) return false;
        return true;
      case 'E':
        if (!num(line)) return false;
        while (id_start(peek()))
          if (!str(line)) return false;
        return true;
      case 'N':
        while (id_start(peek()))
          if (!str(line) || !num(line)) return false;
        return true;
      case 'P':
      case 'T':
        return nums(line, 1);
      case 'Z':
      case 's':
      case 'n':
        return nums(line, 2);
      case 'C':
      case 'g':
        return nums(line, 3);
      case 'R':
        return nums(line, 4);
      case 'c':
      case 'd':
        return str(line);
      // With an argument count of 2 this reads four numbers, the count, two arguments and one
      // closing number, eight in all.
      case 'x': {
        if (!nums(line, 4)) return false;
        uint64_t count;
        if (!number(&count)) return false;
        *line += " " + std::to_string(count);
        // A count of 0xFFFFFFFF means no argument list follows, so the next number is already the
        // closing one.
        if (count != 0xFFFFFFFF && !nums(line, (int)count)) return false;
        return num(line);
      }
      default:
        return fail("unknown type code");
    }
  }

  // The listing, or "" with `error` set.
  std::string list() {
    std::string out;
    // Kinds of the open blocks, innermost last. The depth sets the indent, and the kind decides
    // what the matching end record carries.
    std::vector<unsigned> blocks;
    while (!at_end()) {
      // Computed before the record is handled, so a block's begin line sits at the level of its
      // parent.
      std::string line(2 * blocks.size(), ' ');
      unsigned b = 0;
      byte(&b);
      switch (b) {
        case 0xf8: {
          unsigned kind = 0;
          if (!byte(&kind)) return "";
          uint64_t zero;
          if (!number(&zero)) return "";
          // The comma expression records the error and then yields the empty string that list
          // returns on failure.
          if (zero != 0) return fail("BB field not 0"), "";
          line += "BB" + std::to_string(kind);
          if (!str(&line)) return "";
          bool ok;
          switch (kind) {
            case 1:
            case 2:
            case 3:
            case 5:
              ok = true;
              break;
            case 4:
            case 6:
              ok = nums(&line, 3);
              break;
            case 10:
              ok = str(&line) && num(&line) && str(&line);
              break;
            case 11:
              ok = nums(&line, 3);
              break;
            default:
              return fail("unknown block kind"), "";
          }
          if (!ok) return "";
          blocks.push_back(kind);
          break;
        }
        case 0xf9: {
          if (blocks.empty()) return fail("BE outside a block"), "";
          // Drops one level so the end lines up with its begin: inside two blocks the line starts
          // with four spaces and is cut to two. The check above guarantees there are two to
          // remove.
          line.resize(line.size() - 2);
          line += "BE";
          unsigned kind = blocks.back();
          blocks.pop_back();
          if ((kind == 4 || kind == 6 || kind == 11) && !num(&line)) return "";
          break;
        }
        case 0xf0:
          line += "NN";
          if (!num(&line) || !str(&line)) return "";
          break;
        case 0xf2:
          line += "TY";
          if (!num(&line) || !expect(0xce) || !num(&line) ||
              !type_operands(&line))
            return "";
          break;
        case 0xf1: {
          if (!expect(0xce)) return "";
          std::string rest;
          uint64_t name_index, type_index, attr;
          if (!number(&name_index) || !number(&type_index) || !number(&attr))
            return "";
          // This attribute carries text instead of numbers and must have type index 0, so the
          // index is checked and left out of the line.
          if (attr == 65) {
            if (type_index != 0) return fail("ATN65 with a type"), "";
            line += "ATN65 " + std::to_string(name_index);
            if (!str(&line)) return "";
            break;
          }
          line += "ATN " + std::to_string(name_index) + " " +
                  std::to_string(type_index) + " " + std::to_string(attr);
          bool ok;
          switch (attr) {
            case 3:
            case 8:
              ok = true;
              break;
            case 1:
            case 2:
              ok = nums(&line, 1);
              break;
            case 7:
            case 62:
              ok = nums(&line, 2);
              break;
            default:
              return fail("unknown attribute"), "";
          }
          if (!ok) return "";
          break;
        }
        case 0xe2:
          line += "ASN";
          if (!expect(0xce) || !nums(&line, 2)) return "";
          break;
        default:
          pos--;
          return fail("unknown record"), "";
      }
      out += line + "\n";
    }
    if (!blocks.empty()) return fail("unclosed block"), "";
    return out;
  }
};

// The listing of `bytes`; on a decoding error "error: <why>".
inline std::string list_records(const std::vector<unsigned char> &bytes) {
  decoder d(bytes);
  std::string out = d.list();
  // The error decides, not the text, because an empty stream also lists as an empty string without
  // being wrong.
  if (!d.error.empty()) return "error: " + d.error;
  return out;
}

}  // namespace ieee_listing

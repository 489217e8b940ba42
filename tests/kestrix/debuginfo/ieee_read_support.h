// Helpers for the IEEE-695 reader's tests: reading record bytes into a new
// store with the messages captured, and building record bytes by hand.
#pragma once

#include <bfd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "debuginfo/debug.h"
#include "debuginfo/ieee.h"
#include "print_writer.h"

namespace ieee_read_test {

// What one read gave.
struct read_result {
  bool ok = false;               // read_ieee_debugging_info returned true
  std::string messages;          // its standard error stream, the input's
                                 // file name shown as FILE
  debug_store *store = nullptr;  // the store it built
};

inline read_result read_bytes(bfd *input,
                              const std::vector<unsigned char> &bytes) {
  read_result r;
  r.store = debug_init();
  testing::internal::CaptureStderr();
  r.ok = read_ieee_debugging_info(r.store, input, bytes.data(), bytes.size());
  r.messages = testing::internal::GetCapturedStderr();
  std::string file = bfd_get_filename(input);
  for (size_t at; (at = r.messages.find(file)) != std::string::npos;)
    r.messages.replace(at, file.size(), "FILE");
  return r;
}

// The printing writer's text of a store, or its failure.
inline std::string print(debug_store *store) {
  return print_writer::print_store(store);
}

// Record bytes built by hand: numbers, ids and raw bytes in order.
struct records {
  std::vector<unsigned char> bytes;

  records &raw(std::initializer_list<int> list) {
    for (int b : list) bytes.push_back((unsigned char)b);
    return *this;
  }
  // A number in its shortest form.
  records &num(uint64_t v) {
    if (v < 0x80) {
      bytes.push_back((unsigned char)v);
      return *this;
    }
    int n = 0;
    for (uint64_t t = v; t != 0; t >>= 8) n++;
    bytes.push_back((unsigned char)(0x80 + n));
    for (int i = n - 1; i >= 0; i--)
      bytes.push_back((unsigned char)(v >> (8 * i)));
    return *this;
  }
  records &nums(std::initializer_list<uint64_t> list) {
    for (uint64_t v : list) num(v);
    return *this;
  }
  records &id(const std::string &s) {
    if (s.size() < 0x80) {
      bytes.push_back((unsigned char)s.size());
    } else if (s.size() < 0x100) {
      bytes.push_back(0xDE);
      bytes.push_back((unsigned char)s.size());
    } else {
      bytes.push_back(0xDF);
      bytes.push_back((unsigned char)(s.size() >> 8));
      bytes.push_back((unsigned char)s.size());
    }
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // Block begin with kind and name (the number after the kind is 0).
  records &bb(int kind, const std::string &name) {
    return raw({0xF8, kind}).num(0).id(name);
  }
  records &be() { return raw({0xF9}); }
  records &nn(uint64_t index, const std::string &name) {
    return raw({0xF0}).num(index).id(name);
  }
  // TY index 0xCE name-index code; operands follow.
  records &ty(uint64_t index, uint64_t name_index, int code) {
    return raw({0xF2}).num(index).raw({0xCE}).num(name_index).num(code);
  }
  // ATN name-index type-index attribute; operands follow.
  records &atn(uint64_t name_index, uint64_t type_index, uint64_t attribute) {
    return raw({0xF1, 0xCE}).num(name_index).num(type_index).num(attribute);
  }
  records &asn(uint64_t name_index, uint64_t value) {
    return raw({0xE2, 0xCE}).num(name_index).num(value);
  }
  records &atn65(uint64_t name_index, const std::string &text) {
    return atn(name_index, 0, 65).id(text);
  }
  // A misc header for C++ records: NN m "" and ATN m 0 62 80 count.
  records &misc(uint64_t m, uint64_t count) {
    return nn(m, "").atn(m, 0, 62).num(80).num(count);
  }
  records &add(const records &more) {
    bytes.insert(bytes.end(), more.bytes.begin(), more.bytes.end());
    return *this;
  }
};

}  // namespace ieee_read_test

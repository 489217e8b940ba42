// Argument types decoded from member-function physical names.

#include "debuginfo/demangle.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrix/debuginfo/print_writer.h"
#include "debuginfo/stabs.h"

namespace {

// Checks three results of decoding a mangled name: the printed argument types, the varargs flag
// and the text sent to stderr. Each table row goes through decode, which builds a store, runs
// demangle_argument_types while stderr is captured, names the resulting types as typedefs and
// prints them. Success is not a column of its own: a row with an empty message must decode, and a
// row with a message must fail. Two further tests cover oversized names and the mapping from
// operator text to its code.
struct demangle_case {
  const char *physname;  // the mangled name
  // Also empty for a name that decodes to no arguments, such as bar__3Foo; the message column
  // tells that case from a failure.
  const char *expected;  // printed argument types, or "" on failure
  bool varargs;          // expected varargs flag
  const char *message;   // expected messages
};

// Decodes PHYSNAME in a fresh unit and prints each argument type as a
// typedef "argN".
std::string decode(const char *physname, bool *ok, bool *varargs,
                   std::string *messages) {
  debug_store *store = debug_init();
  debug_set_filename(store, "t.cc");
  stab_reader_state *state = begin_stabs(store, nullptr, true, nullptr, 0);
  // The capture brackets only the decoding call, so the text compared later holds nothing from the
  // setup or the printing.
  testing::internal::CaptureStderr();
  debug_type **args = demangle_argument_types(store, state, physname, varargs);
  *messages = testing::internal::GetCapturedStderr();
  *ok = args != nullptr;
  std::string text;
  if (args) {
    debug_store *out = debug_init();
    debug_set_filename(out, "t.cc");
    // The array ends at a null entry. An empty list is therefore a non-null array whose first
    // entry is null: no typedef is added, and only the unit line is printed.
    for (int i = 0; args[i]; ++i)
      debug_name_type(store, debug_strdup(("arg" + std::to_string(i)).c_str()),
                      args[i]);
    text = print_writer::print_store(store);
  }
  // Runs after the text has been copied into a std::string, because the types and the store are
  // gone from here on. It also runs for a failed decode.
  debug_free_all();
  return text;
}

TEST(Demangle, ArgumentTypesFromPhysicalNames) {
  // In the older names, index 1 is the first argument: iN21 is an int plus two repeats of type 1,
  // so three int4. A10_i prints an upper bound of 10, since the number there is the bound itself,
  // while A4_j in a _Z name is an element count and prints 3. Older names are mostly quoted in
  // messages from the part that failed, such as T5, and _Z names in full.
  const demangle_case cases[] = {
      {"__3Fooi", "typedef arg0 = int4\n", false, ""},
      {"bar__3Fooi", "typedef arg0 = int4\n", false, ""},
      {"bar__3Foo", "", false, ""},
      {"bar__3FooiT1", "typedef arg0 = int4\ntypedef arg1 = int4\n", false, ""},
      {"bar__3FooiN21",
       "typedef arg0 = int4\ntypedef arg1 = int4\ntypedef arg2 = int4\n",
       false, ""},
      {"bar__3Fooie", "typedef arg0 = int4\n", true, ""},
      {"bar__C3FooPCc", "typedef arg0 = ptr(const(int1))\n", false, ""},
      {"bar__3FooUcScUsUlUiUxwbfdrv",
       "typedef arg0 = uint1\ntypedef arg1 = int1\ntypedef arg2 = uint2\n"
       "typedef arg3 = uint4\ntypedef arg4 = uint4\ntypedef arg5 = uint8\n"
       "typedef arg6 = uint2\ntypedef arg7 = bool4\ntypedef arg8 = float4\n"
       "typedef arg9 = float8\ntypedef arg10 = float8\ntypedef arg11 = void\n",
       false, ""},
      {"bar__3FooRCiVi",
       "typedef arg0 = ref(const(int4))\ntypedef arg1 = volatile(int4)\n",
       false, ""},
      {"bar__3FooA10_iPFic_v",
       "typedef arg0 = array(int4, int4, 0, 10)\n"
       "typedef arg1 = ptr(func(void; int4, int1))\n",
       false, ""},
      {"bar__3FooPM3BarFi_vO3Bar_i",
       "typedef arg0 = ptr(method(?; void; int4))\n"
       "typedef arg1 = offset(?, int4)\n",
       false, ""},
      {"bar__3FooG3BarGx", "typedef arg0 = ?\ntypedef arg1 = int8\n", false, ""},
      {"bar__Q23Foo3Bari", "typedef arg0 = int4\n", false, ""},
      {"bar__3FooQ23Baz3Qux", "typedef arg0 = ?\n", false, ""},
      {"bar__t3Baz2ZiZci", "typedef arg0 = int4\n", false, ""},
      {"bar__t3Baz3i3c1b1i", "typedef arg0 = int4\n", false, ""},
      {"type$i__3Foo", "", false, ""},
      {"__opPc__3Foo", "", false, ""},
      {"bar", "", false, "bad mangled name `bar'\n"},
      {"bar__", "", false, "bad mangled name `bar__'\n"},
      {"bar__3Foo_", "", false, "bad mangled name `3Foo_'\n"},
      {"bar__3FooT5", "", false, "bad mangled name `T5'\n"},
      {"bar__3FooiN2", "", false, "bad mangled name `iN2'\n"},
      {"bar__9Foo", "", false, "bad mangled name `9Foo'\n"},
      {"bar__3FooA1x_i", "", false, "bad mangled name `A1x_i'\n"},
      {"bar__3FooUGx", "", false, "bad mangled name `UGx'\n"},
      {"bar__3Foot3Baz1Zi", "", false, "bad mangled name `t3Baz1Zi'\n"},
      {"bar__3FooQ0", "", false, "bad mangled name `Q0'\n"},
      {"bar__3FooiN99999_1", "", false, "bad mangled name `iN99999_1'\n"},
      // Names of the common vendor ABI, as g++ gives static member functions.
      {"_ZN1S1gEi", "typedef arg0 = int4\n", false, ""},
      {"_ZN1S1fEv", "", false, ""},
      {"_ZN1S1hEPKcz", "typedef arg0 = ptr(const(int1))\n", true, ""},
      {"_ZNSt6chrono8durationIlSt5ratioILl1ELl1000000000EEE6_S_gcdEll",
       "typedef arg0 = int4\ntypedef arg1 = int4\n", false, ""},
      {"_ZN9__gnu_cxx14__alloc_traitsISaIcEcE17_S_select_on_copyERKS1_",
       "typedef arg0 = ref(const(?))\n", false, ""},
      {"_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE17_S_to_string_"
       "viewESt17basic_string_viewIcS2_E",
       "typedef arg0 = ?\n", false, ""},
      {"_ZN12_GLOBAL__N_11A3maxIiEET_S2_S2_",
       "typedef arg0 = int4\ntypedef arg1 = int4\n", false, ""},
      {"_ZN1S1kEPFvRA4_jEMS_FivE",
       "typedef arg0 = ptr(func(void; ref(array(uint4, int4, 0, 3))))\n"
       "typedef arg1 = method(?; int4; ?)\n",
       false, ""},
      {"_ZN1S1gEi.constprop.0", "typedef arg0 = int4\n", false, ""},
      {"_ZN1S1gES_", "typedef arg0 = ?\n", false, ""},
      {"_ZN1S1gES0_", "", false, "bad mangled name `_ZN1S1gES0_'\n"},
      {"_ZN1S", "", false, "bad mangled name `_ZN1S'\n"},
      {"_ZN1S1gEi9", "", false, "bad mangled name `_ZN1S1gEi9'\n"},
  };
  for (const demangle_case &c : cases) {
    SCOPED_TRACE(c.physname);
    bool ok = false, varargs = false;
    std::string messages;
    std::string text = decode(c.physname, &ok, &varargs, &messages);
    EXPECT_EQ(messages, c.message);
    // Derives the expected outcome from the message: the row for bar has one, so ok must be false.
    EXPECT_EQ(ok, c.message[0] == '\0');
    std::string expected = c.expected;
    // A successful decode prints the unit header even without arguments; a failed one prints
    // nothing, so the header is added only when ok is set.
    if (ok) expected = "unit t.cc\n" + expected;
    EXPECT_EQ(text, expected);
    EXPECT_EQ(varargs, c.varargs);
  }
}

// Deeply nested and highly repeated names stay bounded.
TEST(Demangle, HostileNamesAreBounded) {
  // One pointer level per P, so a decoder that recursed without a limit would go 100000 levels
  // deep before reaching the int.
  std::string deep = "bar__3Foo" + std::string(100000, 'P') + "i";
  std::string repeated = "bar__3Fooi";
  // Each N91 asks for nine more copies of type 1, so about 9000 characters would expand to 1 +
  // 3000 * 9 = 27001 arguments.
  for (int i = 0; i < 3000; ++i) repeated += "N91";
  for (const std::string &name : {deep, repeated}) {
    bool ok = true, varargs = false;
    std::string messages;
    decode(name.c_str(), &ok, &varargs, &messages);
    EXPECT_FALSE(ok);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The quoted name after the prefix is left unchecked.
    EXPECT_EQ(messages.rfind("bad mangled name `", 0), 0u) << messages;
  }
}

TEST(Demangle, OperatorCodes) {
  const struct {
    const char *text, *code;
  } cases[] = {{"+", "pl"}, {"=", "as"},  {"==", "eq"}, {"()", "cl"},
               {"[]", "vc"}, {"->", "rf"}, {"new", "nw"}, {"<<=", "als"}};
  for (const auto &c : cases) EXPECT_STREQ(mangle_operator_name(c.text), c.code);
  // Text without a code gives a null pointer, not an empty string, so callers have to test for it.
  EXPECT_EQ(mangle_operator_name("<=>"), nullptr);
}

}  // namespace

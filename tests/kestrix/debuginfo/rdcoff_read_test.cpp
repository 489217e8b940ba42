#include <gtest/gtest.h>
#include "kestrix/debuginfo/coff_fixtures.h"
#include "debuginfo/rdcoff.h"
using namespace coff_fixtures;
TEST(Explore, Sample) {
  stabs_object::temp_dir dir;
  stabs_object::result r = read_coff(dir, sample_program());
  printf("ok=%d opened=%d\n--text--\n%s--messages--\n%s", r.ok, r.opened, r.text.c_str(), r.messages.c_str());
  coff_type_slots s{};
  get_type_slot(&s, 3);
}

// ProtectRelocatedData: the executable's relocated constant tables end up
// read-only, and the pages the program still writes do not.  Where the
// loader protected the tables already (glibc), the call must change nothing
// else; the static build's own check runs a live process (test-static.sh).
#include "app/relro.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A table of pointers: in a position-independent executable it is relocated
// at start-up, so the linker puts it in the RELRO range.
const char* const kRelocatedTable[] = {"first", "second"};
// Written after the call: must stay writable.
char written_later[4096] = "before";
int counter = 0;

// The permissions ("r--p", "rw-p", ...) of the mapping holding `address`.
std::string PermissionsOf(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::string permissions;
    fields >> std::hex >> start >> dash >> end >> permissions;
    if (wanted >= start && wanted < end) return permissions;
  }
  return "unmapped";
}

TEST(ProtectRelocatedData, TablesReadOnlyAndDataStillWritable) {
  orvanel::ProtectRelocatedData();
  orvanel::ProtectRelocatedData();  // a second call changes nothing
  EXPECT_EQ(PermissionsOf(&kRelocatedTable).substr(0, 3), "r--");
  EXPECT_STREQ(kRelocatedTable[1], "second");

  written_later[0] = 'B';
  ++counter;
  EXPECT_EQ(PermissionsOf(written_later).substr(0, 2), "rw");
  EXPECT_EQ(PermissionsOf(&counter).substr(0, 2), "rw");
  EXPECT_EQ(written_later[0], 'B');
}

}  // namespace

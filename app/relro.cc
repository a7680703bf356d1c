#include "app/relro.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace orvanel {
namespace {

// dl_iterate_phdr visits the executable first; stops after it (returns 1).
int ProtectExecutableRelro(dl_phdr_info* info, std::size_t, void*) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_GNU_RELRO) continue;
    // As a dynamic loader does: from the page that holds the start, which
    // the writable segment begins with, up to the last whole page (the
    // linker ends the range on a page boundary; a partial last page would
    // share data that is written later).
    const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
    const std::uintptr_t first = start & ~(page - 1);
    const std::uintptr_t end = (start + header.p_memsz) & ~(page - 1);
    if (end > first) {
      mprotect(reinterpret_cast<void*>(first), end - first, PROT_READ);
    }
  }
  return 1;
}

}  // namespace

void ProtectRelocatedData() { dl_iterate_phdr(ProtectExecutableRelro, nullptr); }

}  // namespace orvanel

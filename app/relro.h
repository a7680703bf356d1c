// Read-only relocated data in a static position-independent executable.
//
// A static PIE relocates itself at start-up: the pointers in its constant
// tables (virtual tables, OpenSSL's method and ASN.1 tables, string arrays)
// are written once with the load address.  The linker marks that range
// (PT_GNU_RELRO) to be made read-only afterwards, and a dynamic loader does
// so, but musl's start-up code for a static PIE does not: left alone, the
// tables stay writable for the whole run.  ProtectRelocatedData() makes the
// executable's PT_GNU_RELRO pages read-only.  Where a loader already did
// (glibc, musl's dynamic loader), it changes nothing.
//
// Call it once, before the program reads input from outside.  It must run
// after every constructor that could still write there (none does: only
// relocation writes those pages).  A failure leaves the pages as they were
// and the program runs on: the protection is a second line of defence, not
// a condition of the program's function.
#ifndef ORVANEL_APP_RELRO_H_
#define ORVANEL_APP_RELRO_H_

namespace orvanel {

void ProtectRelocatedData();

}  // namespace orvanel

#endif  // ORVANEL_APP_RELRO_H_

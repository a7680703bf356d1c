/*
 * __atomic_is_lock_free for 32-bit MIPS under Zig 0.11.
 *
 * Clang lowers a non-constant __atomic_is_lock_free query to a call into the
 * runtime library, and the compiler runtime that Zig 0.11 links has no such
 * function, so static OpenSSL (which asks before its atomic adds) fails to
 * link.  MIPS32 has LL/SC for naturally aligned objects of up to four bytes
 * and nothing wider; the answer below says exactly that, and OpenSSL takes
 * its locked path for everything else.
 *
 * Built into libatomic.a of the dependency prefix so that "-latomic" picks it
 * up wherever a link line asks for the atomic library.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

bool orvanel_atomic_is_lock_free(size_t size, const volatile void *object)
    __asm__("__atomic_is_lock_free");

bool orvanel_atomic_is_lock_free(size_t size, const volatile void *object) {
  const uintptr_t address = (uintptr_t)object;
  switch (size) {
    case 1:
      return true;
    case 2:
    case 4:
      return address % size == 0;
    default:
      return false;
  }
}

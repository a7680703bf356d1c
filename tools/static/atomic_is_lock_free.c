/*
 * __atomic_is_lock_free for the static builds under Zig 0.11.
 *
 * Clang lowers a non-constant __atomic_is_lock_free query to a call into the
 * runtime library, and the compiler runtime that Zig 0.11 links has no such
 * function, so static OpenSSL (which asks before its atomic adds) fails to
 * link.  The answer is the compiler's own for an aligned object of that size
 * on the target being compiled for: MIPS32 has LL/SC for up to four bytes,
 * ARMv7-A and ARMv8-A have exclusive loads and stores of eight.  Wider or
 * misaligned objects are not lock-free, and OpenSSL takes its locked path
 * for them.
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
      return __atomic_always_lock_free(1, 0);
    case 2:
      return __atomic_always_lock_free(2, 0) && address % 2 == 0;
    case 4:
      return __atomic_always_lock_free(4, 0) && address % 4 == 0;
    case 8:
      return __atomic_always_lock_free(8, 0) && address % 8 == 0;
    default:
      return false;
  }
}

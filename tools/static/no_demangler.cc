// The static build's stand-in for libc++abi's demangler.  The C++ runtime
// calls __cxa_demangle only from its default terminate handler, to name the
// type of an exception that nothing caught; the program catches what it
// throws, and the demangler is some 79 KB of code.  With this definition the
// linker takes none of it, and such a message would show the type's mangled
// name instead (status -2 tells the caller to print the name as it is).
#include <cstddef>

extern "C" char* __cxa_demangle(const char* /*mangled*/, char* /*buffer*/, std::size_t* /*length*/,
                                int* status) {
  if (status != nullptr) *status = -2;
  return nullptr;
}

// The floor of orvanel's start-up: a program linked with the same shared
// libraries (libcurl, libssl, libcrypto, libz; kept with --no-as-needed, so
// the loader maps and relocates them all) that only prints the six lines of
// the author screen, one write per line as orvanel does.
#include "bench/author_lines.h"

int main() {
  PrintAuthorLines();
  return 0;
}

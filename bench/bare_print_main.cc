// The floor of orvanel's start-up: a program linked with the same shared
// libraries (libcurl, libssl, libcrypto, libz; kept with --no-as-needed, so
// the loader maps and relocates them all) that only prints the six lines of
// the author screen, with orvanel's own code.
#include "app/author.h"

int main() {
  orvanel::text::StandardOutput out;
  orvanel::AuthorInformation(out);
  return 0;
}

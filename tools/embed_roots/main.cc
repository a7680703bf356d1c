// Writes the assembler source that compiles a root bundle into the program:
// the bundle's bytes and its index by subject (client/root_index.h), both
// from one reading of the bundle, so that an index made from another bundle
// cannot be built in.
//
//   orvanel_embed_roots BUNDLE NAME OUTPUT
//
// NAME is how the bundle is named in the output's top comment (the path in
// the checkout, so that no folder of the machine is recorded).  The output
// defines, in read-only data:
//   orvanel_root_bundle_begin, orvanel_root_bundle_end   the bundle's bytes,
//       followed by one NUL that does not belong to them
//   orvanel_root_index_begin, orvanel_root_index_end     the index entries,
//       three 32-bit words each in the target's byte order
// The bytes are written out rather than read with .incbin: a compiler cache
// that keys on the source's text alone (Zig's, in the static build) then
// sees every change of the bundle.
//
// A date line of the bundle that dates no root as written (client/root_index.h:
// of another form, not right before a root's BEGIN line) fails the build:
// the program would otherwise refuse that root for every leaf, or trust it
// without its date.
//
// Exit status 0 written; 1 when the bundle cannot be read, has such a date
// line, or the output cannot be written, with a message on standard error
// (for a date line: NAME, the line's number and text).
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/root_index.h"

namespace {

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

// One line of the bundle (its line feed included, if any) as an .ascii
// directive.  Only printable ASCII other than the quote and the backslash is
// written as itself; every other byte as an octal escape, which the
// preprocessor and every assembler read alike.
std::string AsciiDirective(std::string_view line) {
  std::string out = "        .ascii \"";
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      out += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  return out + "\"\n";
}

std::string AssemblerSource(std::string_view bundle, std::string_view name,
                            std::span<const orvanel::RootIndexEntry> index) {
  std::ostringstream out;
  out << "/* Made by tools/embed_roots from " << name << ": the compiled-in root bundle and its\n"
      << " * index by subject.  Do not edit; the build makes it again when the bundle changes.\n"
      << " * The bundle: " << bundle.size() << " bytes, SHA-256 " << Sha256Hex(bundle) << ";\n"
      << " * " << index.size() << " roots. */\n"
      << "        .section .rodata\n"
      << "        .balign 16\n"
      << "        .globl orvanel_root_bundle_begin\n"
      << "        .globl orvanel_root_bundle_end\n"
      << "orvanel_root_bundle_begin:\n";
  for (std::size_t at = 0; at < bundle.size();) {
    const std::size_t nl = bundle.find('\n', at);
    const std::size_t next = nl == std::string_view::npos ? bundle.size() : nl + 1;
    out << AsciiDirective(bundle.substr(at, next - at));
    at = next;
  }
  out << "orvanel_root_bundle_end:\n"
      << "        .byte 0\n"
      << "        .balign 4\n"
      << "        .globl orvanel_root_index_begin\n"
      << "        .globl orvanel_root_index_end\n"
      << "orvanel_root_index_begin:\n";
  for (const orvanel::RootIndexEntry& entry : index) {
    char line[80];
    std::snprintf(line, sizeof line, "        .4byte 0x%08x, %u, %u\n",
                  static_cast<unsigned>(entry.subject_hash), static_cast<unsigned>(entry.offset),
                  static_cast<unsigned>(entry.size));
    out << line;
  }
  out << "orvanel_root_index_end:\n"
      << "#if defined(__linux__) && defined(__ELF__)\n"
      << "        .section .note.GNU-stack,\"\",%progbits\n"
      << "#endif\n";
  return std::move(out).str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: orvanel_embed_roots BUNDLE NAME OUTPUT\n", stderr);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bundle{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "orvanel_embed_roots: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<orvanel::RootIndexEntry> index = orvanel::MakeRootIndex(bundle);
  if (const auto checked = orvanel::CheckDistrustLines(bundle, index); !checked) {
    std::fprintf(stderr, "orvanel_embed_roots: %s:%zu: %.*s: %s\n", argv[2],
                 checked.error().line_number, static_cast<int>(checked.error().reason.size()),
                 checked.error().reason.data(), checked.error().line.c_str());
    return 1;
  }
  const std::string source = AssemblerSource(bundle, argv[2], index);
  // Written beside the output and renamed over it: a build stopped halfway
  // leaves no partial source behind.
  const std::string partial = std::string(argv[3]) + ".partial";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out || std::rename(partial.c_str(), argv[3]) != 0) {
    std::fprintf(stderr, "orvanel_embed_roots: cannot write %s\n", argv[3]);
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}

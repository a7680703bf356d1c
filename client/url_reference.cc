/*
 * Resolves a URI reference against a base by cutting both texts into components, choosing which
 * side supplies each one, and joining the choices again. Split is the parser behind
 * ResolveReference, SchemeOf and HasUserInfo, and its views point into the caller's text, so that
 * text must outlive them. WithoutUserInfo and WithoutFragment scan the text on their own. The
 * functions share no state and may be called in any order.
 */
#include "client/url_reference.h"

#include <optional>

namespace orvanel {
namespace {

// The five components of a URI reference; an absent component differs from
// an empty one ("http://a/b?" has an empty query, "http://a/b" none).
struct Components {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// Splits by the generic syntax:
// ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
Components Split(std::string_view s) {
  Components c;
  // The fragment goes first, then the query, because either may hold "?", ":" or "/" that the
  // later searches would take for delimiters.
  if (const std::size_t hash = s.find('#'); hash != std::string_view::npos) {
    c.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (const std::size_t question = s.find('?'); question != std::string_view::npos) {
    c.query = s.substr(question + 1);
    s = s.substr(0, question);
  }
  // A colon after a slash belongs to the path, as in "a/b:c". With no slash, find gives npos,
  // which is greater than any colon's position, so "g:h" has the scheme "g".
  if (const std::size_t colon = s.find(':');
      colon != std::string_view::npos && colon > 0 && s.find('/') > colon) {
    c.scheme = s.substr(0, colon);
    s = s.substr(colon + 1);
  }
  if (s.starts_with("//")) {
    const std::size_t end = s.find('/', 2);
    c.authority = s.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  c.path = s;
  return c;
}

// Moves the last segment of `output` (and the "/" before it) away.
void DropLastSegment(std::string& output) {
  const std::size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
  // Each pass shortens the input or ends the loop. "/a/b/../c" moves "/a" and "/b" to the output,
  // then "/../c" becomes "/c" and drops "/b", which leaves "/a/c". An excess ".." finds the output
  // empty and changes nothing.
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Removes two characters of the three, so that the second slash still leads the next
      // segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      DropLastSegment(output);
    } else if (input == "/..") {
      input = "/";
      DropLastSegment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The first segment, with its leading "/" if any, up to the next "/".
      const std::size_t end = input.find('/', 1);
      const std::size_t n = end == std::string_view::npos ? input.size() : end;
      output.append(input.substr(0, n));
      input.remove_prefix(n);
    }
  }
  return output;
}

// RFC 3986 section 5.2.3.
std::string Merge(const Components& base, std::string_view reference_path) {
  std::string merged;
  if (base.authority && base.path.empty()) {
    merged = "/";
  } else if (const std::size_t slash = base.path.rfind('/'); slash != std::string_view::npos) {
    merged = base.path.substr(0, slash + 1);
  }
  merged.append(reference_path);
  return merged;
}

}  // namespace

std::string ResolveReference(std::string_view base_text, std::string_view reference_text) {
  const Components base = Split(base_text);
  const Components ref = Split(reference_text);
  std::optional<std::string_view> authority = base.authority;
  std::optional<std::string_view> query = ref.query;
  std::string path;
  if (ref.scheme || ref.authority) {
    if (ref.authority) authority = ref.authority;
    // A reference such as "mailto:x" must not pick up the base's host.
    if (ref.scheme && !ref.authority) authority.reset();
    path = RemoveDotSegments(ref.path);
  } else if (ref.path.empty()) {
    path = base.path;
    // A bare "?" counts as a query, present but empty, and so replaces the base's.
    if (!query) query = base.query;
  } else if (ref.path.starts_with('/')) {
    path = RemoveDotSegments(ref.path);
  } else {
    path = RemoveDotSegments(Merge(base, ref.path));
  }

  // RFC 3986 section 5.3.
  std::string target;
  if (const auto scheme = ref.scheme ? ref.scheme : base.scheme) target.append(*scheme).append(":");
  if (authority) target.append("//").append(*authority);
  target.append(path);
  if (query) target.append("?").append(*query);
  if (ref.fragment) target.append("#").append(*ref.fragment);
  return target;
}

std::string_view SchemeOf(std::string_view reference) {
  return Split(reference).scheme.value_or(std::string_view());
}

bool HasUserInfo(std::string_view reference) {
  const std::optional<std::string_view> authority = Split(reference).authority;
  return authority && authority->contains('@');
}

std::string WithoutUserInfo(std::string_view reference) {
  std::size_t begin = 0;
  if (const std::size_t colon = reference.find(':');
      colon != std::string_view::npos && reference.find_first_of("/\\?#") > colon) {
    begin = colon + 1;
  }
  // The cast keeps bytes from 0x80 up from comparing as negative where char is signed, which would
  // skip them as controls.
  while (begin < reference.size() && (reference[begin] == '/' || reference[begin] == '\\' ||
                                      static_cast<unsigned char>(reference[begin]) <= 0x20)) {
    ++begin;
  }
  const std::size_t end = reference.find_first_of("/?#", begin);
  const std::size_t at = reference.substr(begin, end - begin).rfind('@');
  if (at == std::string_view::npos) return std::string(reference);
  return std::string(reference.substr(0, begin)).append(reference.substr(begin + at + 1));
}

std::string_view WithoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace orvanel

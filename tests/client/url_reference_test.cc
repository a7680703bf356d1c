#include "client/url_reference.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

// The examples of RFC 3986 section 5.4, against its base URI.
TEST(ResolveReferenceTest, ResolvesTheStandardExamples) {
  constexpr char kBase[] = "http://a/b/c/d;p?q";
  static const struct {
    const char* reference;
    const char* target;
  } kCases[] = {
      // Normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples: more ".." than segments, dots inside names.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ResolveReference(kBase, c.reference), c.target) << '"' << c.reference << '"';
  }
}

TEST(ResolveReferenceTest, KeepsWhatTheBaseHasAndTheReferenceLacks) {
  // A base without a path still gets the "/" that separates a merged path.
  EXPECT_EQ(ResolveReference("https://host:8443", "g"), "https://host:8443/g");
  // An empty query or fragment is kept as such.
  EXPECT_EQ(ResolveReference("https://h/p?q", "?"), "https://h/p?");
  EXPECT_EQ(ResolveReference("https://h/p?q#f", "#"), "https://h/p?q#");
  // The base's fragment never carries over.
  EXPECT_EQ(ResolveReference("https://h/p#f", ""), "https://h/p");
  // An absolute reference is taken as it stands, dot segments removed.
  EXPECT_EQ(ResolveReference("https://h/p", "https://[::1"), "https://[::1");
  EXPECT_EQ(ResolveReference("https://h/p", "https://o/x/../y"), "https://o/y");
}

TEST(WithoutFragmentTest, CutsAtTheFirstHash) {
  EXPECT_EQ(WithoutFragment("https://h/p?q#f#g"), "https://h/p?q");
  EXPECT_EQ(WithoutFragment("https://h/p"), "https://h/p");
}

// The scheme decides whether a redirect is followed, so what looks like one
// but is not (a colon after the first slash, nothing before the colon) must
// not count.
TEST(SchemeOfTest, TheTextBeforeTheFirstColonOfTheGenericSyntax) {
  static const struct {
    const char* reference;
    const char* scheme;
  } kCases[] = {
      {"https://h/p", "https"},
      {"HTTP://h/p", "HTTP"},
      {"ftp:x", "ftp"},
      {"/p:q", ""},
      {"p/q:r", ""},
      {":x", ""},
      {"?q:r", ""},
      {"#f:g", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(SchemeOf(c.reference), c.scheme) << c.reference;
}

// A redirect with user information is refused, by the generic syntax's
// reading of the authority (libcurl's is checked on its own form).  The text
// names the URL without it, and so does every text that shows a Location:
// there the cut follows the laxest reading, so that a form that only libcurl
// or a browser takes for user information ("https:/", "https:///", a
// backslash for a slash), or one that is no URL at all, shows none either.
// The whole authority up to its last "@" goes, and an "@" after the
// authority is none.
TEST(UserInfoTest, OnlyTheAuthorityCarriesItButNoReaderSeesItInTheText) {
  static const struct {
    const char* url;
    bool has;
    const char* without;
  } kCases[] = {
      {"https://alice:s3cret@h:8443/p?q#f", true, "https://h:8443/p?q#f"},
      {"https://alice@h/p", true, "https://h/p"},
      {"https://@h/", true, "https://h/"},
      {"https://alice@[::1]:8443/p", true, "https://[::1]:8443/p"},
      {"https://a@b:c@h/p", true, "https://h/p"},
      {"https://alice:pw@h@/p", true, "https:///p"},
      {"https://alice:pw@[::1/x", true, "https://[::1/x"},
      {"//alice@h/p", true, "//h/p"},
      {"https://alice:pw\\@h/x", true, "https://h/x"},
      {"https:// alice:pw@h/x", true, "https:// h/x"},
      {"\x01https://alice:pw@h/x", true, "\x01https://h/x"},
      {"https://[::1]:8443/p", false, "https://[::1]:8443/p"},
      {"https://h/a@b?c@d#e@f", false, "https://h/a@b?c@d#e@f"},
      {"https://h?q@x", false, "https://h?q@x"},
      {"https://h#@x", false, "https://h#@x"},
      // Paths by the generic syntax, user information to libcurl.
      {"https:/alice@h/p", false, "https:/h/p"},
      {"https:///alice:pw@h/x", false, "https:///h/x"},
      // No authority by the generic syntax; cut all the same.
      {"https:alice:pw@h/x", false, "https:h/x"},
      {"http:\\\\alice@h", false, "http:\\\\h"},
      {"\\\\alice:pw@h/x", false, "\\\\h/x"},
      {"mailto:alice@h", false, "mailto:h"},
      {"alice@h", false, "h"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HasUserInfo(c.url), c.has) << c.url;
    EXPECT_EQ(WithoutUserInfo(c.url), c.without) << c.url;
  }
}

}  // namespace
}  // namespace orvanel

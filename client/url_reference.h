// Resolving a URI reference (a redirect's Location) against the URL of the
// request it answered, by the algorithm of RFC 3986 section 5.2.
//
// The resolution is purely textual: components are split by the generic
// syntax (RFC 3986 appendix B), never validated or normalised beyond the
// removal of dot segments, so every reference resolves.  Whether the result
// is a usable URL is for the caller to check.  Unlike libcurl's own relative
// URL handling, a reference of only a fragment ("#top") or only a query
// ("?page=2") keeps the base's path, and "." and ".." segments are removed
// from every merged path.
#ifndef ORVANEL_CLIENT_URL_REFERENCE_H_
#define ORVANEL_CLIENT_URL_REFERENCE_H_

#include <string>
#include <string_view>

namespace orvanel {

// The target URI of `reference` resolved against the absolute URI `base`.
std::string ResolveReference(std::string_view base, std::string_view reference);

// The scheme of a URI reference by the generic syntax ("https" of
// "https://a/b"), as written; empty when it has none.
std::string_view SchemeOf(std::string_view reference);

// Whether the authority of a URI reference by the generic syntax carries
// user information: an "@" anywhere in it ("https://alice@h/", even
// "https://@h/").  An "@" in the path, query or fragment is none, and a
// reference without an authority ("mailto:a@h") has none.
bool HasUserInfo(std::string_view reference);

// `reference` with the user information of its authority removed, the "@"
// included ("https://h/p" of "https://alice:pw@h/p"); unchanged when it has
// none.  Everything up to the authority's last "@" goes, so that no part of
// a user name or password is left whichever "@" a laxer parser would take
// as the end of the user information.
std::string WithoutUserInfo(std::string_view reference);

// `url` without its fragment ("#..." to the end), the form sent on the wire.
std::string_view WithoutFragment(std::string_view url);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_URL_REFERENCE_H_

// Resolving a URI reference (a redirect's Location) against the URL of the
// request it answered, by the algorithm of RFC 3986 section 5.2.
//
// The resolution is purely textual: components are split by the generic
// syntax (RFC 3986 appendix B), never validated or normalised beyond the
// removal of dot segments, so every reference resolves.  Whether the result
// is a usable URL is for the caller to check (the client hands it to
// libcurl's URL API, which gives the form that is requested).
//
// Why not libcurl's URL API alone (curl_url_set of the Location on a handle
// holding the current URL, with CURLU_NON_SUPPORT_SCHEME)?  Run on RFC
// 3986's examples, the client's redirect cases and the cases below, it
// differs from this resolver in libcurl 7.88.1 (Debian 12) and 8.14.1 (the
// static builds) alike:
// - a scheme without "//" ("g:h", "http:g", "ftp:x", "mailto:a@h",
//   "data:,x") fails to parse ("Unsupported number of slashes following
//   scheme") instead of being refused by its scheme;
// - a scheme is named in lower case ("HTTP://h/" is refused as "http");
// - "//g" against an http base comes back as "http://g/";
// - an authority with several "@" ("https://a@b:c@h/p", "https://a@b@h/",
//   "https://alice@h@/p") fails to parse, with a text quoting the Location,
//   user name and password included, instead of being refused as user
//   information;
// - "ht tp://h/" is a relative path, not a scheme;
// - spaces and bytes outside ASCII in a relative reference ("/a b",
//   "/caf\xC3\xA9", "?q=\xC3\xA9") are percent-encoded and followed.
// 7.88.1 alone also drops the last path segment and the query for a
// reference of only a fragment or an empty one ("#top" against ".../getLatest"
// requests ".../ns/"), and keeps "1http://h/" a scheme where 8.14.1 takes it
// as a path; 8.14.1 alone follows a tab in a path ("%09") and keeps the
// base's fragment for an empty reference.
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

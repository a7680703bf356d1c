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

// `reference` as a failure text may show it: without whatever any reader
// could take for user information, the "@" included ("https://h/p" of
// "https://alice:pw@h/p").  Readers differ on where an authority begins and
// ends (libcurl takes "https:/alice@h/" and "https:///alice@h/" for
// https://alice@h/, a browser reads a backslash as a slash), and the text
// may not even be a URL, so the cut is laxer than the generic syntax: it
// starts after the first colon (unless a slash, backslash, "?" or "#" comes
// before it) and any run of slashes, backslashes, blanks and controls, and
// goes up to the last "@" before the next "/", "?" or "#".  Unchanged when
// there is no such "@".  Only the text shown changes: whether there is user
// information to refuse is HasUserInfo's (and libcurl's) reading.
std::string WithoutUserInfo(std::string_view reference);

// `url` without its fragment ("#..." to the end), the form sent on the wire.
std::string_view WithoutFragment(std::string_view url);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_URL_REFERENCE_H_

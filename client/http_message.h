// The messages of an exchange as the client sees them: a request with its
// header fields, the reply, the header lines a request goes out with, what a
// reply head says about redirects and bodies, and the text of a failure that
// names its request.  Pure functions on values; nothing here fails.
#ifndef ORVANEL_CLIENT_HTTP_MESSAGE_H_
#define ORVANEL_CLIENT_HTTP_MESSAGE_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanel {

// Request header fields: one value per name, names kept in canonical form
// (first letter and every letter after "-" upper case, the rest lower case),
// ordered by the bytes of the canonical name.  WireHeaderLines gives the
// order they are written in: by that name, but User-Agent first.
class HeaderFields {
 public:
  static std::string CanonicalName(std::string_view name);
  void Set(std::string_view name, std::string value);
  void Remove(std::string_view name);
  const std::string* Find(std::string_view name) const;
  const std::map<std::string, std::string>& fields() const { return fields_; }

 private:
  std::map<std::string, std::string> fields_;
};

struct Request {
  std::string method;
  std::string url;
  // Host and Content-Length are written by the client (Content-Length by
  // method, WireHeaderLines), whatever this holds of them.
  HeaderFields header;
};

// A reply head's fields, in the order received.
using ReplyHeader = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  int status = 0;
  ReplyHeader header;  // the fields the client acts on, the first of each name
  std::string body;    // whole, decompressed when it came gzip-coded
};

// Whether the client asks for gzip itself (and so decodes a gzip reply): not
// when the request names an encoding or a range of its own, nor for a HEAD.
bool AddsAcceptEncoding(const Request& request);

// The header lines a request goes out with, in the order the client writes
// them after the request line and Host: User-Agent, "Content-Length: 0" for a
// method that carries a body, the other fields by canonical name, then
// "Accept-Encoding: gzip" when AddsAcceptEncoding.  A line "Name:" without a
// value stands for no such field.  The lines are in libcurl's form, which
// `curl -H @FILE` takes as they are.
std::vector<std::string> WireHeaderLines(const Request& request);

// ASCII letters compared without regard to case, as field names and
// content codings are.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// The value of a reply header field (the first of that name), if present.
const std::string* FindField(const ReplyHeader& header, std::string_view name);

// 301, 302, 303, 307 and 308: the statuses whose Location is followed.
bool IsRedirect(int status);

// Whether a reply head announces a body longer than `limit`.  A body sent in
// chunks, or with a length that does not read as a number, has no length
// known in advance.
bool AnnouncesBodyOver(const ReplyHeader& header, std::size_t limit);

// The text of a failure before the final reply head: "Post \"URL\": cause"
// (the method as a word, the URL quoted).
std::string RequestErrorText(std::string_view method, std::string_view url, std::string_view cause);

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_HTTP_MESSAGE_H_

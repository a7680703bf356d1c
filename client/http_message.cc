/*
 * Turns a request's fields into header lines and answers questions about a reply head. Request
 * names are made canonical on the way into the map, so the functions here look them up by exact
 * canonical spelling. Reply names stay as received, which is why FindField folds case instead.
 */
#include "client/http_message.h"

#include <algorithm>
#include <cctype>

#include "text/quote.h"

namespace orvanel {

// "sec-ch-ua" becomes "Sec-Ch-Ua" and "DNT" becomes "Dnt"; the first letter counts as following a
// "-".
std::string HeaderFields::CanonicalName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
    upper = c == '-';
  }
  return out;
}

void HeaderFields::Set(std::string_view name, std::string value) {
  fields_[CanonicalName(name)] = std::move(value);
}

void HeaderFields::Remove(std::string_view name) { fields_.erase(CanonicalName(name)); }

// The pointer leads into the map: a later Set of the same name changes the string behind it, and
// Remove leaves it dangling.
const std::string* HeaderFields::Find(std::string_view name) const {
  const auto it = fields_.find(CanonicalName(name));
  return it == fields_.end() ? nullptr : &it->second;
}

bool AddsAcceptEncoding(const Request& request) {
  const auto& fields = request.header.fields();
  return !fields.contains("Accept-Encoding") && !fields.contains("Range") &&
         request.method != "HEAD";
}

// Listing Accept, Content-Type and Content-Length here keeps libcurl from
// adding its own.
std::vector<std::string> WireHeaderLines(const Request& request) {
  std::vector<std::string> lines;
  const auto& fields = request.header.fields();
  if (const auto it = fields.find("User-Agent"); it != fields.end()) {
    lines.push_back("User-Agent: " + it->second);
  }
  // A Request has no body member, so the length is 0 for each of these methods.
  if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    lines.push_back("Content-Length: 0");
  }
  for (const auto& [name, value] : fields) {
    // User-Agent is already written, and a Content-Length from the caller would double the line
    // above or give a GET one.
    if (name == "User-Agent" || name == "Content-Length" || name == "Host") continue;
    lines.push_back(name + ": " + value);
  }
  if (!fields.contains("Accept")) lines.push_back("Accept:");  // no field rather than libcurl's */*
  if (!fields.contains("Content-Type")) lines.push_back("Content-Type:");
  if (AddsAcceptEncoding(request)) lines.push_back("Accept-Encoding: gzip");
  return lines;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

const std::string* FindField(const ReplyHeader& header, std::string_view name) {
  for (const auto& [key, value] : header) {
    if (EqualFoldAscii(key, name)) return &value;
  }
  return nullptr;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// With a limit of 2048, "2048" is not over and "4096" is. Transfer-Encoding is looked at first
// because it overrides Content-Length in HTTP.
bool AnnouncesBodyOver(const ReplyHeader& header, std::size_t limit) {
  if (FindField(header, "Transfer-Encoding") != nullptr) return false;
  const std::string* length = FindField(header, "Content-Length");
  if (length == nullptr || length->empty()) return false;
  std::size_t value = 0;
  for (const char c : *length) {
    if (c < '0' || c > '9') return false;
    // Tested before the multiplication, so a long run of digits returns here instead of wrapping
    // value around.
    if (value > limit) return true;  // stays over, however many digits follow
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value > limit;
}

std::string RequestErrorText(std::string_view method, std::string_view url,
                             std::string_view cause) {
  // The method as a word: "POST" reads "Post".
  std::string message;
  // Unlike CanonicalName, this raises only the very first letter, even in a method with a "-".
  for (std::size_t i = 0; i < method.size(); ++i) {
    const auto c = static_cast<unsigned char>(method[i]);
    message += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  message += ' ';
  message += text::QuoteText(url);
  message += ": ";
  message += cause;
  return message;
}

}  // namespace orvanel

/*
 * Supplies the real process as the source of variables and working directory, together with two
 * helpers for testing and folding a variable's value.
 */
#include "texttable/environment.h"

#include <cstdlib>
#include <system_error>

#include "text/utf8.h"

namespace orvanel::texttable {

EnvLookup ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied, because a later change to the environment may invalidate the pointer getenv
    // returned.
    return std::string(value);
  };
}

WorkingDirectory ProcessWorkingDirectory() {
  return [] {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // current_path reports through ec instead of throwing; the empty path makes
    // ComputeTabStopWidth skip its file sources.
    if (ec) cwd.clear();
    return cwd;
  };
}

bool IsSetAndNotEmpty(const EnvLookup& env, const char* name) {
  const std::optional<std::string> value = env(name);
  return value.has_value() && !value->empty();
}

std::string LowerForMatching(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::DecodedRune r = text::DecodeRune(text, pos);
    if (r.code_point >= 'A' && r.code_point <= 'Z') {
      out += static_cast<char>(r.code_point - 'A' + 'a');
    } else if (r.valid && r.code_point == 0x130) {
      out += 'i';
    } else if (r.valid && r.code_point == 0x212A) {
      out += 'k';
    } else {
      // Invalid bytes are copied as they stand, so they complete no ASCII match.
      out.append(text.substr(pos, r.length));
    }
    pos += r.length;
  }
  return out;
}

}  // namespace orvanel::texttable

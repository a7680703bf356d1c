#include "client/reply_decoder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/quote.h"
#include "texttable/utf8.h"

namespace orvanel {
namespace {

// ---------------------------------------------------------------------------
// Syntax check.  The reply is examined in full before anything is decoded, so
// that a cut-off or non-JSON body decodes nothing.  The checker also prepares
// the text for the decoder: bytes that are not valid UTF-8 inside strings and
// unpaired surrogate escapes are replaced by U+FFFD, which the JSON library
// would otherwise refuse.  The scan is iterative, so deep nesting cannot
// exhaust the stack.

constexpr std::size_t kMaxNestingDepth = 10000;
constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The character in single quotes as error texts show it: 'x', '\n', 'ï'.
// A byte is shown as the code point of the same value.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string out = "'";
  AppendEscapedRune(out, c, '"');
  out += '\'';
  return out;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the JSON library reads this integer literal as a float: beyond
// the int64 range when negative, beyond the uint64 range otherwise.
bool IntegerReadAsFloat(std::string_view literal) {
  const bool negative = literal.front() == '-';
  const std::string_view digits = negative ? literal.substr(1) : literal;
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// A float literal that the JSON library would refuse as out of range.  In
// the service's reply such a number is still well-formed JSON: it is skipped
// when its key is unknown and named in the error when it stands for "code".
struct OverflowedNumber {
  std::size_t float_ordinal;  // among the literals the library reads as floats
  std::string literal;
};

class SyntaxChecker {
 public:
  explicit SyntaxChecker(std::string_view in) : in_(in) {}

  const std::vector<OverflowedNumber>& overflowed() const { return overflowed_; }

  // On success returns the text to decode: `in` itself, or a repaired copy.
  Result<std::string_view> Check() {
    if (std::optional<Error> error = Scan()) return std::unexpected(std::move(*error));
    if (copied_ == 0 && repaired_.empty()) return in_;
    repaired_.append(in_.substr(copied_));
    return std::string_view(repaired_);
  }

 private:
  enum class Want { kValue, kValueOrClose, kKey, kKeyOrClose, kAfterValue };

  std::optional<Error> Scan() {
    Want want = Want::kValue;
    for (;;) {
      SkipSpace();
      if (want == Want::kAfterValue && stack_.empty()) {
        if (AtEnd()) return std::nullopt;
        return Invalid("after top-level value");
      }
      if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
      const char c = in_[pos_];
      std::optional<Error> error;
      switch (want) {
        case Want::kValueOrClose:
          if (c == ']') {
            Close();
            want = Want::kAfterValue;
            break;
          }
          [[fallthrough]];
        case Want::kValue:
          error = BeginValue(want);
          break;
        case Want::kKeyOrClose:
          if (c == '}') {
            Close();
            want = Want::kAfterValue;
            break;
          }
          [[fallthrough]];
        case Want::kKey:
          error = Key();
          want = Want::kValue;
          break;
        case Want::kAfterValue:
          error = AfterValue(want);
          break;
      }
      if (error) return error;
    }
  }

  // At the first byte of a value; sets what comes next.
  std::optional<Error> BeginValue(Want& want) {
    const char c = in_[pos_];
    switch (c) {
      case '{':
      case '[':
        if (stack_.size() >= kMaxNestingDepth) return Invalid("exceeded max depth");
        stack_.push_back(c);
        ++pos_;
        want = c == '{' ? Want::kKeyOrClose : Want::kValueOrClose;
        return std::nullopt;
      case '"':
        want = Want::kAfterValue;
        return String();
      case 't':
        want = Want::kAfterValue;
        return Literal("true");
      case 'f':
        want = Want::kAfterValue;
        return Literal("false");
      case 'n':
        want = Want::kAfterValue;
        return Literal("null");
      default:
        if (c == '-' || IsDigit(c)) {
          want = Want::kAfterValue;
          return Number();
        }
        return Invalid("looking for beginning of value");
    }
  }

  // At the first byte of an object key; consumes the key and its colon.
  std::optional<Error> Key() {
    if (in_[pos_] != '"') return Invalid("looking for beginning of object key string");
    if (std::optional<Error> error = String()) return error;
    SkipSpace();
    if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
    if (in_[pos_] != ':') return Invalid("after object key");
    ++pos_;
    return std::nullopt;
  }

  // After a value inside a container: a separator or the container's end.
  std::optional<Error> AfterValue(Want& want) {
    const char c = in_[pos_];
    const bool in_object = stack_.back() == '{';
    if (c == ',') {
      ++pos_;
      want = in_object ? Want::kKey : Want::kValue;
      return std::nullopt;
    }
    if (c == (in_object ? '}' : ']')) {
      Close();
      return std::nullopt;
    }
    return Invalid(in_object ? "after object key:value pair" : "after array element");
  }

  std::optional<Error> Literal(std::string_view word) {
    ++pos_;
    for (std::size_t i = 1; i < word.size(); ++i, ++pos_) {
      if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
      if (in_[pos_] != word[i]) {
        return Invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    return std::nullopt;
  }

  std::optional<Error> Number() {
    const std::size_t start = pos_;
    bool is_float = false;
    if (in_[pos_] == '-') {
      ++pos_;
      if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
      if (!IsDigit(in_[pos_])) return Invalid("in numeric literal");
    }
    if (in_[pos_++] != '0') SkipDigits();
    if (!AtEnd() && in_[pos_] == '.') {
      ++pos_;
      if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
      if (!IsDigit(in_[pos_])) return Invalid("after decimal point in numeric literal");
      SkipDigits();
      is_float = true;
    }
    if (!AtEnd() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (!AtEnd() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
      if (!IsDigit(in_[pos_])) return Invalid("in exponent of numeric literal");
      SkipDigits();
      is_float = true;
    }
    const std::string_view literal = in_.substr(start, pos_ - start);
    if (is_float || IntegerReadAsFloat(literal)) NoteFloat(start, literal);
    return std::nullopt;
  }

  // Replaces a float literal beyond the double range by 0.0 for the library,
  // remembering the original for the decoder.
  void NoteFloat(std::size_t start, std::string_view literal) {
    const std::string copy(literal);
    if (std::isfinite(std::strtod(copy.c_str(), nullptr))) {
      ++float_ordinal_;
      return;
    }
    overflowed_.push_back({float_ordinal_++, copy});
    Repair(start, pos_, "0.0");
  }

  // At the opening quote; consumes the whole string.
  std::optional<Error> String() {
    ++pos_;
    for (;;) {
      if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (c == '\\') {
        if (std::optional<Error> error = Escape()) return error;
      } else if (c < 0x20) {
        return Invalid("in string literal");
      } else if (c < 0x80) {
        ++pos_;
      } else {
        const texttable::DecodedRune r = texttable::DecodeRune(in_, pos_);
        if (!r.valid) Repair(pos_, pos_ + 1, kReplacementUtf8);
        pos_ += r.length;
      }
    }
  }

  // At a backslash inside a string.
  std::optional<Error> Escape() {
    const std::size_t start = pos_++;
    if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
    const char c = in_[pos_];
    if (std::string_view("bfnrt\\/\"").find(c) != std::string_view::npos) {
      ++pos_;
      return std::nullopt;
    }
    if (c != 'u') return Invalid("in string escape code");
    ++pos_;
    int unit = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (AtEnd()) return Error{std::string(kUnexpectedEnd)};
      const int digit = HexValue(in_[pos_]);
      if (digit < 0) return Invalid("in \\u hexadecimal character escape");
      unit = unit * 16 + digit;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && LowSurrogateEscapeAt(pos_)) {
      pos_ += 6;  // a well-formed pair: leave it to the decoder
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      Repair(start, pos_, "\\ufffd");
    }
    return std::nullopt;
  }

  bool LowSurrogateEscapeAt(std::size_t at) const {
    if (in_.size() - at < 6 || in_[at] != '\\' || in_[at + 1] != 'u') return false;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const int digit = HexValue(in_[i]);
      if (digit < 0) return false;
      unit = unit * 16 + digit;
    }
    return unit >= 0xDC00 && unit <= 0xDFFF;
  }

  // Replaces in_[begin, end) by `with` in the text handed to the decoder.
  void Repair(std::size_t begin, std::size_t end, std::string_view with) {
    repaired_.append(in_.substr(copied_, begin - copied_));
    repaired_.append(with);
    copied_ = end;
  }

  void Close() {
    stack_.pop_back();
    ++pos_;
  }
  void SkipSpace() {
    while (!AtEnd() && IsJsonSpace(in_[pos_])) ++pos_;
  }
  void SkipDigits() {
    while (!AtEnd() && IsDigit(in_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= in_.size(); }

  Error Invalid(std::string_view context) const {
    return Error{"invalid character " + QuoteChar(static_cast<unsigned char>(in_[pos_])) + " " +
                 std::string(context)};
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<char> stack_;  // '{' or '[' per open container
  std::string repaired_;     // the repaired text up to copied_
  std::size_t copied_ = 0;
  std::size_t float_ordinal_ = 0;
  std::vector<OverflowedNumber> overflowed_;
};

// ---------------------------------------------------------------------------
// Decoding of the checked text into the records.

// Matches a key against a field's JSON key: exactly, or else under simple
// case folding.  The field keys are ASCII letters, whose folding orbits
// outside ASCII are only k ~ U+212A KELVIN SIGN and s ~ U+017F LONG S.
bool KeyMatchesFolded(std::string_view key, std::string_view name) {
  std::size_t pos = 0;
  for (const char n : name) {
    if (pos >= key.size()) return false;
    const texttable::DecodedRune r = texttable::DecodeRune(key, pos);
    pos += r.length;
    const char32_t lower_name = static_cast<char32_t>(n | 0x20);
    char32_t k = r.code_point;
    if (k >= U'A' && k <= U'Z') k |= 0x20;
    if (k == 0x212A) k = U'k';
    if (k == 0x017F) k = U's';
    if (k != lower_name) return false;
  }
  return pos == key.size();
}

// Index of the field whose key matches, exact matches first; -1 for none.
template <std::size_t N>
int MatchField(std::string_view key, const std::string_view (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (KeyMatchesFolded(key, names[i])) return static_cast<int>(i);
  }
  return -1;
}

constexpr std::string_view kBodyKeys[] = {"code", "message", "data"};
enum BodyField { kCode, kMessage, kData };

constexpr std::string_view kRecordKeys[] = {
    "currencyType", "currencyCHName", "currencyENName", "reference", "foreignBuy",
    "foreignSell",  "cashBuy",        "cashSell",       "publishDate", "publishTime"};
std::string GetLatestData::*const kRecordFields[] = {
    &GetLatestData::CurrencyType, &GetLatestData::CurrencyCHName, &GetLatestData::CurrencyENName,
    &GetLatestData::Reference,    &GetLatestData::ForeignBuy,     &GetLatestData::ForeignSell,
    &GetLatestData::CashBuy,      &GetLatestData::CashSell,       &GetLatestData::PublishDate,
    &GetLatestData::PublishTime};

// Receives the parser's events and stores what the rules allow.  Every event
// returns true: decoding goes on after a mismatch so that the whole input is
// consumed, and only the first mismatch is kept.
class ReplySax {
 public:
  using json = nlohmann::json;

  ReplySax(GetLatestBody& body, const std::vector<OverflowedNumber>& overflowed)
      : body_(body), overflowed_(overflowed) {}

  std::optional<Error>& error() { return error_; }

  bool null() {
    switch (Target()) {
      case Slot::kData: body_.Data.clear(); break;
      case Slot::kElement: body_.Data.emplace_back(); break;
      default: break;  // texts, the code and a null body stay as they are
    }
    return true;
  }
  bool boolean(bool) { return Scalar("bool"); }
  bool number_integer(json::number_integer_t value) {
    return Target() == Slot::kCode ? Code(value, std::to_string(value)) : Scalar("number");
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (Target() != Slot::kCode) return Scalar("number");
    // Above the int64 range it cannot fit either; keep it out of the cast.
    const std::int64_t clamped = value > static_cast<json::number_unsigned_t>(
                                             std::numeric_limits<std::int64_t>::max())
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : static_cast<std::int64_t>(value);
    return Code(clamped, std::to_string(value));
  }
  bool number_float(json::number_float_t, const std::string& literal) {
    const std::size_t ordinal = floats_seen_++;
    if (Target() != Slot::kCode) return Scalar("number");
    for (const OverflowedNumber& number : overflowed_) {
      if (number.float_ordinal == ordinal) return Mismatch("number " + number.literal);
    }
    return Mismatch("number " + literal);
  }
  bool string(std::string& value) {
    const Slot slot = Target();
    if (slot == Slot::kMessage) {
      body_.Message = std::move(value);
    } else if (slot == Slot::kText) {
      body_.Data.back().*kRecordFields[pending_field_] = std::move(value);
    } else {
      Scalar("string");
    }
    return true;
  }
  bool binary(json::binary_t&) { return true; }  // not produced by JSON text

  bool start_object(std::size_t) {
    const Slot slot = Target();
    if (slot == Slot::kTop) {
      frames_.push_back(Frame::kBody);
    } else if (slot == Slot::kElement) {
      body_.Data.emplace_back();
      frames_.push_back(Frame::kRecord);
    } else {
      if (slot != Slot::kIgnored) Mismatch("object");
      frames_.push_back(Frame::kSkip);
    }
    return true;
  }
  bool start_array(std::size_t) {
    const Slot slot = Target();
    if (slot == Slot::kData) {
      body_.Data.clear();  // a repeated "data" key replaces the list
      frames_.push_back(Frame::kData);
    } else {
      if (slot != Slot::kIgnored) Mismatch("array");
      frames_.push_back(Frame::kSkip);
    }
    return true;
  }
  bool end_object() { return Pop(); }
  bool end_array() { return Pop(); }

  bool key(std::string& key) {
    if (frames_.back() == Frame::kBody) {
      pending_field_ = MatchField(key, kBodyKeys);
    } else if (frames_.back() == Frame::kRecord) {
      pending_field_ = MatchField(key, kRecordKeys);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The syntax check has passed, so this is not expected; report it as is.
    if (!error_) error_ = Error{e.what()};
    return false;
  }

 private:
  enum class Frame { kBody, kData, kRecord, kSkip };
  // Where the next value goes.
  enum class Slot { kTop, kCode, kMessage, kData, kElement, kText, kIgnored };

  Slot Target() const {
    if (frames_.empty()) return Slot::kTop;
    switch (frames_.back()) {
      case Frame::kSkip: return Slot::kIgnored;
      case Frame::kData: return Slot::kElement;
      case Frame::kRecord: return pending_field_ < 0 ? Slot::kIgnored : Slot::kText;
      case Frame::kBody: break;
    }
    switch (pending_field_) {
      case kCode: return Slot::kCode;
      case kMessage: return Slot::kMessage;
      case kData: return Slot::kData;
      default: return Slot::kIgnored;
    }
  }

  bool Pop() {
    frames_.pop_back();
    return true;
  }

  bool Code(std::int64_t value, const std::string& literal) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return Mismatch("number " + literal);
    }
    body_.Code = static_cast<std::int32_t>(value);
    return true;
  }

  // A true, false, number or string value that is not stored.
  bool Scalar(std::string_view kind) {
    if (Target() != Slot::kIgnored) Mismatch(kind);
    return true;
  }

  // Records the first value of the wrong kind, naming the field it was meant
  // for the way the JSON keys nest ("GetLatestData.data.foreignBuy").
  bool Mismatch(std::string_view kind) {
    if (error_) return true;
    std::string where;
    switch (Target()) {
      case Slot::kTop: where = "value of type GetLatestBody"; break;
      case Slot::kCode: where = "field GetLatestBody.code of type int32"; break;
      case Slot::kMessage: where = "field GetLatestBody.message of type string"; break;
      case Slot::kData: where = "field GetLatestBody.data of type []GetLatestData"; break;
      case Slot::kElement: where = "field GetLatestBody.data of type GetLatestData"; break;
      case Slot::kText:
        where = "field GetLatestData.data." + std::string(kRecordKeys[pending_field_]) +
                " of type string";
        break;
      case Slot::kIgnored: return true;
    }
    error_ = Error{"json: cannot unmarshal " + std::string(kind) + " into " + where};
    return true;
  }

  GetLatestBody& body_;
  const std::vector<OverflowedNumber>& overflowed_;
  std::size_t floats_seen_ = 0;
  std::vector<Frame> frames_;
  int pending_field_ = -1;  // field of the last key in the innermost object
  std::optional<Error> error_;
};

}  // namespace

Result<GetLatestBody> DecodeGetLatestBody(std::string_view body) {
  SyntaxChecker checker(body);  // owns the repaired copy, if one is needed
  const Result<std::string_view> text = checker.Check();
  if (!text) return std::unexpected(text.error());
  GetLatestBody decoded;
  ReplySax sax(decoded, checker.overflowed());
  nlohmann::json::sax_parse(text->begin(), text->end(), &sax);
  if (sax.error()) return std::unexpected(std::move(*sax.error()));
  return decoded;
}

}  // namespace orvanel

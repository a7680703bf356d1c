#include "client/reply_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/quote.h"
#include "text/utf8.h"
#include "text/word_bytes.h"

namespace orvanel {
namespace {

// One pass over the reply: a syntax scanner that meets every token and hands
// each value straight to the record it belongs in.  The records are built in
// a scratch GetLatestBody that leaves the decoder only when the whole input
// turned out well-formed, so a syntax error anywhere decodes nothing and wins
// over a value of the wrong kind met before it.  The scan is iterative, so
// deep nesting cannot exhaust the stack.

constexpr std::size_t kMaxNestingDepth = 10000;
constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
// The service's records take 214 to 230 bytes of JSON each.  The list is
// reserved for one record per this many bytes of the reply after its "[", so
// that a long reply is not copied again and again as the list grows; a reply
// of other content reserves at most about 1.7 times its length.
constexpr std::size_t kReplyBytesPerRecord = 192;

// The character in single quotes as error texts show it: 'x', '\n', 'ï'.
// A byte is shown as the code point of the same value.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string out = "'";
  text::AppendEscapedRune(out, c, '"');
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

// Bytes that stand for themselves inside a string: printable ASCII other
// than the quote and the backslash.  Texts are mostly made of them, so the
// scanner steps over a run of them with one table look-up per byte.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Matches a key against a field's JSON key: exactly, or else under simple
// case folding.  The field keys are ASCII letters, whose folding orbits
// outside ASCII are only k ~ U+212A KELVIN SIGN and s ~ U+017F LONG S.
bool KeyMatchesFolded(std::string_view key, std::string_view name) {
  std::size_t pos = 0;
  for (const char n : name) {
    if (pos >= key.size()) return false;
    const text::DecodedRune r = text::DecodeRune(key, pos);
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
// `likely` is tried first: the service sends the keys in the same order in
// every record, so it is the one after the previous key's.
template <std::size_t N>
int MatchField(std::string_view key, const std::string_view (&names)[N], std::size_t likely) {
  if (key == names[likely]) return static_cast<int>(likely);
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
    "currencyType", "currencyCHName", "currencyENName", "reference",   "foreignBuy",
    "foreignSell",  "cashBuy",        "cashSell",       "publishDate", "publishTime"};
std::string GetLatestData::*const kRecordFields[] = {
    &GetLatestData::CurrencyType, &GetLatestData::CurrencyCHName, &GetLatestData::CurrencyENName,
    &GetLatestData::Reference,    &GetLatestData::ForeignBuy,     &GetLatestData::ForeignSell,
    &GetLatestData::CashBuy,      &GetLatestData::CashSell,       &GetLatestData::PublishDate,
    &GetLatestData::PublishTime};

// "code" as an int32: only an integer literal (no fraction, no exponent)
// within range.  `literal` is a well-formed JSON number.
std::optional<std::int32_t> CodeValue(std::string_view literal, bool is_integer) {
  if (!is_integer) return std::nullopt;
  std::int32_t value = 0;
  const char* const end = literal.data() + literal.size();
  const auto [stop, error] = std::from_chars(literal.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;  // out of range
  return value;
}

class ReplyDecoder {
 public:
  ReplyDecoder(std::string_view in, std::size_t max_records)
      : p_(in.data()), end_(in.data() + in.size()), max_records_(max_records) {}

  Result<GetLatestBody> Decode() && {
    if (Result<void> scanned = Scan(); !scanned) return std::unexpected(std::move(scanned.error()));
    if (mismatch_) return std::unexpected(std::move(*mismatch_));
    if (too_many_records_) return std::unexpected(std::move(*too_many_records_));
    return std::move(body_);
  }

 private:
  enum class Want { kValue, kValueOrClose, kKey, kKeyOrClose, kAfterValue };
  // What an open container is to the records.
  enum class Frame : std::uint8_t { kBody, kRecord, kData, kSkippedObject, kSkippedArray };
  // Where the next value goes.
  enum class Slot { kTop, kCode, kMessage, kData, kElement, kText, kIgnored };

  // ------------------------------------------------------------- syntax

  Result<void> Scan() {
    Want want = Want::kValue;
    for (;;) {
      SkipSpace();
      if (want == Want::kAfterValue && frames_.empty()) {
        if (AtEnd()) return {};
        return Invalid("after top-level value");
      }
      if (AtEnd()) return UnexpectedEnd();
      switch (want) {
        case Want::kValueOrClose:
          if (*p_ == ']') {
            Close();
            want = Want::kAfterValue;
            continue;
          }
          [[fallthrough]];
        case Want::kValue:
          if (Result<void> value = Value(want); !value) return value;
          continue;
        case Want::kKeyOrClose:
          if (*p_ == '}') {
            Close();
            want = Want::kAfterValue;
            continue;
          }
          [[fallthrough]];
        case Want::kKey:
          if (Result<void> key = Key(); !key) return key;
          want = Want::kValue;
          continue;
        case Want::kAfterValue:
          if (Result<void> next = AfterValue(want); !next) return next;
          continue;
      }
    }
  }

  // At the first byte of a value; sets what comes next.
  Result<void> Value(Want& want) {
    const char c = *p_;
    switch (c) {
      case '{':
      case '[':
        if (frames_.size() >= kMaxNestingDepth) return Invalid("exceeded max depth");
        frames_.push_back(c == '{' ? OpenObject() : OpenArray());
        ++p_;
        want = c == '{' ? Want::kKeyOrClose : Want::kValueOrClose;
        return {};
      case '"':
        want = Want::kAfterValue;
        return StringValue();
      case 't':
        want = Want::kAfterValue;
        return Literal("true", &ReplyDecoder::OnBool);
      case 'f':
        want = Want::kAfterValue;
        return Literal("false", &ReplyDecoder::OnBool);
      case 'n':
        want = Want::kAfterValue;
        return Literal("null", &ReplyDecoder::OnNull);
      default:
        if (c == '-' || IsDigit(c)) {
          want = Want::kAfterValue;
          return Number();
        }
        return Invalid("looking for beginning of value");
    }
  }

  // At the first byte of an object key; consumes the key and its colon.
  Result<void> Key() {
    if (*p_ != '"') return Invalid("looking for beginning of object key string");
    const Result<std::string_view> key = Text();
    if (!key) return std::unexpected(key.error());
    OnKey(*key);
    SkipSpace();
    if (AtEnd()) return UnexpectedEnd();
    if (*p_ != ':') return Invalid("after object key");
    ++p_;
    return {};
  }

  // After a value inside a container: a separator or the container's end.
  Result<void> AfterValue(Want& want) {
    const char c = *p_;
    const bool in_object = InObject();
    if (c == ',') {
      ++p_;
      want = in_object ? Want::kKey : Want::kValue;
      return {};
    }
    if (c == (in_object ? '}' : ']')) {
      Close();
      return {};
    }
    return Invalid(in_object ? "after object key:value pair" : "after array element");
  }

  Result<void> Literal(std::string_view word, void (ReplyDecoder::*on_value)()) {
    ++p_;
    for (std::size_t i = 1; i < word.size(); ++i, ++p_) {
      if (AtEnd()) return UnexpectedEnd();
      if (*p_ != word[i]) {
        return Invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    (this->*on_value)();
    return {};
  }

  Result<void> Number() {
    const char* const start = p_;
    bool is_integer = true;
    if (*p_ == '-') {
      ++p_;
      if (AtEnd()) return UnexpectedEnd();
      if (!IsDigit(*p_)) return Invalid("in numeric literal");
    }
    if (*p_++ != '0') SkipDigits();
    if (!AtEnd() && *p_ == '.') {
      ++p_;
      if (AtEnd()) return UnexpectedEnd();
      if (!IsDigit(*p_)) return Invalid("after decimal point in numeric literal");
      SkipDigits();
      is_integer = false;
    }
    if (!AtEnd() && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (!AtEnd() && (*p_ == '+' || *p_ == '-')) ++p_;
      if (AtEnd()) return UnexpectedEnd();
      if (!IsDigit(*p_)) return Invalid("in exponent of numeric literal");
      SkipDigits();
      is_integer = false;
    }
    OnNumber(std::string_view(start, static_cast<std::size_t>(p_ - start)), is_integer);
    return {};
  }

  Result<void> StringValue() {
    const Result<std::string_view> text = Text();
    if (!text) return std::unexpected(text.error());
    OnString(*text);
    return {};
  }

  // At the opening quote; consumes the whole string and returns its decoded
  // text: a view of the input itself when it holds no escape and no invalid
  // UTF-8, else of scratch_, which then holds the text rewritten.  Bytes that
  // are not valid UTF-8 and unpaired surrogate escapes become U+FFFD.
  // Inlined into its two callers: as a call, passing the result back cost
  // about a seventh of the whole decode of the sample's records.
  [[gnu::always_inline]] Result<std::string_view> Text() {
    const char* const start = ++p_;
    const char* copied_to = start;  // the text before this is in scratch_
    bool rewritten = false;
    for (;;) {
      p_ = SkipPlainBytes(p_, end_);
      if (AtEnd()) return UnexpectedEnd();
      const unsigned char c = Byte();
      if (c == '"') {
        const char* const end = p_++;
        if (!rewritten) return std::string_view(start, static_cast<std::size_t>(end - start));
        scratch_.append(copied_to, end);
        return std::string_view(scratch_);
      }
      if (c >= 0x80) {
        const text::DecodedRune rune =
            text::DecodeRune(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
        if (rune.valid) {
          p_ += rune.length;
          continue;
        }
      } else if (c != '\\') {
        return Invalid("in string literal");
      }
      // An escape or an invalid byte: from here on the text is rewritten.
      if (!rewritten) scratch_.clear();
      rewritten = true;
      scratch_.append(copied_to, p_);
      if (c == '\\') {
        if (Result<void> escape = Escape(); !escape) return std::unexpected(escape.error());
      } else {
        scratch_.append(kReplacementUtf8);
        ++p_;
      }
      copied_to = p_;
    }
  }

  // Steps over bytes that stand for themselves inside a string: eight at a
  // time while no byte of the eight needs a look (the test of a whole word
  // is exact whatever the byte order), then one at a time.
  static const char* SkipPlainBytes(const char* p, const char* end) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((text::BytesBelow(word, 0x20) | text::BytesEqual(word, '"') |
           text::BytesEqual(word, '\\') | text::BytesNotAscii(word)) != 0) {
        break;
      }
      p += 8;
    }
    while (p != end && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // At a backslash inside a string; appends what the escape stands for.
  Result<void> Escape() {
    ++p_;
    if (AtEnd()) return UnexpectedEnd();
    const char c = *p_;
    if (const char unescaped = Unescaped(c)) {
      scratch_ += unescaped;
      ++p_;
      return {};
    }
    if (c != 'u') return Invalid("in string escape code");
    ++p_;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (AtEnd()) return UnexpectedEnd();
      const int digit = HexValue(*p_);
      if (digit < 0) return Invalid("in \\u hexadecimal character escape");
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    char32_t code_point = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && LowSurrogateEscapeAhead()) {
      const auto low = static_cast<char32_t>(HexUnitAt(p_ + 2));
      code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      p_ += 6;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      code_point = text::kReplacementCharacter;
    }
    text::AppendRune(scratch_, code_point);
    return {};
  }

  // The character a one-letter escape stands for; 0 for none.
  static char Unescaped(char c) {
    switch (c) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case '/':
        return '/';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return 0;
    }
  }

  // The value of the four hex digits at `at`, or -1 if any is not one.
  static int HexUnitAt(const char* at) {
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(at[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // Whether a low surrogate escape follows, completing a pair.
  bool LowSurrogateEscapeAhead() const {
    if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
    const int unit = HexUnitAt(p_ + 2);
    return unit >= 0xDC00 && unit <= 0xDFFF;
  }

  void Close() {
    frames_.pop_back();
    ++p_;
  }
  bool InObject() const {
    const Frame frame = frames_.back();
    return frame == Frame::kBody || frame == Frame::kRecord || frame == Frame::kSkippedObject;
  }
  void SkipSpace() {
    while (!AtEnd() && IsJsonSpace(*p_)) ++p_;
  }
  void SkipDigits() {
    while (!AtEnd() && IsDigit(*p_)) ++p_;
  }
  bool AtEnd() const { return p_ == end_; }
  unsigned char Byte() const { return static_cast<unsigned char>(*p_); }

  std::unexpected<Error> Invalid(std::string_view context) const {
    return Fail("invalid character " + QuoteChar(Byte()) + " " + std::string(context));
  }
  static std::unexpected<Error> UnexpectedEnd() { return Fail(std::string(kUnexpectedEnd)); }

  // ------------------------------------------------------------- records
  //
  // Called for each value where the scanner completes it (a container where
  // it opens).  After a mismatch they go on storing; what they store then is
  // never handed over.

  Slot Target() const {
    if (frames_.empty()) return Slot::kTop;
    switch (frames_.back()) {
      case Frame::kSkippedObject:
      case Frame::kSkippedArray:
        return Slot::kIgnored;
      case Frame::kData:
        return Slot::kElement;
      case Frame::kRecord:
        return pending_field_ < 0 ? Slot::kIgnored : Slot::kText;
      case Frame::kBody:
        break;
    }
    switch (pending_field_) {
      case kCode:
        return Slot::kCode;
      case kMessage:
        return Slot::kMessage;
      case kData:
        return Slot::kData;
      default:
        return Slot::kIgnored;
    }
  }

  void OnKey(std::string_view key) {
    const auto next = static_cast<std::size_t>(pending_field_ + 1);
    if (frames_.back() == Frame::kBody) {
      pending_field_ = MatchField(key, kBodyKeys, next % std::size(kBodyKeys));
    } else if (frames_.back() == Frame::kRecord) {
      pending_field_ = MatchField(key, kRecordKeys, next % std::size(kRecordKeys));
    }
  }

  Frame OpenObject() {
    const Slot slot = Target();
    if (slot == Slot::kTop) return Frame::kBody;
    if (slot == Slot::kElement) return AddRecord() ? Frame::kRecord : Frame::kSkippedObject;
    Mismatch("object");
    return Frame::kSkippedObject;
  }

  // A new record at the end of the list, or none past max_records_:
  // the decode then fails, and the elements that follow are only scanned.
  bool AddRecord() {
    if (body_.Data.size() >= max_records_) {
      if (!too_many_records_) {
        too_many_records_ =
            Error{"reply data exceeded " + std::to_string(max_records_) + " records"};
      }
      return false;
    }
    body_.Data.emplace_back();
    return true;
  }

  Frame OpenArray() {
    if (Target() == Slot::kData) {
      body_.Data.clear();  // a repeated "data" key replaces the list
      body_.Data.reserve(
          std::min(static_cast<std::size_t>(end_ - p_) / kReplyBytesPerRecord, max_records_));
      return Frame::kData;
    }
    Mismatch("array");
    return Frame::kSkippedArray;
  }

  void OnNull() {
    switch (Target()) {
      case Slot::kData:
        body_.Data.clear();
        break;
      case Slot::kElement:
        AddRecord();
        break;
      default:
        break;  // texts, the code and a null body stay as they are
    }
  }

  void OnBool() { Mismatch("bool"); }

  void OnString(std::string_view text) {
    switch (Target()) {
      case Slot::kMessage:
        // A rewritten message takes the scratch text's buffer rather than a
        // copy of it: a body of invalid bytes decodes to three times its
        // size, and there is one message a body.
        if (text.data() == scratch_.data()) {
          body_.Message.swap(scratch_);
        } else {
          body_.Message.assign(text);
        }
        break;
      case Slot::kText:
        (body_.Data.back().*kRecordFields[pending_field_]).assign(text);
        break;
      default:
        Mismatch("string");
        break;
    }
  }

  // Only "code" reads a number; its literal is named when it does not fit.
  void OnNumber(std::string_view literal, bool is_integer) {
    if (Target() != Slot::kCode) {
      Mismatch("number");
    } else if (const std::optional<std::int32_t> code = CodeValue(literal, is_integer)) {
      body_.Code = *code;
    } else {
      Mismatch("number " + std::string(literal));
    }
  }

  // Keeps the first value of the wrong kind, naming the field it was meant
  // for the way the JSON keys nest ("GetLatestData.data.foreignBuy").  A
  // value that goes nowhere is no mismatch.
  void Mismatch(std::string_view kind) {
    if (mismatch_) return;
    std::string where;
    switch (Target()) {
      case Slot::kTop:
        where = "value of type GetLatestBody";
        break;
      case Slot::kCode:
        where = "field GetLatestBody.code of type int32";
        break;
      case Slot::kMessage:
        where = "field GetLatestBody.message of type string";
        break;
      case Slot::kData:
        where = "field GetLatestBody.data of type []GetLatestData";
        break;
      case Slot::kElement:
        where = "field GetLatestBody.data of type GetLatestData";
        break;
      case Slot::kText:
        where = "field GetLatestData.data." + std::string(kRecordKeys[pending_field_]) +
                " of type string";
        break;
      case Slot::kIgnored:
        return;
    }
    mismatch_ = Error{"json: cannot unmarshal " + std::string(kind) + " into " + where};
  }

  const char* p_;  // the next byte to read
  const char* const end_;
  const std::size_t max_records_;
  std::string scratch_;        // a string's text when it had to be rewritten
  std::vector<Frame> frames_;  // one per open container, innermost last
  int pending_field_ = -1;     // field of the last key in the innermost object
  GetLatestBody body_;         // handed over only after a clean scan
  std::optional<Error> mismatch_;
  std::optional<Error> too_many_records_;
};

}  // namespace

Result<GetLatestBody> DecodeGetLatestBody(std::string_view body, std::size_t max_records) {
  return ReplyDecoder(body, max_records).Decode();
}

}  // namespace orvanel

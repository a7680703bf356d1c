// Checks the committed generated tables against the committed Unicode data
// files, read here again by a parser of this test's own, so that a fault in
// the generator does not hide itself.  Every code point is compared, which
// covers each range edge and its neighbours.  A second test tells when the
// generated files are stale: their first line must name the SHA-256 of the
// data files and of the generator as they are now.
#include "text/unicode_tables.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "text/printable_table.h"

namespace orvanel::text {
namespace {

// Inclusive bound: tables indexed by code point need kMaxCodePoint + 1 entries, and loops run with
// <=.
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr int kMaxReportedMismatches = 20;

std::string SourcePath(const std::string& relative) {
  return std::string(ORVANEL_SOURCE_DIR) + "/" + relative;
}

// Binary mode keeps the bytes as stored, which the SHA-256 comparison depends on. A file that
// cannot be opened is a recorded failure, not an abort: the caller goes on with an empty string.
std::string ReadFile(const std::string& relative) {
  std::ifstream in(SourcePath(relative), std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << relative;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps empty fields, since callers pick fields by position: "a;;b" gives "a", "" and "b". The
// piece after the last separator is added even when empty.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t cut; (cut = line.find(sep, start)) != std::string::npos; start = cut + 1) {
    fields.push_back(line.substr(start, cut - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  // Without this return a blank string would make substr start at npos and throw.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

char32_t Hex(const std::string& s) { return static_cast<char32_t>(std::stoul(s, nullptr, 16)); }

struct UnicodeData {
  std::vector<std::string> category;  // "" when unassigned
  std::vector<char32_t> upper;        // the code point itself when none
};

// UnicodeData.txt: fifteen fields; "<..., First>" and "<..., Last>" lines
// give a range the properties of its lines.
UnicodeData ParseUnicodeData() {
  UnicodeData data{std::vector<std::string>(kMaxCodePoint + 1),
                   std::vector<char32_t>(kMaxCodePoint + 1)};
  // Identity first, so that a code point with no line, or with an empty mapping field, counts as
  // its own upper case.
  for (char32_t cp = 0; cp <= kMaxCodePoint; ++cp) data.upper[cp] = cp;
  std::optional<char32_t> range_first;
  for (const std::string& line : Lines(ReadFile("data/UnicodeData-15.0.0.txt"))) {
    if (line.empty()) continue;
    const std::vector<std::string> f = Split(line, ';');
    EXPECT_EQ(f.size(), 15u) << line;
    // The expectation above only records the failure; the line must also be skipped, because f[12]
    // would read past a short one.
    if (f.size() != 15) continue;
    const char32_t cp = Hex(f[0]);
    // This line only opens the range; the properties are taken from the "Last>" line. 4E00 as
    // first and 9FFF as last with category Lo fill 0x4E00 through 0x9FFF when the second line is
    // read.
    if (f[1].ends_with("First>")) {
      range_first = cp;
      continue;
    }
    // An ordinary line is a range of one. value() throws if a "Last>" line comes before any
    // "First>" line.
    const char32_t first = f[1].ends_with("Last>") ? range_first.value() : cp;
    for (char32_t c = first; c <= cp; ++c) data.category[c] = f[2];
    // Field 12, counted from zero, is the simple upper case mapping: the line for 0061 has 0041
    // there, so upper[0x61] becomes 0x41.
    if (!f[12].empty()) data.upper[cp] = Hex(f[12]);
  }
  return data;
}

struct EastAsianWidths {
  std::vector<std::string> value;
  std::vector<std::pair<char32_t, char32_t>> prose_defaults;  // given "W" in the header
};

// EastAsianWidth.txt: the @missing default, then the ranges that the header's
// prose gives the default "W", then the explicit lines.
EastAsianWidths ParseEastAsianWidth() {
  // Three layers are written in rising priority, each overwriting the one before; in another order
  // a default could replace an explicit value. A code point that no layer covers keeps "".
  EastAsianWidths eaw{std::vector<std::string>(kMaxCodePoint + 1), {}};
  const std::vector<std::string> lines = Lines(ReadFile("data/EastAsianWidth-17.0.0.txt"));
  const std::regex missing(R"(^# @missing: ([0-9A-F]+)\.\.([0-9A-F]+); (\w+))");
  const std::regex prose_range(R"(U\+([0-9A-F]+)\.\.U\+([0-9A-F]+)\s*$)");
  bool in_w_default = false;
  for (const std::string& line : lines) {
    if (!line.starts_with("#")) break;
    std::smatch m;
    if (std::regex_search(line, m, missing)) {
      for (char32_t c = Hex(m[1]); c <= Hex(m[2]); ++c) eaw.value[c] = m[3];
    } else if (line.find("default to \"W\"") != std::string::npos) {
      // The phrase opens a passage whose ranges default to "W"; a bare "#" or a new "#  -" item
      // closes it. The phrase is tested first, so an item that holds it on its own first line
      // opens the passage instead of closing one. Without the flag, ranges listed for another
      // default would be taken as wide.
      in_w_default = true;
    } else if (line == "#" || line.starts_with("#  -")) {
      in_w_default = false;
    } else if (in_w_default && std::regex_search(line, m, prose_range)) {
      eaw.prose_defaults.emplace_back(Hex(m[1]), Hex(m[2]));
    }
  }
  for (const auto& [lo, hi] : eaw.prose_defaults) {
    // assign(1, 'W') rather than = "W": g++ 12 at -O3 reports a false
    // overlap (-Wrestrict) in the inlined copy of the literal.
    for (char32_t c = lo; c <= hi; ++c) eaw.value[c].assign(1, 'W');
  }
  for (const std::string& line : lines) {
    // Cutting at "#" leaves header lines empty, so this pass skips them. "3000 ; F # Zs" becomes
    // "3000 ; F", splits into "3000 " and " F", and sets value[0x3000] to "F".
    const std::string data = Trim(line.substr(0, line.find('#')));
    if (data.empty()) continue;
    const std::vector<std::string> f = Split(data, ';');
    const std::string range = Trim(f.at(0));
    const std::size_t dots = range.find("..");
    // Without "..", dots is npos and substr returns the whole field, so lo and hi are the same
    // code point.
    const char32_t lo = Hex(range.substr(0, dots));
    const char32_t hi = dots == std::string::npos ? lo : Hex(range.substr(dots + 2));
    for (char32_t c = lo; c <= hi; ++c) eaw.value[c] = Trim(f.at(1));
  }
  return eaw;
}

// The order of the tests settles overlaps: zero beats wide, and both beat ambiguous. U+0300 is Mn
// in one file and A in the other, and returns kZero before its width is looked at. Categories come
// from the 15.0 data and widths from 17.0, so a mark assigned in between has category "" here and
// is classed by its width. C0 controls are not in the zero list, unlike U+0080 to U+009F.
WidthClass ExpectedWidthClass(char32_t cp, const UnicodeData& ucd, const EastAsianWidths& eaw) {
  const std::string& gc = ucd.category[cp];
  if (gc == "Mn" || gc == "Me" || gc == "Cf" || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 ||
      cp == 0x2029 || cp == 0xFFFE || cp == 0xFFFF || cp == 0x1171E) {
    return WidthClass::kZero;
  }
  const std::string& ea = eaw.value[cp];
  if (ea == "W" || ea == "F" || (cp >= 0x1F1E6 && cp <= 0x1F1FF)) return WidthClass::kWide;
  if (ea == "A" && cp != 0xFFFD) return WidthClass::kAmbiguous;
  return WidthClass::kDefault;
}

// Title case letters (Lt), other numbers (Nl, No) and unassigned code points ("") fall through to
// kOther.
LetterKind ExpectedLetterKind(const std::string& gc) {
  if (gc == "Ll") return LetterKind::kLower;
  if (gc == "Lu") return LetterKind::kUpper;
  if (gc == "Nd") return LetterKind::kDigit;
  return LetterKind::kOther;
}

// White_Space is the separators (Zs, Zl, Zp) and the controls TAB..CR, NEL.
bool ExpectedWhiteSpace(char32_t cp, const std::string& gc) {
  return gc == "Zs" || gc == "Zl" || gc == "Zp" || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85;
}

bool ExpectedPrintable(char32_t cp, const std::string& gc) {
  // The first letter of the category is its major class. U+00A0 is Zs, and "Z" is not in the list;
  // U+0020 is Zs too and passes only by its own test. Unassigned code points are not printable.
  return cp == 0x20 || (!gc.empty() && std::string("LMNPS").find(gc[0]) != std::string::npos);
}

// The data files are parsed once, before the suite's first test, and the tests only read the
// result. The pointers are static, so the tests' lambdas can use them without capturing anything.
class UnicodeTablesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ucd_ = new UnicodeData(ParseUnicodeData());
    eaw_ = new EastAsianWidths(ParseEastAsianWidth());
  }
  static void TearDownTestSuite() {
    delete ucd_;
    delete eaw_;
  }
  static inline const UnicodeData* ucd_ = nullptr;
  static inline const EastAsianWidths* eaw_ = nullptr;
};

// Runs check over every code point; reports the first few failures by value.
template <typename Check>
void ForEveryCodePoint(const char* what, Check check) {
  // The loop stops at kMaxReportedMismatches, since one misread range could otherwise report
  // thousands of failures. check returns nullopt for a match, or else the text of the fault.
  int mismatches = 0;
  for (char32_t cp = 0; cp <= kMaxCodePoint && mismatches < kMaxReportedMismatches; ++cp) {
    if (const std::optional<std::string> fault = check(cp)) {
      ++mismatches;
      // The cast is needed because C++20 deletes char32_t output to narrow streams. std::hex
      // affects the code point alone: *fault is already text, with its numbers in decimal.
      ADD_FAILURE() << what << " of U+" << std::hex << std::uppercase
                    << static_cast<std::uint32_t>(cp) << ": " << *fault;
    }
  }
}

// The casts let one function show enum classes, bools and code points; an expected upper case of
// 0x41 reads "want 65".
std::string Show(auto got, auto want) {
  return "got " + std::to_string(static_cast<int>(got)) + ", want " +
         std::to_string(static_cast<int>(want));
}

TEST_F(UnicodeTablesTest, HeaderDefaultsAreRead) {
  // The 17.0 file gives these defaults in prose only; a parser that finds
  // none would pass every other check with unassigned CJK code points narrow.
  const std::vector<std::pair<char32_t, char32_t>> want = {
      {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  // Vector equality also compares order and count, so an extra or reordered range fails too.
  EXPECT_EQ(eaw_->prose_defaults, want);
}

TEST_F(UnicodeTablesTest, WidthClassOfEveryCodePoint) {
  ForEveryCodePoint("WidthClassOf", [](char32_t cp) -> std::optional<std::string> {
    const WidthClass got = WidthClassOf(cp);
    const WidthClass want = ExpectedWidthClass(cp, *ucd_, *eaw_);
    if (got == want) return std::nullopt;
    return Show(got, want);
  });
  // The loop ends at kMaxCodePoint; these check that larger values, up to the largest char32_t,
  // still get the default class.
  EXPECT_EQ(WidthClassOf(0x110000), WidthClass::kDefault);
  EXPECT_EQ(WidthClassOf(0xFFFFFFFF), WidthClass::kDefault);
}

// Known classes, each a rule that both parsers could misread alike.
TEST_F(UnicodeTablesTest, WidthClassLandmarks) {
  // The expected classes are written out here, independent of ucd_ and eaw_. 0x2FFFD and 0x2FFFE
  // pin the inclusive end of a default range: a bound off by one changes one of them.
  static const struct {
    char32_t cp;
    WidthClass want;
    const char* why;
  } kCases[] = {
      {0x0300, WidthClass::kZero, "combining grave accent: zero beats ambiguous"},
      {0x00AD, WidthClass::kZero, "soft hyphen: zero beats ambiguous"},
      {0xFE0F, WidthClass::kZero, "variation selector: zero beats ambiguous"},
      {0xE0100, WidthClass::kZero, "variation selector supplement"},
      {0x302A, WidthClass::kZero, "ideographic tone mark: zero beats wide"},
      {0x16FE4, WidthClass::kZero, "Khitan filler: zero beats wide"},
      {0x0085, WidthClass::kZero, "C1 control"},
      {0x1171E, WidthClass::kZero, "Ahom medial ra"},
      {0x0897, WidthClass::kDefault, "mark assigned after 15.0"},
      {0x4E00, WidthClass::kWide, "Han"},
      {0x4DBF, WidthClass::kWide, "end of extension A block"},
      {0x2FFFD, WidthClass::kWide, "last plane 2 default"},
      {0x2FFFE, WidthClass::kDefault, "plane 2 noncharacter"},
      {0x1F1E6, WidthClass::kWide, "first regional indicator"},
      {0x1F1FF, WidthClass::kWide, "last regional indicator"},
      {0x1F200, WidthClass::kWide, "squared hiragana (W in the data)"},
      {0x2026, WidthClass::kAmbiguous, "ellipsis"},
      {0xE000, WidthClass::kAmbiguous, "private use"},
      {0x10FFFD, WidthClass::kAmbiguous, "last private use"},
      {0xFFFD, WidthClass::kDefault, "replacement character"},
      {0x0041, WidthClass::kDefault, "A"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(WidthClassOf(c.cp), c.want) << c.why;
  }
}

TEST_F(UnicodeTablesTest, LetterKindWhiteSpaceUpperCaseOfEveryCodePoint) {
  ForEveryCodePoint("LetterKindOf", [](char32_t cp) -> std::optional<std::string> {
    const LetterKind got = LetterKindOf(cp);
    const LetterKind want = ExpectedLetterKind(ucd_->category[cp]);
    if (got == want) return std::nullopt;
    return Show(got, want);
  });
  ForEveryCodePoint("IsWhiteSpace", [](char32_t cp) -> std::optional<std::string> {
    if (IsWhiteSpace(cp) == ExpectedWhiteSpace(cp, ucd_->category[cp])) return std::nullopt;
    // Two bools that differ are each other's negation, so the expected value need not be computed
    // again.
    return Show(IsWhiteSpace(cp), !IsWhiteSpace(cp));
  });
  ForEveryCodePoint("SimpleUpperCase", [](char32_t cp) -> std::optional<std::string> {
    if (SimpleUpperCase(cp) == ucd_->upper[cp]) return std::nullopt;
    return Show(SimpleUpperCase(cp), ucd_->upper[cp]);
  });
  EXPECT_EQ(SimpleUpperCase(U'ß'), U'ß');  // no simple mapping (full one is SS)
  EXPECT_EQ(SimpleUpperCase(U'ǅ'), U'Ǆ');  // title case maps to upper case
  EXPECT_EQ(LetterKindOf(U'ǅ'), LetterKind::kOther);
  EXPECT_EQ(LetterKindOf(U'币'), LetterKind::kOther);
}

TEST_F(UnicodeTablesTest, PrintableOfEveryCodePoint) {
  ForEveryCodePoint("IsPrintable", [](char32_t cp) -> std::optional<std::string> {
    if (IsPrintable(cp) == ExpectedPrintable(cp, ucd_->category[cp])) return std::nullopt;
    return Show(IsPrintable(cp), !IsPrintable(cp));
  });
  EXPECT_TRUE(IsPrintable(U' '));
  EXPECT_FALSE(IsPrintable(0xA0));    // other spaces are not
  EXPECT_FALSE(IsPrintable(0x200B));  // nor format characters
}

// ----- staleness ---------------------------------------------------------------

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

TEST(GeneratedTablesTest, MatchTheirInputsAndGenerator) {
  // The digests cover whole files, so changing even a comment in an input or in the generator
  // makes both generated files stale.
  const std::string unicode_data = Sha256Hex(ReadFile("data/UnicodeData-15.0.0.txt"));
  const std::string east_asian_width = Sha256Hex(ReadFile("data/EastAsianWidth-17.0.0.txt"));
  const std::string generator = Sha256Hex(ReadFile("tools/gen_unicode_tables.py"));
  const std::regex header(R"(^// Generated by tools/gen_unicode_tables\.py from )"
                          R"(UnicodeData 15\.0\.0 \(sha256 ([0-9a-f]{64})\) and )"
                          R"(EastAsianWidth 17\.0\.0 \(sha256 ([0-9a-f]{64})\); )"
                          R"(generator sha256 ([0-9a-f]{64})\.)");
  for (const char* generated : {"text/unicode_tables.inc", "text/printable_table.inc"}) {
    const std::string first_line = Lines(ReadFile(generated)).at(0);
    std::smatch m;
    // A mismatch ends the test here, because the captures below would then hold nothing to
    // compare. first_line must be a named string, since m keeps iterators into it.
    ASSERT_TRUE(std::regex_search(first_line, m, header)) << generated << ": " << first_line;
    const char* hint = "; run python3 tools/gen_unicode_tables.py";
    // These are expectations, not assertions, so one run names each input that is out of date.
    EXPECT_EQ(m[1].str(), unicode_data) << generated << " is stale for UnicodeData" << hint;
    EXPECT_EQ(m[2].str(), east_asian_width) << generated << " is stale for EastAsianWidth" << hint;
    EXPECT_EQ(m[3].str(), generator) << generated << " is stale for its generator" << hint;
  }
}

}  // namespace
}  // namespace orvanel::text

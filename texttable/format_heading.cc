#include "texttable/format_heading.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "texttable/unicode_tables.h"
#include "texttable/utf8.h"

namespace orvanel::texttable {
namespace {

// Letter kind of the first character of a non-empty run of valid UTF-8.
LetterKind FirstKind(std::string_view run) { return LetterKindOf(DecodeRune(run, 0).code_point); }

// Maximal runs of characters of one letter kind.  REQUIRES: valid UTF-8.
std::vector<std::string> CutIntoRuns(std::string_view text) {
  std::vector<std::string> runs;
  LetterKind current = LetterKind::kOther;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = DecodeRune(text, pos);
    const LetterKind kind = LetterKindOf(rune.code_point);
    if (runs.empty() || kind != current) {
      runs.emplace_back();
      current = kind;
    }
    runs.back().append(text.substr(pos, rune.length));
    pos += rune.length;
  }
  return runs;
}

// An upper-case run followed by a lower-case one gives its last letter to the
// lower-case word: "PDFL" "oader" -> "PDF" "Loader", "B" "uy" -> "" "Buy".
void MoveCapitalsToWords(std::vector<std::string>& runs) {
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    std::string& run = runs[i];
    std::string& next = runs[i + 1];
    if (run.empty() || next.empty()) continue;
    if (FirstKind(run) != LetterKind::kUpper || FirstKind(next) != LetterKind::kLower) {
      continue;
    }
    std::size_t last = run.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(run[last]) & 0xC0) == 0x80) --last;
    next.insert(0, run, last);
    run.erase(last);
  }
}

bool IsDroppedRun(std::string_view run) {
  if (run.empty() || run == "_") return true;
  for (std::size_t pos = 0; pos < run.size();) {
    const DecodedRune rune = DecodeRune(run, pos);
    if (!rune.valid || !IsWhiteSpace(rune.code_point)) return false;
    pos += rune.length;
  }
  return true;
}

std::u32string DecodeLossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = DecodeRune(text, pos);
    out.push_back(rune.code_point);
    pos += rune.length;
  }
  return out;
}

bool IsDigitOrSpace(char32_t cp) { return cp == U' ' || (cp >= U'0' && cp <= U'9'); }

// "_" is always a word separator; "." only when it is not part of a number
// such as "1.5" or a free-standing dot.
std::u32string SeparatorsToSpaces(const std::u32string& text) {
  std::u32string out = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'_') {
      out[i] = U' ';
    } else if (text[i] == U'.') {
      const bool before_ok = i == 0 || IsDigitOrSpace(text[i - 1]);
      const bool after_ok = i + 1 == text.size() || IsDigitOrSpace(text[i + 1]);
      if (!(before_ok && after_ok)) out[i] = U' ';
    }
  }
  return out;
}

}  // namespace

std::string FormatHeading(std::string_view text) {
  std::vector<std::string> runs;
  if (IsValidUtf8(text)) {
    runs = CutIntoRuns(text);
    MoveCapitalsToWords(runs);
    std::erase_if(runs, [](const std::string& run) { return IsDroppedRun(run); });
  } else {
    runs.emplace_back(text);
  }

  std::string joined;
  for (const std::string& run : runs) {
    if (!joined.empty()) joined += ' ';
    joined += run;
  }

  const std::u32string spaced = SeparatorsToSpaces(DecodeLossy(joined));
  std::size_t begin = 0;
  std::size_t end = spaced.size();
  while (begin < end && IsWhiteSpace(spaced[begin])) ++begin;
  while (end > begin && IsWhiteSpace(spaced[end - 1])) --end;
  if (begin == end) return joined.empty() ? std::string() : std::string(" ");

  std::string result;
  result.reserve(joined.size());
  for (std::size_t i = begin; i < end; ++i) AppendRune(result, SimpleUpperCase(spaced[i]));
  return result;
}

}  // namespace orvanel::texttable

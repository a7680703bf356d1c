/*
 * Rewrites a column title as upper-case words in two stages. The first works on UTF-8 runs: it
 * cuts by letter kind, shifts capitals, drops separator runs and joins the rest with spaces. The
 * second works on the joined text as code points, where a separator can be judged by its
 * neighbours, and then trims and upper-cases. Thus "buyRate" goes through "buy" "R" "ate" and
 * "buy" "" "Rate" to "BUY RATE". Invalid UTF-8 skips the cutting and enters the second stage
 * whole.
 */
#include "texttable/format_heading.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace orvanel::texttable {
namespace {

// Letter kind of the first character of a non-empty run of valid UTF-8.
text::LetterKind FirstKind(std::string_view run) {
  return text::LetterKindOf(text::DecodeRune(run, 0).code_point);
}

// Maximal runs of characters of one letter kind.  REQUIRES: valid UTF-8.
std::vector<std::string> CutIntoRuns(std::string_view text) {
  std::vector<std::string> runs;
  text::LetterKind current = text::LetterKind::kOther;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::DecodedRune rune = text::DecodeRune(text, pos);
    const text::LetterKind kind = text::LetterKindOf(rune.code_point);
    // The emptiness test is needed because current starts as kOther: a title beginning with such a
    // character would otherwise reach back() on an empty vector.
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
    // Nothing moves twice: a word that has just received a capital now starts with an upper-case
    // letter, but neighbouring runs differ in kind, so the run after it is never lower-case.
    if (FirstKind(run) != text::LetterKind::kUpper || FirstKind(next) != text::LetterKind::kLower) {
      continue;
    }
    // Steps back over continuation bytes to the start of the last character, so that a multi-byte
    // capital moves whole.
    std::size_t last = run.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(run[last]) & 0xC0) == 0x80) --last;
    next.insert(0, run, last);
    run.erase(last);
  }
}

bool IsDroppedRun(std::string_view run) {
  if (run.empty() || run == "_") return true;
  for (std::size_t pos = 0; pos < run.size();) {
    const text::DecodedRune rune = text::DecodeRune(run, pos);
    if (!rune.valid || !text::IsWhiteSpace(rune.code_point)) return false;
    pos += rune.length;
  }
  return true;
}

std::u32string DecodeLossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::DecodedRune rune = text::DecodeRune(text, pos);
    out.push_back(rune.code_point);
    pos += rune.length;
  }
  return out;
}

bool IsDigitOrSpace(char32_t cp) { return cp == U' ' || (cp >= U'0' && cp <= U'9'); }

// "_" is always a word separator; "." only when it is not part of a number
// such as "1.5" or a free-standing dot.
std::u32string SeparatorsToSpaces(const std::u32string& text) {
  // Neighbours are read from text, not from out, so earlier replacements do not count: both dots
  // of "._." see the "_" and become spaces.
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
  if (text::IsValidUtf8(text)) {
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
  while (begin < end && text::IsWhiteSpace(spaced[begin])) ++begin;
  while (end > begin && text::IsWhiteSpace(spaced[end - 1])) --end;
  // The run "__" survives IsDroppedRun, so joined is not empty although all of it trims away; "_"
  // is dropped and leaves joined empty.
  if (begin == end) return joined.empty() ? std::string() : std::string(" ");

  std::string result;
  result.reserve(joined.size());
  for (std::size_t i = begin; i < end; ++i)
    text::AppendRune(result, text::SimpleUpperCase(spaced[i]));
  return result;
}

}  // namespace orvanel::texttable

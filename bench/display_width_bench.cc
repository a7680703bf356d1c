// DisplayWidth on ASCII, Han and mixed texts of 1 to 64 code points:
//   Measure  the sum over code points alone, without the memo;
//   Hit      a text already in the process memo (what every cell's second and
//            later measurement costs);
//   HitMany  hits spread over 4,096 remembered texts (a table's working set);
//   Miss     the memo lookup, the measure, the insertion and an eviction:
//            16,384 distinct texts cycle through a memo of 8,192 entries, so
//            every call misses.
// Texts of one ASCII byte are answered before the memo in every variant.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "text/utf8.h"
#include "texttable/display_width.h"

namespace orvanel::texttable {
namespace {

enum Kind : int { kAscii, kHan, kMixed };
constexpr const char* kKindNames[] = {"ascii", "han", "mixed"};

constexpr char32_t AsciiCodePoint(std::size_t digit) {
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return static_cast<unsigned char>(kAlphabet[digit % 62]);
}
constexpr char32_t HanCodePoint(std::size_t digit) {
  return static_cast<char32_t>(0x4E00 + digit % 20000);
}

// The variant-th text of a kind with exactly code_points code points; the
// variant is spelled out in the text's characters, so variants differ.
std::string MakeText(Kind kind, int code_points, std::size_t variant) {
  std::string text;
  for (int p = 0; p < code_points; ++p) {
    const bool han = kind == kHan || (kind == kMixed && p % 2 == 0);
    const std::size_t base = han ? 20000 : 62;
    text::AppendRune(text, han ? HanCodePoint(variant % base) : AsciiCodePoint(variant % base));
    variant /= base;
  }
  return text;
}

std::vector<std::string> MakeTexts(Kind kind, int code_points, std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(MakeText(kind, code_points, i * 7919));
  return texts;
}

void Finish(benchmark::State& state, Kind kind, int code_points) {
  state.SetLabel(kKindNames[kind]);
  state.SetItemsProcessed(state.iterations() * code_points);  // code points per second
}

void BM_Measure(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::string text = MakeText(kind, n, 12345);
  const WidthModes modes = ProcessWidthContext().Modes();
  const TabStop tab_stop(8);
  for (auto _ : state) benchmark::DoNotOptimize(MeasureDisplayWidth(text, modes, tab_stop));
  Finish(state, kind, n);
}

void BM_Hit(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::string text = MakeText(kind, n, 12345);
  DisplayWidth(text);
  for (auto _ : state) benchmark::DoNotOptimize(DisplayWidth(text));
  Finish(state, kind, n);
}

void BM_HitMany(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::vector<std::string> texts = MakeTexts(kind, n, 4096);
  const WidthModes modes = ProcessWidthContext().Modes();
  const TabStop tab_stop(8);
  WidthMemo memo;
  for (const auto& text : texts) DisplayWidth(text, modes, tab_stop, memo);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DisplayWidth(texts[i], modes, tab_stop, memo));
    i = (i + 1) % texts.size();
  }
  Finish(state, kind, n);
}

void BM_Miss(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::vector<std::string> texts = MakeTexts(kind, n, 2 * WidthMemo::kDefaultCapacity);
  const WidthModes modes = ProcessWidthContext().Modes();
  const TabStop tab_stop(8);
  WidthMemo memo;
  for (const auto& text : texts) DisplayWidth(text, modes, tab_stop, memo);  // full, evicting
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DisplayWidth(texts[i], modes, tab_stop, memo));
    i = (i + 1) % texts.size();
  }
  Finish(state, kind, n);
}

void Lengths(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "cps"})->ArgsProduct({{kAscii, kHan, kMixed}, {1, 4, 16, 64}});
}

BENCHMARK(BM_Measure)->Apply(Lengths);
BENCHMARK(BM_Hit)->Apply(Lengths);
BENCHMARK(BM_HitMany)->Apply(Lengths);
BENCHMARK(BM_Miss)->Apply(Lengths);

}  // namespace
}  // namespace orvanel::texttable

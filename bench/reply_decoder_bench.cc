// Decoding replies of 27 (the sample reply as it is), 1,000, 10,000 and
// 100,000 records, reported in bytes per second of reply.  The larger replies
// repeat the sample's records in turn, with its own bytes, key order and
// Chinese names, so that only the length differs.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/reply_decoder.h"

namespace orvanel {
namespace {

constexpr std::string_view kDataStart = "\"data\":[";
constexpr std::string_view kDataEnd = "]}";
constexpr std::string_view kBetweenRecords = "},{";

std::string ReadSample() {
  std::ifstream file(std::string(ORVANEL_SOURCE_DIR) + "/tests/testdata/latest_reply.json",
                     std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The sample's record objects, each as its exact text.  The sample is one
// line with no "},{" inside its texts, so splitting there is enough.
struct Sample {
  std::string head;  // up to and including "data":[
  std::vector<std::string> records;
};

Sample SplitSample(const std::string& text) {
  Sample sample;
  const std::size_t start = text.find(kDataStart) + kDataStart.size();
  const std::size_t end = text.rfind(kDataEnd);
  sample.head = text.substr(0, start);
  const std::string_view list = std::string_view(text).substr(start, end - start);
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = list.find(kBetweenRecords, from);
    if (at == std::string_view::npos) {
      sample.records.emplace_back(list.substr(from));
      break;
    }
    sample.records.emplace_back(list.substr(from, at + 1 - from));
    from = at + 2;
  }
  return sample;
}

std::string Reply(std::size_t records) {
  static const Sample sample = SplitSample(ReadSample());
  std::string reply = sample.head;
  for (std::size_t i = 0; i < records; ++i) {
    if (i > 0) reply += ',';
    reply += sample.records[i % sample.records.size()];
  }
  reply += kDataEnd;
  return reply;
}

void BM_DecodeReply(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const std::string reply = Reply(records);
  // No record limit: the growth of the decoding is measured past the
  // number a 4 MiB body may hold.
  constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  const Result<GetLatestBody> check = DecodeGetLatestBody(reply, kNoLimit);
  if (!check || check->Data.size() != records) {
    state.SkipWithError(check ? "wrong number of records" : "the reply did not decode");
    return;
  }
  for (auto _ : state) {
    Result<GetLatestBody> body = DecodeGetLatestBody(reply, kNoLimit);
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_DecodeReply)
    ->Arg(27)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanel

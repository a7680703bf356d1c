// The gzip decoder on its own, fed the way a body arrives: in pieces of any
// size, cut anywhere.
#include "client/gzip_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/support/gzip.h"

namespace orvanel {
namespace {

using testing::Gzip;

// Feeds `input` in pieces of `piece` bytes; returns what came out, or the
// first error (of Feed or of Finish).
Result<std::string> Decode(const std::string& input, std::size_t piece) {
  // One reader serves the whole input, because a header, a block or a trailer may be split between
  // two calls of Feed.
  GzipReader reader;
  std::string out;
  const GzipReader::Sink sink = [&out](std::string_view decoded) {
    out.append(decoded);
    return true;
  };
  // substr shortens the last piece by itself: 10 bytes in pieces of 7 give 7 and 3. A piece of 0
  // would never advance on a non-empty input.
  for (std::size_t at = 0; at < input.size(); at += piece) {
    if (Result<void> fed = reader.Feed(std::string_view(input).substr(at, piece), sink); !fed) {
      return std::unexpected(fed.error());
    }
  }
  // Feed cannot know that no more bytes will come, so it takes Finish to find an input that was
  // cut short.
  if (Result<void> finished = reader.Finish(); !finished) return std::unexpected(finished.error());
  return out;
}

TEST(GzipReaderTest, AnySplitOfTheInputGivesTheSameText) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  // Three members in a row, the middle one empty: decoding has to go on past a member's end, and
  // the texts are joined.
  const std::string input = Gzip(text) + Gzip("") + Gzip("tail");
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, input.size()}) {
    const Result<std::string> out = Decode(input, piece);
    ASSERT_TRUE(out) << "pieces of " << piece << ": " << out.error().message;
    EXPECT_EQ(*out, text + "tail") << "pieces of " << piece;
  }
}

TEST(GzipReaderTest, DamageAndEarlyEndsAreNamed) {
  const std::string good = Gzip(std::string(1000, 'x'));
  // The first deflate block after the 10-byte member header, with the
  // reserved block type 3.
  std::string bad_data = good;
  // 0x06 is binary 110: the lowest bit, 0, says that this is not the last block, and the next two,
  // 11, give type 3.
  bad_data[10] = '\x06';
  std::string bad_check = good;
  // A member ends in eight bytes, the CRC-32 and then the length, four each, so size() - 6 is the
  // third CRC byte. Flipping one bit makes sure that it differs.
  bad_check[good.size() - 6] = static_cast<char>(bad_check[good.size() - 6] ^ 0x01);
  static const struct {
    const char* what;
    std::string input;
    const char* error;
  } kCases[] = {
      {"not gzip at all", "this is not gzip", "gzip: invalid header"},
      {"garbage after a member", good + "trailing", "gzip: invalid header"},
      {"damaged deflate data", bad_data, "flate: corrupt input"},
      {"damaged checksum", bad_check, "gzip: invalid checksum"},
      {"cut in the middle", good.substr(0, good.size() / 2), "unexpected EOF"},
      {"cut before the trailer", good.substr(0, good.size() - 4), "unexpected EOF"},
  };
  for (const auto& c : kCases) {
    // The error text must not depend on where the input is split, so both extremes run: byte by
    // byte and all at once.
    for (const std::size_t piece : {std::size_t{1}, c.input.size()}) {
      const Result<std::string> out = Decode(c.input, piece);
      ASSERT_FALSE(out) << c.what;
      EXPECT_EQ(out.error().message, c.error) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(GzipReaderTest, SinkStopsTheDecodingInPiecesOfAtMost16KiB) {
  const std::string input = Gzip(std::string(1 << 20, 'z'));
  GzipReader reader;
  std::size_t seen = 0;
  int calls = 0;
  const Result<void> fed = reader.Feed(input, [&](std::string_view decoded) {
    EXPECT_LE(decoded.size(), std::size_t{16384});
    seen += decoded.size();
    // True for the first two calls and false for the third, so at most 3 * 16384 = 49152 bytes of
    // the 1 MiB come out.
    return ++calls < 3;
  });
  // A stop asked for by the sink still counts as success, so a caller that stops early has to
  // remember that it did.
  ASSERT_TRUE(fed) << fed.error().message;
  EXPECT_EQ(calls, 3);
  EXPECT_LE(seen, std::size_t{3 * 16384});
}

}  // namespace
}  // namespace orvanel

#include "app/author.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "app/output.h"

namespace orvanel {
namespace {

// The screen's lines are joined at compile time from the compiled-in
// details, so printing them needs no memory of its own: a run that only
// shows the author screen never starts the allocator.
template <std::size_t N>
struct Line {
  std::array<char, N> chars{};
  constexpr std::string_view text() const { return {chars.data(), N}; }
};

template <std::size_t N>
consteval Line<N> Join(std::initializer_list<std::string_view> pieces) {
  Line<N> line;
  std::size_t at = 0;
  for (std::string_view piece : pieces) {
    for (char c : piece) line.chars[at++] = c;
  }
  return line;
}

constexpr std::string_view kWelcome = "welcome to our website ";
constexpr std::string_view kName = "软件名称：Orvanel\n";
constexpr std::string_view kNumberLabel = "腾讯扣扣：";
constexpr std::string_view kEmailLabel = "电子邮箱：";

// A rule of 40 dashes.
consteval Line<41> MakeRule() {
  Line<41> rule;
  rule.chars.fill('-');
  rule.chars[40] = '\n';
  return rule;
}

constexpr auto kWebsiteLine =
    Join<kWelcome.size() + WebsiteAddress.size() + 1>({kWelcome, WebsiteAddress, "\n"});
constexpr auto kRule = MakeRule();
constexpr auto kNumberLine =
    Join<kNumberLabel.size() + ContactNumber.size() + 1>({kNumberLabel, ContactNumber, "\n"});
constexpr auto kEmailLine =
    Join<kEmailLabel.size() + ContactEmail.size() + 1>({kEmailLabel, ContactEmail, "\n"});

}  // namespace

void AuthorInformation() {
  WriteOut(kStandardOutput, kWebsiteLine.text());
  WriteOut(kStandardOutput, kRule.text());
  WriteOut(kStandardOutput, kName);
  WriteOut(kStandardOutput, kNumberLine.text());
  WriteOut(kStandardOutput, kEmailLine.text());
  WriteOut(kStandardOutput, kRule.text());
}

}  // namespace orvanel

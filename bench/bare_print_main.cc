// The floor of orvanel's start-up: a program linked with the same shared
// libraries (libcurl, libssl, libcrypto, libz; kept with --no-as-needed, so
// the loader maps and relocates them all) that only prints the six lines of
// the author screen, one write per line as orvanel does.
#include <unistd.h>

#include <string_view>

int main() {
  constexpr std::string_view kLines[] = {
      "welcome to our website https://www.example.org\n",
      "----------------------------------------\n",
      "软件名称：Orvanel\n",
      "腾讯扣扣：10000\n",
      "电子邮箱：orvanel@example.org\n",
      "----------------------------------------\n"};
  for (std::string_view line : kLines) (void)!::write(STDOUT_FILENO, line.data(), line.size());
  return 0;
}

// The author screen with the default contact details, for the start-up
// reference programs: printed one write per line, as orvanel does, so that
// the programs differ from orvanel only in what they measure.
#ifndef ORVANEL_BENCH_AUTHOR_LINES_H_
#define ORVANEL_BENCH_AUTHOR_LINES_H_

#include <unistd.h>

#include <string_view>

inline void PrintAuthorLines() {
  constexpr std::string_view kLines[] = {"welcome to our website https://www.example.org\n",
                                         "----------------------------------------\n",
                                         "软件名称：Orvanel\n",
                                         "腾讯扣扣：10000\n",
                                         "电子邮箱：orvanel@example.org\n",
                                         "----------------------------------------\n"};
  for (std::string_view line : kLines) (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

#endif  // ORVANEL_BENCH_AUTHOR_LINES_H_

// The log line of a failed fetch, on standard error:
// "YYYY/MM/DD HH:MM:SS 获取工商银行牌价错误：<error text>\r\n", in local time
// to the second.  The message format ends in CR LF, so the logger adds no
// line feed of its own.
#ifndef ORVANEL_APP_FAILURE_LOG_H_
#define ORVANEL_APP_FAILURE_LOG_H_

#include <ctime>
#include <string>
#include <string_view>

namespace orvanel {

inline constexpr std::string_view kFetchFailurePrefix = "获取工商银行牌价错误：";

// The whole line for a failure at the given local time.
std::string FetchFailureLine(const std::tm& local_time, std::string_view error_text);

// Writes the line for now, in one write.
void LogFetchFailure(std::string_view error_text);

}  // namespace orvanel

#endif  // ORVANEL_APP_FAILURE_LOG_H_

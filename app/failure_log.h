// The log lines on standard error, each beginning with the local time to the
// second, "YYYY/MM/DD HH:MM:SS ":
// - a failed fetch: "<time>获取工商银行牌价错误：<error text>\r\n".  The message
//   format ends in CR LF, so the logger adds no line feed of its own.  The
//   error text may carry the server's bytes (a reply body, a redirect's
//   URL, a host named in a Location), so what a terminal would take for a
//   command is shown escaped (text::VisibleLogText): controls, a carriage
//   return that does not end a line, bytes that are not UTF-8.  Line breaks
//   and tabs stay.  The shown error text is bounded: past `max_text_bytes`
//   it is cut between characters and ends in " [... N bytes not shown]",
//   N counting the error text's own bytes left out, so that a reply body
//   quoted in the error cannot make a line of many megabytes.
// - a report or screen that could not be written: "<time>cannot write to
//   standard output: <cause>\n".
#ifndef ORVANEL_APP_FAILURE_LOG_H_
#define ORVANEL_APP_FAILURE_LOG_H_

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

namespace orvanel {

inline constexpr std::string_view kFetchFailurePrefix = "获取工商银行牌价错误：";

// The whole line for a failure at the given local time.
std::string FetchFailureLine(const std::tm& local_time, std::string_view error_text,
                             std::size_t max_text_bytes = std::string_view::npos);

// Writes the line for now, in one write.
void LogFetchFailure(std::string_view error_text, std::size_t max_text_bytes);

// The whole line for a write to standard output that failed with `cause`.
std::string WriteFailureLine(const std::tm& local_time, const std::error_code& cause);

// Writes that line for now, in one write.
void LogWriteFailure(const std::error_code& cause);

}  // namespace orvanel

#endif  // ORVANEL_APP_FAILURE_LOG_H_

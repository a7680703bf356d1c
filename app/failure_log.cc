#include "app/failure_log.h"

#include <cstdio>
#include <mutex>

#include "text/standard_streams.h"
#include "text/visible.h"

namespace orvanel {

namespace {

std::string TimeStamp(const std::tm& t) {
  char stamp[96];  // room for any int values, so the text is never cut
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return stamp;
}

// Writes the line that `line_at` makes for now, in one write.
template <typename LineAt>
void Log(const LineAt& line_at) {
  static std::mutex lock;  // the logger's own: one line at a time
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::lock_guard<std::mutex> guard(lock);
  text::WriteOut(text::kStandardError, line_at(local));
}

}  // namespace

std::string FetchFailureLine(const std::tm& t, std::string_view error_text) {
  std::string line = TimeStamp(t);
  line += kFetchFailurePrefix;
  line += text::VisibleLogText(error_text);
  line += "\r\n";
  return line;
}

void LogFetchFailure(std::string_view error_text) {
  Log([error_text](const std::tm& t) { return FetchFailureLine(t, error_text); });
}

std::string WriteFailureLine(const std::tm& t, const std::error_code& cause) {
  return TimeStamp(t) + "cannot write to standard output: " + cause.message() + "\n";
}

void LogWriteFailure(const std::error_code& cause) {
  Log([&cause](const std::tm& t) { return WriteFailureLine(t, cause); });
}

}  // namespace orvanel

#include "app/failure_log.h"

#include <cstdio>
#include <mutex>

#include "text/standard_streams.h"

namespace orvanel {

std::string FetchFailureLine(const std::tm& t, std::string_view error_text) {
  char stamp[96];  // room for any int values, so the text is never cut
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = stamp;
  line += kFetchFailurePrefix;
  line += error_text;
  line += "\r\n";
  return line;
}

void LogFetchFailure(std::string_view error_text) {
  static std::mutex lock;  // the logger's own: one line at a time
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::lock_guard<std::mutex> guard(lock);
  text::WriteOut(text::kStandardError, FetchFailureLine(local, error_text));
}

}  // namespace orvanel

#include "app/failure_log.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "text/standard_streams.h"
#include "text/visible.h"

namespace orvanel {

namespace {

// "2006/01/02 15:04:05 ": these conversions have no form of the locale's own.
std::string TimeStamp(const std::tm& t) {
  char stamp[64];
  return std::string(stamp, std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &t));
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

std::string FetchFailureLine(const std::tm& t, std::string_view error_text,
                             std::size_t max_text_bytes) {
  std::string line = TimeStamp(t);
  line += kFetchFailurePrefix;
  // Room for the text at its largest (an escape form is at most 4 bytes a
  // byte), so that a long text is not copied as the line grows.
  constexpr std::size_t kMarkerRoom = 64;
  line.reserve(line.size() + std::min(error_text.size(), max_text_bytes / 4 + 1) * 4 + kMarkerRoom);
  const std::size_t left_out = text::AppendVisibleLogText(line, error_text, max_text_bytes);
  if (left_out > 0) line += " [... " + std::to_string(left_out) + " bytes not shown]";
  line += "\r\n";
  return line;
}

void LogFetchFailure(std::string_view error_text, std::size_t max_text_bytes) {
  Log([error_text, max_text_bytes](const std::tm& t) {
    return FetchFailureLine(t, error_text, max_text_bytes);
  });
}

std::string WriteFailureLine(const std::tm& t, const std::error_code& cause) {
  return TimeStamp(t) + "cannot write to standard output: " + cause.message() + "\n";
}

void LogWriteFailure(const std::error_code& cause) {
  Log([&cause](const std::tm& t) { return WriteFailureLine(t, cause); });
}

}  // namespace orvanel

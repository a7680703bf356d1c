#include "report/print_table.h"

#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "texttable/text_table.h"

namespace orvanel {

// Currency, code, spot buying, cash buying, spot selling, cash selling,
// publication time: the bank's own order, which puts the cash buying rate
// before the spot selling rate although the record holds them the other way.
const std::vector<std::string>& ColumnTitles() {
  static const auto* const kTitles = new std::vector<std::string>{
      "币种", "缩写", "现汇买入价", "现钞买入价", "现汇卖出价", "现钞卖出价", "发布时间"};
  return *kTitles;
}

namespace {

// Standard output as a stream buffer of its own.  std::cout would do the
// same work, but referring to it links in the C++ library's standard
// streams, whose construction (a locale with all its facets) every run pays
// at start-up, the author screen's included; this buffer costs nothing
// until a report is printed.  A failed write drops what was buffered and
// reports the failure to the stream, as std::cout does.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  ~StandardOutputBuffer() override { Flush(); }
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    const char* next = pbase();
    const char* const end = pptr();
    bool ok = true;
    while (next < end) {
      const ssize_t n = ::write(STDOUT_FILENO, next, static_cast<std::size_t>(end - next));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      next += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return ok;
  }

  char buffer_[8192];
};

using texttable::TableSettings;
using texttable::TextTable;

constexpr std::string_view kNotes =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

std::vector<std::string> RowOf(const GetLatestData& record) {
  return {record.CurrencyCHName,
          record.CurrencyENName,
          record.ForeignBuy,
          record.CashBuy,
          record.ForeignSell,
          record.CashSell,
          record.PublishDate + " " + record.PublishTime};
}

// Only the body's alignment is asked for; everything else left empty merges
// to the defaults' texts and turns every switch off, so quotation texts are
// shown exactly as received.
TableSettings ReportSettings() {
  TableSettings settings;
  settings.BodySection.TextAlignment = "left";
  return settings;
}

}  // namespace

void PrintTable(const std::vector<GetLatestData>& list, std::ostream& out) {
  TextTable table(out);
  // The titles are prepared now, under the defaults, before the report's
  // settings take over.
  table.SetHeader(ColumnTitles());
  table.UseFrame({.Characters = texttable::AsciiFrame.Characters});
  table.ApplySettings(ReportSettings());
  for (const GetLatestData& record : list) table.AppendRow(RowOf(record));
  table.Draw();

  for (std::string_view rest = kNotes; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n') + 1);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out) out.clear();
    rest.remove_prefix(line.size());
  }
  out.flush();
  if (!out) out.clear();
}

void PrintTable(const std::vector<GetLatestData>& list) {
  StandardOutputBuffer buffer;
  std::ostream out(&buffer);
  PrintTable(list, out);
}

}  // namespace orvanel

// The quotation report: the fetched quotations as a framed text table on
// standard output, followed by three lines of notes.
//
// One row per record, in the order given, duplicates included, with the
// currency's Chinese name, its code, the spot and cash buying rates, the spot
// and cash selling rates and "<PublishDate> <PublishTime>".  Every text is the
// record's own, unparsed, except that what a terminal would take for a
// command (controls other than tab and line feed, the C1 controls, the
// bidirectional overrides and isolates: text/visible.h) is shown in its
// escape form, and measured so.  CurrencyType and Reference are never shown.
//
// The report is bounded: it writes at most kMaxReportBytes, and a list whose
// report would be larger fails before anything is written.  Memory stays
// bounded with it: the table is prepared row by row, and a cell's lines are
// never split into strings of their own (texttable/text_table.h).  Failed
// writes are not reported here (the output keeps them); nothing is written
// to standard error.
#ifndef ORVANEL_REPORT_PRINT_TABLE_H_
#define ORVANEL_REPORT_PRINT_TABLE_H_

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "client/records.h"
#include "text/standard_streams.h"
#include "texttable/display_width.h"
#include "texttable/output.h"

namespace orvanel {

// The header row's titles, one per column, in the columns' order.
const std::vector<std::string>& ColumnTitles();

// The most the report writes, table and notes together.  The largest report
// of an honest reply is under 2 MiB: a reply body at its 4 MiB cap holds
// about 18,800 records of the service's kind, one line of about 100 bytes
// each (BENCHMARKS.md, "Hostile replies").  8 MiB leaves room for longer
// honest texts, while a hostile reply (one cell of megabytes above thousands
// of rows, each padded to its width) cannot fill a disk or a pipe's reader.
inline constexpr std::size_t kMaxReportBytes = std::size_t{8} << 20;

// Writes the report to `out`, measured with `widths` (the program passes the
// process's context).  Fails, writing nothing, when the report would be
// larger than kMaxReportBytes: "quotation report exceeded 8388608 bytes".
std::expected<void, std::string> PrintTable(const std::vector<GetLatestData>& list,
                                            texttable::WidthContext& widths,
                                            text::StandardOutput& out);

// The same, to any output.
std::expected<void, std::string> PrintTable(const std::vector<GetLatestData>& list,
                                            texttable::WidthContext& widths,
                                            texttable::Output& out);

}  // namespace orvanel

#endif  // ORVANEL_REPORT_PRINT_TABLE_H_

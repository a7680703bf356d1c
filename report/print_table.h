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
// The report is bounded: it writes at most a given number of bytes (for the
// program MaxReportBytes of its reply body cap), and a list whose report
// would be larger fails before anything is written.  Memory stays
// bounded with it: each row is counted as it will be shown before it is
// made, the table keeps what it measured only within a fixed budget, and a
// cell's lines are never split into strings of their own
// (texttable/text_table.h).  Failed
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

// The most the report writes, table and notes together, for a reply body
// of at most `body_cap` bytes: twice the cap (the program's is its
// ClientOptions::max_body_bytes).
// The largest report of an honest reply is under half the cap: a body at
// the cap holds about 18,700 records of the service's kind, each drawn as
// one line of about 90 bytes (1.7 MB in all; BENCHMARKS.md, "Hostile
// replies").  Twice the cap leaves room for longer honest texts, while a
// hostile reply (one cell of megabytes above thousands of rows, each padded
// to its width) cannot fill a disk or a reader's memory.
constexpr std::size_t MaxReportBytes(std::size_t body_cap) { return 2 * body_cap; }

// Writes the report to `out`, measured with `widths` (the program passes the
// process's context).  Fails, writing nothing, when the report would be
// larger than `max_bytes`: "quotation report exceeded N bytes", N being
// `max_bytes` (for the program, MaxReportBytes of its body cap).
std::expected<void, std::string> PrintTable(const std::vector<GetLatestData>& list,
                                            texttable::WidthContext& widths,
                                            text::StandardOutput& out, std::size_t max_bytes);

// The same, to any output.
std::expected<void, std::string> PrintTable(const std::vector<GetLatestData>& list,
                                            texttable::WidthContext& widths, texttable::Output& out,
                                            std::size_t max_bytes);

}  // namespace orvanel

#endif  // ORVANEL_REPORT_PRINT_TABLE_H_

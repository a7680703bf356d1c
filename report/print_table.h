// The quotation report: the fetched quotations as a framed text table on
// standard output, followed by three lines of notes.
//
// One row per record, in the order given, duplicates included, with the
// currency's Chinese name, its code, the spot and cash buying rates, the spot
// and cash selling rates and "<PublishDate> <PublishTime>".  Every text is the
// record's own, unparsed.  CurrencyType and Reference are never shown.  Write
// failures are ignored; nothing is written to standard error.
#ifndef ORVANEL_REPORT_PRINT_TABLE_H_
#define ORVANEL_REPORT_PRINT_TABLE_H_

#include <string>
#include <vector>

#include "client/records.h"
#include "texttable/display_width.h"
#include "texttable/output.h"

namespace orvanel {

// The header row's titles, one per column, in the columns' order.
const std::vector<std::string>& ColumnTitles();

// Writes the report to standard output, measured with `widths` (the
// program passes the process's context).
void PrintTable(const std::vector<GetLatestData>& list, texttable::WidthContext& widths);

// Writes the report to `out`.
void PrintTable(const std::vector<GetLatestData>& list, texttable::WidthContext& widths,
                texttable::Output& out);

}  // namespace orvanel

#endif  // ORVANEL_REPORT_PRINT_TABLE_H_

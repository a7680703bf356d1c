/*
 * Forwards the text to texttable::WriteAll and discards the result, so callers cannot detect a
 * failed write.
 */
#include "app/output.h"

#include "texttable/output.h"

namespace orvanel {

void WriteOut(int fd, std::string_view text) { static_cast<void>(texttable::WriteAll(fd, text)); }

}  // namespace orvanel

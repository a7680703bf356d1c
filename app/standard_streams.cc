/*
 * Hands descriptor and text to texttable::WriteAll, whose result the void cast deliberately drops.
 */
#include "app/standard_streams.h"

#include "texttable/write_all.h"

namespace orvanel {

void WriteOut(int fd, std::string_view text) { static_cast<void>(texttable::WriteAll(fd, text)); }

}  // namespace orvanel

// The author screen: six lines on standard output naming the program and its
// maker's contact details, which are compiled in (CMake cache variables
// ORVANEL_WEBSITE_ADDRESS, ORVANEL_CONTACT_NUMBER, ORVANEL_CONTACT_EMAIL).
#ifndef ORVANEL_APP_AUTHOR_H_
#define ORVANEL_APP_AUTHOR_H_

#include <string_view>

#include "text/standard_streams.h"

namespace orvanel {

extern const std::string_view WebsiteAddress;
extern const std::string_view ContactNumber;
extern const std::string_view ContactEmail;

// Writes the six lines to `out`, each with its own write; after a failed
// write the rest are not tried (`out` keeps the cause).
void AuthorInformation(text::StandardOutput& out);

}  // namespace orvanel

#endif  // ORVANEL_APP_AUTHOR_H_

// The author screen: six lines on standard output naming the program and its
// maker's contact details, which are compiled in (CMake cache variables
// ORVANEL_WEBSITE_ADDRESS, ORVANEL_CONTACT_NUMBER, ORVANEL_CONTACT_EMAIL).
#ifndef ORVANEL_APP_AUTHOR_H_
#define ORVANEL_APP_AUTHOR_H_

#include <string_view>

namespace orvanel {

extern const std::string_view WebsiteAddress;
extern const std::string_view ContactNumber;
extern const std::string_view ContactEmail;

// Writes the six lines to standard output, each with its own write.
void AuthorInformation();

}  // namespace orvanel

#endif  // ORVANEL_APP_AUTHOR_H_

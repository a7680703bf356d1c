/*
 * Builds all the lines of the author screen first, with a rule of 40 dashes above and below the
 * contact details, then writes them in array order.
 */
#include "app/author.h"

#include <string>
#include <string_view>

#include "text/standard_streams.h"

namespace orvanel {

const std::string_view WebsiteAddress = ORVANEL_WEBSITE_ADDRESS;
const std::string_view ContactNumber = ORVANEL_CONTACT_NUMBER;
const std::string_view ContactEmail = ORVANEL_CONTACT_EMAIL;

void AuthorInformation(text::StandardOutput& out) {
  const std::string rule(40, '-');
  const std::string lines[] = {
      "welcome to our website " + std::string(WebsiteAddress) + "\n",
      rule + "\n",
      "软件名称：Orvanel\n",
      "腾讯扣扣：" + std::string(ContactNumber) + "\n",
      "电子邮箱：" + std::string(ContactEmail) + "\n",
      rule + "\n",
  };
  // The loop checks nothing itself; stopping after a failed write is left to `out`.
  for (const std::string& line : lines) out.Write(line);
}

}  // namespace orvanel

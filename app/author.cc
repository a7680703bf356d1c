#include "app/author.h"

#include <string>

#include "app/output.h"

namespace orvanel {

void AuthorInformation() {
  const std::string rule(40, '-');
  WriteOut(kStandardOutput, "welcome to our website " + std::string(WebsiteAddress) + "\n");
  WriteOut(kStandardOutput, rule + "\n");
  WriteOut(kStandardOutput, "软件名称：Orvanel\n");
  WriteOut(kStandardOutput, "腾讯扣扣：" + std::string(ContactNumber) + "\n");
  WriteOut(kStandardOutput, "电子邮箱：" + std::string(ContactEmail) + "\n");
  WriteOut(kStandardOutput, rule + "\n");
}

}  // namespace orvanel

// The records of the quotation service's reply.
//
// Every GetLatestData field is the text the service sent, unparsed: prices,
// dates and times keep the service's own digits.  The caller owns the list.
#ifndef ORVANEL_CLIENT_RECORDS_H_
#define ORVANEL_CLIENT_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace orvanel {

// One quoted currency.
struct GetLatestData {
  std::string CurrencyType;
  std::string CurrencyCHName;
  std::string CurrencyENName;
  std::string Reference;
  std::string ForeignBuy;
  std::string ForeignSell;
  std::string CashBuy;
  std::string CashSell;
  std::string PublishDate;
  std::string PublishTime;

  bool operator==(const GetLatestData&) const = default;
};

// The service's reply: Code 0 is success; Message is decoded but never used.
struct GetLatestBody {
  std::int32_t Code = 0;
  std::string Message;
  std::vector<GetLatestData> Data;
};

}  // namespace orvanel

#endif  // ORVANEL_CLIENT_RECORDS_H_

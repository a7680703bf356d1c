// Output: where a drawn table's lines go.
//
// Each call of Write hands over one complete piece of text (the table hands
// over one whole line at a time) and says whether all of it was taken.  A
// failed write is the caller's to ignore or report; the output stays usable
// for the next one.  The program's standard output is one implementation
// (report/); StringOutput collects the text in memory.
//
// This stands in for std::ostream on purpose: a C++ stream drags the
// library's locale machinery (every facet of every character type) into a
// static executable, and the table needs none of it.
#ifndef ORVANEL_TEXTTABLE_OUTPUT_H_
#define ORVANEL_TEXTTABLE_OUTPUT_H_

#include <string>
#include <string_view>

namespace orvanel::texttable {

class Output {
 public:
  virtual ~Output() = default;

  // Writes all of `text`; false when some or all of it could not be written.
  virtual bool Write(std::string_view text) = 0;
};

// Keeps everything written, in order.  Never fails.
class StringOutput final : public Output {
 public:
  bool Write(std::string_view text) override {
    text_.append(text);
    return true;
  }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_OUTPUT_H_

#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// Builds the text form of a record: "Name { A = x, B = y }" ("Name { }" without members).
class RecordText {
 public:
  explicit RecordText(std::string_view typeName) : text_(typeName) { text_ += " {"; }

  RecordText& Add(std::string_view member, std::string_view value) {
    text_ += first_ ? " " : ", ";
    first_ = false;
    text_.append(member).append(" = ").append(value);
    return *this;
  }

  std::string Finish() const { return text_ + " }"; }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace platform::text

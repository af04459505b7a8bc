// Names for the cases of a parameterized test.
//
// gtest takes only letters, digits and '_' in a case's name; param_name
// makes one from any text (a command, a value), so that ctest lists each
// case by what it tests rather than by its index or its bytes.
#pragma once

#include <string>
#include <string_view>

namespace tamiro::testing {

// `text` with every run of characters other than letters and digits made
// one '_'; "Empty" for an empty text.
inline std::string param_name(std::string_view text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (char c : text) {
    bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (keep) {
      name.push_back(c);
    } else if (name.empty() || name.back() != '_') {
      name.push_back('_');
    }
  }
  return name;
}

}  // namespace tamiro::testing

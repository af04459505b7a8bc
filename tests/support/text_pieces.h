// Small helpers for spelling out expected printer texts in tests:
//
//   join({"14", code, description, " ", zeros(12)})
//   spaces(13)
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tamiro::testing {

using Texts = std::vector<std::string>;

// The pieces of a text, joined.
inline std::string join(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

inline std::string spaces(std::size_t n) { return std::string(n, ' '); }
inline std::string zeros(std::size_t n) { return std::string(n, '0'); }

}  // namespace tamiro::testing

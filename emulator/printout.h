// What one command printed: lines of at most 48 columns, the width of the
// printer's paper roll. Longer texts are wrapped onto the next lines.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/text_format.h"

namespace tamiro::emulator {

inline constexpr std::size_t kPaperColumns = 48;

class Printout {
 public:
  // A text longer than a line goes on over the next ones, broken at the
  // last space that fits (or at the margin when there is none).
  void line(std::string_view text) {
    text = trim_right(text);
    while (text.size() > kPaperColumns) {
      std::size_t cut = text.substr(0, kPaperColumns + 1).rfind(' ');
      if (cut == std::string_view::npos || cut == 0) {
        lines_.emplace_back(text.substr(0, kPaperColumns));
        text.remove_prefix(kPaperColumns);
      } else {
        lines_.emplace_back(trim_right(text.substr(0, cut)));
        text.remove_prefix(cut + 1);
      }
    }
    lines_.emplace_back(text);
  }
  void centered(std::string_view text) { line(center(text, kPaperColumns)); }
  void columns(std::string_view left, std::string_view right) {
    line(two_columns(left, right, kPaperColumns));
  }
  void rule(char c = '-') { lines_.emplace_back(kPaperColumns, c); }
  void blank() { lines_.emplace_back(); }
  void append(const Printout& other) {
    lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
  }

  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace tamiro::emulator

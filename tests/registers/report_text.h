// Helpers of the report tests: the expected reports kept in the source tree,
// and a report cut into its lines.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tamiro::testing {

// A file of the source tree (an expected report under tests/registers/data).
inline std::string read_source_file(std::string_view relative) {
  std::ifstream in(std::string(TAMIRO_SOURCE_DIR) + "/" + std::string(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A report's lines, without their CR LF.
inline std::vector<std::string> report_lines(std::string_view report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find("\r\n", start)) != std::string_view::npos;
       start = end + 2) {
    lines.emplace_back(report.substr(start, end - start));
  }
  return lines;
}

}  // namespace tamiro::testing

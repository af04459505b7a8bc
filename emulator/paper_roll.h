// The paper roll: a text file that receives every line the emulated
// printer prints, 48 columns wide, one line per text line ("\n" ends each).
// The file only grows; "torvi-emu reset" empties it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "emulator/printout.h"

namespace tamiro::emulator {

class PaperRoll {
 public:
  explicit PaperRoll(std::filesystem::path path) : path_(std::move(path)) {}

  // Appends the lines; false (with the reason in `problem`) when the file
  // cannot be written.
  bool print(const Printout& printout, std::string& problem) const;
  // The whole roll, nullopt when it cannot be read (an empty roll when it
  // does not exist yet).
  std::optional<std::string> read() const;
  bool clear(std::string& problem) const;

  const std::filesystem::path& path() const { return path_; }

  // The lines as they go on the roll: each at most kPaperColumns wide,
  // "\n" after each.
  static std::string roll_text(const Printout& printout) {
    std::string text;
    for (const std::string& line : printout.lines()) {
      text += line.substr(0, kPaperColumns);
      text += '\n';
    }
    return text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tamiro::emulator

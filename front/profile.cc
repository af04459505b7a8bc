#include "front/profile.h"

#include <algorithm>
#include <memory>

#include "util/text.h"

namespace tamiro {
namespace {

// Search state of the readers and the writer.
constexpr std::int16_t kNothingFound = -2;
constexpr std::int16_t kSectionFound = -3;
constexpr std::int16_t kKeyFound = 1;
constexpr std::int16_t kFileNotOpened = -4;

// The line cut at its first "#", ";" or line end.
std::string_view cut(std::string_view line) {
  return line.substr(0, std::min(line.find_first_of("#;\n"), line.size()));
}

std::string section_pattern(std::string_view name) { return "[" + std::string(name) + "]"; }
std::string key_pattern(std::string_view name) { return std::string(name) + "="; }

// The next piece of at most `limit` characters, false at the end.
bool next_line(ProfileLines& lines, std::string& line, std::size_t limit = kProfileReaderLine) {
  if (!lines.next(line, limit)) return false;
  line.resize(c_text(line).size());
  return true;
}

// The whole file as bytes; false on a read error.
bool read_all(File& file, std::string& content) {
  content.clear();
  for (;;) {
    int c = file.read_byte();
    if (c == File::kEndOfFile) return true;
    if (c == File::kReadError) return false;
    content.push_back(static_cast<char>(c));
  }
}

std::vector<ProfileCopy>::iterator find_copy(Run& run, std::string_view file_name) {
  const std::string name = ascii_upper(file_name);
  return std::find_if(run.profile_copies.begin(), run.profile_copies.end(),
                      [&](const ProfileCopy& copy) { return copy.name == name; });
}

// The run's copy of the profile file, read the first time; nullptr when
// the file cannot be opened. A file that fails part-way is taken as far as
// it could be read (as a reader stopping at the failure would) and read
// again next time.
const ProfileCopy* profile_copy(Run& run, std::string_view file_name, ProfileCopy& unkept) {
  auto kept = find_copy(run, file_name);
  if (kept != run.profile_copies.end()) return kept->opened ? &*kept : nullptr;
  ProfileCopy copy;
  copy.name = ascii_upper(file_name);
  std::unique_ptr<File> file = run.platform.open_file(file_name, FileMode::kReadBinary);
  bool whole = true;
  if (file) {
    copy.opened = true;
    whole = read_all(*file, copy.bytes);
    file->close();
  }
  if (!whole) {
    unkept = std::move(copy);
    return &unkept;
  }
  run.profile_copies.push_back(std::move(copy));
  return run.profile_copies.back().opened ? &run.profile_copies.back() : nullptr;
}

bool starts_section(std::string_view line) { return !line.empty() && line.front() == '['; }

// The search of the profile reader: the first section whose header holds
// the section pattern, then its body up to the next line beginning with
// "[". Patterns and lines are compared in upper case; the value is taken
// from the upper-cased line, or from the line as written with keep_case.
// Lines are read in pieces of at most `limit` characters.
std::int16_t find_in_section(Run& run, std::string_view section, std::string_view key,
                             std::string_view file_name, bool keep_case, std::size_t limit,
                             std::string& value) {
  ProfileCopy unkept;
  const ProfileCopy* copy = profile_copy(run, file_name, unkept);
  if (copy == nullptr) return kFileNotOpened;
  ProfileLines file(copy->bytes);
  const std::string wanted_section = ascii_upper(section_pattern(section));
  const std::string wanted_key = ascii_upper(key_pattern(key));

  std::int16_t achou = kNothingFound;
  std::string line;
  while (next_line(file, line, limit)) {
    if (ascii_upper(line).find(wanted_section) != std::string::npos) {
      achou = kSectionFound;
      break;
    }
  }
  if (achou == kSectionFound) {
    while (next_line(file, line, limit) && !starts_section(line)) {
      std::string_view text = cut(line);
      std::size_t at = ascii_upper(text).find(wanted_key);
      if (at == std::string::npos) continue;
      std::string_view found = text.substr(at + wanted_key.size());
      value = keep_case ? std::string(found) : ascii_upper(found);
      achou = kKeyFound;
      break;
    }
  }
  return achou;
}

// Copies at most capacity - 1 characters of `text` into `out`.
void copy_bounded(std::string_view text, std::size_t capacity, std::string& out) {
  std::size_t room = capacity > 0 ? capacity - 1 : 0;
  out.assign(text.substr(0, std::min(text.size(), room)));
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// A line holding this would open the section it names for the readers,
// which look for a header anywhere in a line.
bool has_section_header(std::string_view text) {
  std::size_t open = text.find('[');
  return open != std::string_view::npos && text.find(']', open) != std::string_view::npos;
}

// A key or value the readers would read back as written. A line end or
// another control character would add lines or keys to the profile, or cut
// the value short; a bracketed name would add a section header; "=" would
// make the line hold another key for the readers (which find a key
// anywhere in a line), and "#" or ";" would be cut off when read back.
bool storable(std::string_view text) {
  return !has_control_character(text) && !has_section_header(text) &&
         text.find_first_of("=;#") == std::string_view::npos;
}

// Replaces, in the profile text `content`, the line of `key` in the body of
// the first section whose header holds `section` with the key in upper
// case, "=", `value` and CR LF. False when the section or the key is not
// there (content unchanged). Lines are whole lines with their own line end
// ("\r\n" or "\n", or none on the last line), matched as text mode reads
// them.
bool replace_key_line(std::string& content, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::string wanted_section = ascii_upper(section_pattern(section));
  const std::string tmp_key = ascii_upper(key_pattern(key));
  bool in_section = false;
  std::size_t ini_pos = 0;
  while (ini_pos < content.size()) {
    std::size_t end = content.find('\n', ini_pos);
    std::size_t tmp_pos = end == std::string::npos ? content.size() : end + 1;
    std::string_view line(content.data() + ini_pos, tmp_pos - ini_pos);
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") {
      line.remove_suffix(2);
    } else if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
    }
    line = c_text(line);
    if (!in_section) {
      in_section = ascii_upper(line).find(wanted_section) != std::string::npos;
    } else if (content[ini_pos] == '[') {
      return false;  // the section ended without the key
    } else if (ascii_upper(cut(line)).find(tmp_key) != std::string::npos) {
      std::string replaced = tmp_key;
      replaced.append(value);
      replaced.append("\r\n");
      content.replace(ini_pos, tmp_pos - ini_pos, replaced);
      return true;
    }
    ini_pos = tmp_pos;
  }
  return false;
}

}  // namespace

bool profile_value_storable(std::string_view text) { return storable(text); }

bool ProfileLines::next(std::string& line, std::size_t max_chars) {
  line.clear();
  while (line.size() < max_chars && at_ < bytes_.size()) {
    char c = bytes_[at_++];
    if (c == '\r' && at_ < bytes_.size() && bytes_[at_] == '\n') {
      c = '\n';
      ++at_;
    }
    line.push_back(c);
    if (c == '\n') break;
  }
  return !line.empty();
}

std::string LEARQUIVOINI(Run& run, std::string_view NomeArq, std::string_view NomeSeccao,
                         std::string_view NomeLabel) {
  std::int16_t Achou = kNothingFound;
  std::string BufRetorno;
  ProfileCopy unkept;
  const ProfileCopy* copy = profile_copy(run, NomeArq, unkept);
  if (copy == nullptr) return "-4";
  ProfileLines file(copy->bytes);
  const std::string BufSeccao = section_pattern(NomeSeccao);
  const std::string BufLabel = key_pattern(NomeLabel);

  // Loop A takes a lead line; loop B searches the lines after it up to one
  // beginning with "[", which it consumes. Only lead lines are compared with
  // the section, only the others with the key.
  std::string BufLinha;
  while (Achou != kKeyFound && Achou != kSectionFound && next_line(file, BufLinha)) {
    if (BufLinha.find(BufSeccao) != std::string::npos) Achou = kSectionFound;
    while (next_line(file, BufLinha) && !starts_section(BufLinha)) {
      std::string_view BufRem = cut(BufLinha);
      std::size_t at = BufRem.find(BufLabel);
      if (at == std::string_view::npos) continue;
      BufRetorno.assign(BufRem.substr(at + BufLabel.size()));
      Achou = kKeyFound;
      break;
    }
  }
  if (Achou == kKeyFound) return BufRetorno;
  return Achou == kSectionFound ? "-3" : "-2";
}

std::int16_t GETPRIVATEPROFILESTRING(Run& run, std::string_view cSecao, std::string_view cLabel,
                                     std::string_view cRetornoIni, std::string& cStringRetorno,
                                     std::string_view cArquivoIni, std::size_t capacity) {
  std::string value;
  std::int16_t achou =
      find_in_section(run, cSecao, cLabel, cArquivoIni, false, kProfileReaderLine, value);
  if (achou == kFileNotOpened) return kFileNotOpened;
  if (achou == kKeyFound) {
    copy_bounded(value, capacity, cStringRetorno);
    return 1;
  }
  copy_bounded(cRetornoIni, capacity, cStringRetorno);
  return 0;
}

std::int16_t read_profile_value_keeping_case(Run& run, std::string_view section,
                                             std::string_view key, std::string_view fallback,
                                             std::string& value, std::string_view file_name) {
  std::string found;
  std::int16_t achou =
      find_in_section(run, section, key, file_name, true, kLongestProfileValue, found);
  if (achou == kFileNotOpened) return kFileNotOpened;
  if (achou == kKeyFound) {
    value = found;
    return 1;
  }
  value.assign(fallback);
  return 0;
}

void reread_profile(Run& run, std::string_view file_name) {
  auto kept = find_copy(run, file_name);
  if (kept != run.profile_copies.end()) run.profile_copies.erase(kept);
}

std::int16_t WRITEPRIVATEPROFILESTRING(Run& run, std::string_view cSecao, std::string_view cKey,
                                       std::string_view cString, std::string_view cArquivoIni) {
  const ProfileValue value{cKey, cString};
  return write_profile_values(run, cSecao, std::span(&value, 1), cArquivoIni);
}

std::int16_t write_profile_values(Run& run, std::string_view section,
                                  std::span<const ProfileValue> values,
                                  std::string_view file_name) {
  for (const ProfileValue& v : values) {
    if (!storable(v.key) || !storable(v.value)) return kProfileValueRefused;
  }
  // The new file is made from the file as it is now, not from the run's
  // copy: another run may have changed it while this one waited for the
  // printer, and its change would be undone.
  reread_profile(run, file_name);
  ProfileCopy unkept;
  const ProfileCopy* copy = profile_copy(run, file_name, unkept);
  if (copy == nullptr) return kFileNotOpened;
  // A file that could not be read whole is not rewritten from a part of it.
  if (copy == &unkept) return kProfileWriteFailed;
  std::string content = copy->bytes;

  bool all_found = true;
  bool any_found = false;
  for (const ProfileValue& v : values) {
    if (replace_key_line(content, section, v.key, v.value)) {
      any_found = true;
    } else {
      all_found = false;
    }
  }
  if (!any_found) return 0;
  auto kept = find_copy(run, file_name);
  if (!run.platform.replace_file(file_name, content)) {
    // What the file holds now is read again when next asked for.
    run.profile_copies.erase(kept);
    return kProfileWriteFailed;
  }
  kept->bytes = std::move(content);
  return all_found ? 1 : 0;
}

}  // namespace tamiro

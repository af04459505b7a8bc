// A small JSON writer for the live view's documents (web_snapshot.h).
//
// Texts are taken as code page 850, the printer's own (ASCII passes as it
// is), and written as UTF-8 with the characters JSON requires escaped, so
// whatever a command file put in a description, the document stays valid.
// The caller pairs every begin_ with its end_ and puts a key() before each
// value inside an object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamiro::emulator {

// `text` (code page 850) as a JSON string, quotes included.
std::string json_string(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& text(std::string_view value);
  JsonWriter& number(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& raw(std::string_view json);  // a document written elsewhere

  const std::string& str() const { return out_; }

 private:
  void comma();

  std::string out_;
  std::vector<bool> first_;  // per open object or array: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace tamiro::emulator

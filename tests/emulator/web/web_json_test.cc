// The live view's JSON: texts of the printer (code page 850) become valid
// UTF-8 JSON strings, whatever bytes a command file put in them.
#include "emulator/web/web_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamiro::emulator {
namespace {

TEST(WebJson, TextsAreEscapedAndConvertedFromCodePage850) {
  struct Case {
    std::string cp850;
    std::string json;
  };
  for (const Case& c : std::vector<Case>{
           {"ARROZ TIPO 1", "\"ARROZ TIPO 1\""},
           {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
           {"line\nend\r\ttab", "\"line\\nend\\r\\ttab\""},
           {std::string("\x00\x02\x1b\x7f", 4), "\"\\u0000\\u0002\\u001b\\u007f\""},
           {"P\x82SSEGO A\x87\xc6O", "\"P\xc3\xa9SSEGO A\xc3\xa7\xc3\xa3O\""},  // PéSSEGO AçãO
           {"\xff\xfe", "\"\xc2\xa0\xe2\x96\xa0\""},  // no-break space, black square
       }) {
    EXPECT_EQ(json_string(c.cp850), c.json) << c.cp850;
  }
}

TEST(WebJson, WriterPutsCommasAndKeysWhereTheyBelong) {
  JsonWriter j;
  j.begin_object()
      .key("a")
      .number(-5)
      .key("b")
      .begin_array()
      .boolean(true)
      .text("x")
      .begin_object()
      .end_object()
      .raw("[1]")
      .end_array()
      .key("c")
      .begin_object()
      .key("d")
      .boolean(false)
      .end_object()
      .end_object();
  EXPECT_EQ(j.str(), "{\"a\":-5,\"b\":[true,\"x\",{},[1]],\"c\":{\"d\":false}}");
}

}  // namespace
}  // namespace tamiro::emulator

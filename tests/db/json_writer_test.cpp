#include "db/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonString, EscapesQuotesBackslashesAndEveryControlCharacter) {
  EXPECT_EQ(JsonString("plain text"), "\"plain text\"");
  EXPECT_EQ(JsonString("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\"");
  EXPECT_EQ(JsonString(std::string("\x00\x01\n\r\t\x1f\x7f", 7)),
            "\"\\u0000\\u0001\\u000A\\u000D\\u0009\\u001F\\u007F\"");
  // UTF-8 goes as it is; a byte of no UTF-8 character becomes U+FFFD.
  EXPECT_EQ(JsonString("caf\xC3\xA9 \xE2\x98\xBA"), "\"caf\xC3\xA9 \xE2\x98\xBA\"");
  EXPECT_EQ(JsonString("a\xFF" "b\xC3"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(JsonString("/"), "\"/\"");
}

TEST(JsonWriter, PutsTheCommasAndKeepsItsPlaceAcrossPieces) {
  JsonWriter json;
  json.BeginObject();
  json.Member("format", 1);
  json.Key("posts");
  json.BeginArray();
  std::string text = json.Take();
  for (int k = 1; k <= 2; ++k) {
    json.BeginObject();
    json.Member("number", std::int64_t{k});
    json.MemberOrNull("name", k == 1 ? std::optional<std::string>("Ajax") : std::nullopt);
    json.EndObject();
    text += json.Take();
  }
  json.EndArray();
  json.MemberBool("full", false);
  json.Key("empty");
  json.BeginArray();
  json.EndArray();
  json.Member("negative", -32768);
  json.EndObject();
  text += json.Take();
  EXPECT_EQ(text,
            "{\"format\":1,\"posts\":[{\"number\":1,\"name\":\"Ajax\"},"
            "{\"number\":2,\"name\":null}],\"full\":false,\"empty\":[],\"negative\":-32768}");
  EXPECT_EQ(json.Take(), "");
}

}  // namespace

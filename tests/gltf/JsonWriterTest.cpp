// The streaming JSON writer against nlohmann-json's own dump of the same
// document: numbers, strings with escapes and bytes that are not UTF-8,
// nesting, base64 text, and a text long enough to pass through its file
// buffer several times.
#include "gltf/internal/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestSupport.h"
#include "core/FileIO.h"
#include "gltf/internal/GltfExtras.h"

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Runs the calls against a writer that has no file, so the whole text is in the string without a
// flush. The parameter is a plain function pointer: a lambda passed here cannot capture.
std::string Written(void (*write)(JsonWriter&)) {
  std::string text;
  JsonWriter out(text);
  write(out);
  return text;
}

// Values at the edges of the library's number format. Whole numbers keep a ".0" and negative zero
// its sign; 999999999999999.0 is still written in full, while 1e15 becomes 1e+15. A float widened
// to double needs many more digits than 0.1 does. NaN and the infinities have no JSON form and are
// dumped as null.
const double kDoubles[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           5.0,
                           100.0,
                           -2500.0,
                           1e14,
                           999999999999999.0,
                           -999999999999999.0,
                           1e15,
                           1e16,
                           123456789012345678.0,
                           1e20,
                           1e300,
                           0.5,
                           0.1,
                           -0.75,
                           123.456,
                           1e-5,
                           1e-7,
                           double(0.1f),
                           double(16777217.0f),
                           std::sqrt(0.5),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};

// The malformed entries differ in where the sequence breaks: E9 80 starts a three-byte character
// that a space interrupts, and E2 82 is one that the end of the string cuts off. The slash must
// stay unescaped.
const char* const kStrings[] = {"",
                                "plain",
                                "quote\" and back\\slash",
                                "\b\f\n\r\t",
                                "\x01\x1f\x7f",
                                "caf\xC3\xA9 \xE2\x82\xAC",
                                "not UTF-8: \xE9\x80 end",
                                "cut \xE2\x82",
                                "/slash/"};

}  // namespace

TEST(JsonWriter, NumbersAreWrittenAsTheLibraryDumpsThem) {
  for (double v : kDoubles) {
    std::string text;
    JsonWriter out(text);
    out.number(v);
    EXPECT_EQ(text, Dump(Json(v))) << v;
  }
  // The minimum of int64_t has no positive counterpart in the type, so its digits cannot be had by
  // simply negating it.
  const int64_t integers[] = {0, 1, -1, 42, -42, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (int64_t v : integers) {
    std::string text;
    JsonWriter out(text);
    out.number(v);
    EXPECT_EQ(text, Dump(Json(v))) << v;
  }
  std::string text;
  JsonWriter out(text);
  // Above the range of int64_t: passed through the signed overload it would come out as -1.
  out.number(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(text, Dump(Json(std::numeric_limits<uint64_t>::max())));
}

TEST(JsonWriter, StringsAreEscapedAsTheLibraryEscapesThem) {
  for (const char* s : kStrings) {
    std::string text;
    JsonWriter out(text);
    out.string(s);
    EXPECT_EQ(text, Dump(Json(s))) << s;
  }
}

TEST(JsonWriter, NestedDocumentIsTheLibrarysDump) {
  // ordered_json keeps keys in insertion order, so the calls below must name them in this same
  // order for the texts to match.
  Json expected = {{"a", Json::array()},
                   {"b", Json::object()},
                   {"c", {1, -2, 0.5, "x", Json::array({Json::object(), Json::array()})}},
                   {"d", {{"e", 7}, {"f", {{"g", 3.0}}}}}};
  const std::string written = Written([](JsonWriter& out) {
    out.beginObject();
    out.key("a");
    out.beginArray();
    out.endArray();
    out.key("b");
    out.beginObject();
    out.endObject();
    out.key("c");
    out.beginArray();
    // The casts choose the integer overload; through the double one this would be written as 1.0.
    out.number(int64_t(1));
    out.number(int64_t(-2));
    out.number(0.5);
    out.string("x");
    out.beginArray();
    out.beginObject();
    out.endObject();
    out.beginArray();
    out.endArray();
    out.endArray();
    out.endArray();
    out.key("d");
    out.beginObject();
    out.key("e");
    out.number(int64_t(7));
    out.key("f");
    // Text that is JSON already stands as the value of "f", here {"g":3.0}.
    out.raw(Dump(Json{{"g", 3.0}}));
    out.endObject();
    out.endObject();
  });
  EXPECT_EQ(written, Dump(expected));
}

TEST(JsonWriter, Base64IsTheRecordsOwnEncoding) {
  std::vector<uint8_t> bytes;
  for (size_t n = 0; n < 12; ++n) {
    std::string text;
    JsonWriter out(text);
    out.base64(bytes.data(), bytes.size());
    EXPECT_EQ(text, "\"" + gltfextras::Base64(bytes) + "\"") << n;
    // Added after the check, so pass n encodes n bytes: none at first, then up to 11, which meets
    // each remainder modulo 3 and so each length of padding.
    bytes.push_back(uint8_t(0xF7 * (n + 1)));
  }
}

TEST(JsonWriter, ATextThroughTheFileBufferIsTheTextInMemory) {
  auto write = [](JsonWriter& out) {
    out.beginArray();
    for (int i = 0; i < 200000; ++i) {
      out.beginObject();
      out.key("n");
      out.number(double(i) / 7);
      out.key("s");
      out.string(kStrings[i % std::size(kStrings)]);
      out.endObject();
    }
    out.endArray();
    out.padTo4();
  };
  std::string inMemory;
  JsonWriter memory(inMemory);
  write(memory);
  // More than 3 MiB, to make the run with a file empty its buffer repeatedly.
  ASSERT_GT(inMemory.size(), size_t(3) << 20);
  EXPECT_EQ(inMemory.size() % 4, 0u);

  testsupport::TempDir dir;
  const std::string path = dir.path() + "/text.json";
  SafeOutputFile file;
  ASSERT_TRUE(file.open(path));
  std::string buffer;
  JsonWriter out(buffer, &file);
  write(out);
  // The size counts the text already handed to the file, not just what the buffer still holds.
  EXPECT_EQ(out.size(), inMemory.size());
  // The flush has to precede the commit, or the tail still in the buffer would be missing from the
  // file.
  ASSERT_TRUE(out.flush());
  ASSERT_TRUE(file.commit());
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFileBytes(path, back));
  EXPECT_TRUE(std::string(back.begin(), back.end()) == inMemory);
}

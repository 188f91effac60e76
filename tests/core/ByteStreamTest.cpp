/*
 * Pins down how the file, memory and LZ streams behave, including where they differ at the end of
 * the data. The fixture builds a reader of a chosen kind over given bytes; table-driven tests run
 * one lambda on each kind and compare a string of observations with the text expected for that
 * kind. Kind values index those expected columns, so the enum, the name table and the rows must
 * keep the same order. Later tests cover typed writes, copying between streams, buffer ownership
 * and streams with nothing open.
 */
#include "core/ByteStream.h"

#include <cstring>
#include <functional>
#include <memory>

#include "CoreTestHelpers.h"
#include "TestSupport.h"
#include "core/Endian.h"
#include "core/Geometry.h"
#include "core/Status.h"

using testsupport::FileTest;

namespace {

// kKindCount must stay last: it sizes the name and result arrays and ends the loop over kinds.
enum Kind { kFile, kMemory, kLzPlain, kLzCompressed, kKindCount };
const char* const kKindNames[kKindCount] = {"FileStream", "MemoryStream", "LzFileReader(plain)",
                                            "LzFileReader(compressed)"};

// Each value tells its own offset: a printed 165 is 0xA5, the byte at position 5. Expected strings
// use this to show where a stream stands after an operation.
std::vector<uint8_t> TenBytes() {
  std::vector<uint8_t> v;
  for (int i = 0; i < 10; ++i) v.push_back(uint8_t(0xA0 + i));
  return v;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

std::string B(bool b) { return b ? "true" : "false"; }

class ByteStreams : public FileTest {
 protected:
  // A reader of the given kind over `content`; fails the test when it cannot be made.
  std::unique_ptr<ByteReader> Make(Kind kind, const std::vector<uint8_t>& content) {
    // The counter gives each reader its own file (content0.bin, content1.bin), so a second Make in
    // one test does not overwrite a file that an earlier reader may still have open.
    std::string path = file("content" + std::to_string(made_++) + ".bin");
    testsupport::WriteBytes(path, content);
    switch (kind) {
      case kFile: {
        auto f = std::make_unique<FileStream>();
        // "r+b" keeps the content just written and allows writing too, which the writing tests
        // need. EXPECT is used because a fatal ASSERT cannot appear in a function that returns a
        // value.
        EXPECT_TRUE(f->open(path, "r+b"));
        return f;
      }
      case kMemory:
        return std::make_unique<MemoryStream>(content);
      case kLzPlain:
      case kLzCompressed: {
        if (kind == kLzCompressed) {
          // mscompress mangles files under 16 bytes, so this small
          // content is compressed by the test's own literal-only writer.
          path += "_";
          testsupport::WriteBytes(path, coretest::LiteralSzdd(content));
        }
        auto lz = std::make_unique<LzFileReader>();
        EXPECT_TRUE(Succeeded(lz->open(path)));
        // Makes sure the compressed and plain cases really take different paths through the
        // reader; otherwise both columns could pass on the same one.
        EXPECT_EQ(lz->isCompressed(), kind == kLzCompressed);
        return lz;
      }
      default:
        return nullptr;
    }
  }

 private:
  int made_ = 0;
};

struct Scenario {
  const char* name;
  std::function<std::string(ByteReader&)> run;
  const char* expected[kKindCount];  // FileStream, MemoryStream, Lz plain, Lz compressed
};

// Consumes a byte, so calling it twice shows two successive positions. The number is decimal, and
// at the end it is -1 or 0 depending on the stream.
std::string Next(ByteReader& r) { return std::to_string(r.readByte()); }

// Joins observations with spaces; the braces evaluate them left to right.
std::string Cat(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

}  // namespace

// Every reading operation over the same ten bytes A0..A9, observed through its
// results and the byte that comes next.
TEST_F(ByteStreams, ReadingResultsFollowEachImplementation) {
  // Shared by the lambdas through capture by reference, so it must outlive the table; the loop
  // below clears it before each run.
  uint8_t buf[16];
  // Columns differ mostly at the end of the data. Reading 3 at 8 fails on both FileStream and
  // MemoryStream, but only the memory stream stays at 8 and next gives 168; the LZ readers accept
  // the short read. In the same way readU32 at 8 gives 0 on the first two, while the LZ readers
  // give a9a8: bytes A8 and A9 in the low half, zeros above.
  const std::vector<Scenario> scenarios = {
      {"read 3 at 8 (past the end)",
       [&](ByteReader& r) { r.seek(8); return Cat({B(r.read(buf, 3)), Next(r)}); },
       {"false -1", "false 168", "true -1", "true -1"}},
      {"read 2 at 8 (up to the end)",
       [&](ByteReader& r) {
         r.seek(8);
         bool ok = r.read(buf, 2);
         return Cat({B(ok), std::to_string(buf[0]) + "," + std::to_string(buf[1]), Next(r)});
       },
       {"true 168,169 -1", "true 168,169 0", "true 168,169 -1", "true 168,169 -1"}},
      {"read of 0 bytes", [&](ByteReader& r) { return Cat({B(r.read(buf, 0)), Next(r)}); },
       {"false 160", "true 160", "true 160", "true 160"}},
      {"read 4 from the start",
       [&](ByteReader& r) { bool ok = r.read(buf, 4); return Cat({B(ok), Hex(LoadU32(buf)), Next(r)}); },
       {"true a3a2a1a0 164", "true a3a2a1a0 164", "true a3a2a1a0 164", "true a3a2a1a0 164"}},
      {"readByte at the end", [&](ByteReader& r) { r.seek(10); return Cat({Next(r), Next(r)}); },
       {"-1 -1", "0 0", "-1 -1", "-1 -1"}},
      {"readByte walks the data",
       [&](ByteReader& r) { return Cat({Next(r), Next(r), Next(r)}); },
       {"160 161 162", "160 161 162", "160 161 162", "160 161 162"}},
      {"seek 100 then read 1",
       [&](ByteReader& r) { return Cat({B(r.seek(100)), B(r.read(buf, 1))}); },
       {"true false", "true false", "true true", "false true"}},
      {"seek to the end", [&](ByteReader& r) { return Cat({B(r.seek(10)), Next(r)}); },
       {"true -1", "true 0", "true -1", "true -1"}},
      {"seek -1", [&](ByteReader& r) { r.seek(3); return Cat({B(r.seek(-1)), Next(r)}); },
       {"false 163", "false 163", "false 163", "false 163"}},
      {"skip -20 at 8", [&](ByteReader& r) { r.seek(8); return Cat({B(r.skip(-20)), Next(r)}); },
       {"false 168", "false 168", "false 168", "false 168"}},
      {"skip 2 at 3", [&](ByteReader& r) { r.seek(3); return Cat({B(r.skip(2)), Next(r)}); },
       {"true 165", "true 165", "true 165", "true 165"}},
      {"skip -3 at 8", [&](ByteReader& r) { r.seek(8); return Cat({B(r.skip(-3)), Next(r)}); },
       {"true 165", "true 165", "true 165", "true 165"}},
      {"skip 0", [&](ByteReader& r) { r.seek(4); return Cat({B(r.skip(0)), Next(r)}); },
       {"true 164", "true 164", "true 164", "true 164"}},
      {"length and tell at 5",
       [&](ByteReader& r) {
         // The final 165 shows that asking for length and position moved nothing, even on the LZ
         // readers, which answer -1 to both.
         r.seek(5);
         return Cat({std::to_string(r.length()), std::to_string(r.tell()), Next(r)});
       },
       {"10 5 165", "10 5 165", "-1 -1 165", "-1 -1 165"}},
      {"readU32 at 0", [&](ByteReader& r) { return Cat({Hex(r.readU32()), Next(r)}); },
       {"a3a2a1a0 164", "a3a2a1a0 164", "a3a2a1a0 164", "a3a2a1a0 164"}},
      {"readU16 at 6", [&](ByteReader& r) { r.seek(6); return Cat({Hex(r.readU16()), Next(r)}); },
       {"a7a6 168", "a7a6 168", "a7a6 168", "a7a6 168"}},
      {"readU32 at 8 (short)", [&](ByteReader& r) { r.seek(8); return Hex(r.readU32()); },
       {"0", "0", "a9a8", "a9a8"}},
      {"readF32 at 10 (nothing left)",
       [&](ByteReader& r) { r.seek(10); return Hex(FloatBits(r.readF32())); }, {"0", "0", "0", "0"}},
  };
  for (const Scenario& scenario : scenarios) {
    for (int kind = 0; kind < kKindCount; ++kind) {
      SCOPED_TRACE(std::string(scenario.name) + " on " + kKindNames[kind]);
      // A fresh reader for every run, so no scenario inherits the position left by the one before.
      std::unique_ptr<ByteReader> reader = Make(Kind(kind), TenBytes());
      ASSERT_TRUE(reader);
      // Without this, bytes left by an earlier scenario could make a read that stored nothing look
      // right.
      std::memset(buf, 0, sizeof buf);
      EXPECT_EQ(scenario.run(*reader), scenario.expected[kind]);
    }
  }
}

TEST_F(ByteStreams, LengthOfAHundredByteFileKeepsThePosition) {
  std::vector<uint8_t> content(100);
  // Each byte holds its own index, so reading 5 below proves the stream is still at position 5.
  for (int i = 0; i < 100; ++i) content[size_t(i)] = uint8_t(i);
  for (Kind kind : {kFile, kMemory}) {
    SCOPED_TRACE(kKindNames[kind]);
    auto r = Make(kind, content);
    ASSERT_TRUE(r->seek(5));
    EXPECT_EQ(r->length(), 100);
    EXPECT_EQ(r->tell(), 5);
    EXPECT_EQ(r->readByte(), 5);
  }
  // The LZ readers do not report a length or position, yet the seek to 5 still took effect.
  for (Kind kind : {kLzPlain, kLzCompressed}) {
    SCOPED_TRACE(kKindNames[kind]);
    auto r = Make(kind, content);
    ASSERT_TRUE(r->seek(5));
    EXPECT_EQ(r->length(), -1);
    EXPECT_EQ(r->tell(), -1);
    EXPECT_EQ(r->readByte(), 5);
  }
}

// Writing, on the two streams that write, observed through the results and
// the content afterwards.
TEST_F(ByteStreams, WritingResultsFollowEachImplementation) {
  struct WriteCase {
    const char* name;
    std::function<std::string(ByteStream&)> run;
    const char* expected[2];  // FileStream, MemoryStream
  };
  const uint8_t three[3] = {1, 2, 3};
  const std::vector<WriteCase> cases = {
      {"write 3 at 8 (past the end)",
       [&](ByteStream& s) {
         // The file grows from 10 to 11 bytes. The memory stream has a fixed size, so it refuses
         // all three bytes and stays at 8 rather than storing the two that fit.
         s.seek(8);
         bool ok = s.write(three, 3);
         return Cat({B(ok), std::to_string(s.tell()), std::to_string(s.length())});
       },
       {"true 11 11", "false 8 10"}},
      {"write 2 at 8 (up to the end)",
       [&](ByteStream& s) {
         s.seek(8);
         bool ok = s.write(three, 2);
         // Starts one byte early: 167 (A7) shows that the write did not touch its neighbour.
         s.seek(7);
         std::string bytes = Cat({Next(s), Next(s), Next(s)});
         return Cat({B(ok), bytes, std::to_string(s.length())});
       },
       {"true 167 1 2 10", "true 167 1 2 10"}},
      {"write of 0 bytes",
       [&](ByteStream& s) {
         s.seek(4);
         bool ok = s.write(three, 0);
         return Cat({B(ok), std::to_string(s.tell()), std::to_string(s.length())});
       },
       {"false 4 10", "true 4 10"}},
      {"write after seeking past the end",
       [&](ByteStream& s) { s.seek(20); return Cat({B(s.write(three, 1)), std::to_string(s.length())}); },
       {"true 21", "false 10"}},
      {"writeString with room",
       [&](ByteStream& s) {
         // "ab" takes three bytes with its terminator, at 2 to 4, so the fourth byte read is the
         // untouched A5 (165) at 5.
         s.seek(2);
         int32_t n = s.writeString("ab");
         s.seek(2);
         return Cat({std::to_string(n), Next(s), Next(s), Next(s), Next(s)});
       },
       {"3 97 98 0 165", "3 97 98 0 165"}},
      {"writeString without room still answers length + 1",
       [&](ByteStream& s) {
         // Four bytes are needed and two remain. The file grows and then gives 120 121 (x, y); the
         // memory stream keeps 168 169. Both answer 4, so the result does not tell whether the
         // text was stored.
         s.seek(8);
         int32_t n = s.writeString(std::string("xyz"));
         s.seek(8);
         return Cat({std::to_string(n), Next(s), Next(s)});
       },
       {"4 120 121", "4 168 169"}},
  };
  for (const WriteCase& c : cases) {
    for (Kind kind : {kFile, kMemory}) {
      SCOPED_TRACE(std::string(c.name) + " on " + kKindNames[kind]);
      std::unique_ptr<ByteReader> reader = Make(kind, TenBytes());
      // Make hands out the reading interface; the cast reaches the writing one and gives null for
      // a reader that lacks it. The pointer borrows from reader, which must stay alive during the
      // run.
      auto* stream = dynamic_cast<ByteStream*>(reader.get());
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(c.run(*stream), c.expected[kind == kFile ? 0 : 1]);
    }
  }
}

TEST_F(ByteStreams, TypedWritesAreLittleEndian) {
  // Thirty bytes in all, low byte first. 1.0f has the bit pattern 0x3F800000 and so is stored as
  // 00 00 80 3F; -1.0f differs only in the sign bit, which turns the last byte into BF.
  const std::vector<uint8_t> expected = {
      0x34, 0x12,                                      // u16
      0x78, 0x56, 0x34, 0x12,                          // u32
      0x00, 0x00, 0x80, 0x3F,                          // 1.0f
      0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,  // 2.0f 3.0f from memory
      0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x00,  // Vector3(-1, 0, 0.5)
      0x00, 0x00, 0x00, 0x3F,
  };
  const float pair[2] = {2.0f, 3.0f};
  const Vector3 v(-1.0f, 0.0f, 0.5f);
  auto writeAll = [&](ByteStream& s) {
    EXPECT_TRUE(s.writeU16(0x1234));
    EXPECT_TRUE(s.writeU32(0x12345678));
    EXPECT_TRUE(s.writeF32(1.0f));
    EXPECT_TRUE(s.writeBytes8(pair));
    EXPECT_TRUE(s.writeVector3(&v));
  };
  // Sized to exactly the 30 expected bytes, so writeAll fills it and the extra writeU16 after it
  // must fail.
  MemoryStream memory(int32_t(expected.size()));
  writeAll(memory);
  EXPECT_EQ(std::vector<uint8_t>(memory.data(), memory.data() + memory.size()), expected);
  EXPECT_FALSE(memory.writeU16(1)) << "no room left";

  FileStream f;
  ASSERT_TRUE(f.open(file("typed.bin"), "wb"));
  writeAll(f);
  // Closed before the file is read back by name, so that no written bytes are still waiting in a
  // buffer.
  ASSERT_TRUE(f.close());
  EXPECT_EQ(testsupport::ReadBytes(file("typed.bin")), expected);

  // And they read back the same way.
  MemoryStream back(expected);
  EXPECT_EQ(back.readU16(), 0x1234);
  EXPECT_EQ(back.readU32(), 0x12345678u);
  EXPECT_EQ(back.readF32(), 1.0f);
  EXPECT_EQ(back.readF32(), 2.0f);
}

TEST_F(ByteStreams, CopyFromAppendsTheSourceAndRestoresItsPosition) {
  std::vector<uint8_t> content = TenBytes();
  MemoryStream source(content);
  // A position other than 0 shows two things: all ten bytes are copied, not just the three from 7
  // on, and the source returns to 7 afterwards.
  ASSERT_TRUE(source.seek(7));
  FileStream target;
  ASSERT_TRUE(target.open(file("copy.bin"), "w+b"));
  // Answers 3, which counts as true; the stored bytes are checked through the file further down.
  ASSERT_TRUE(target.writeString("hd"));
  EXPECT_TRUE(target.copyFrom(source));
  EXPECT_EQ(source.tell(), 7);
  ASSERT_TRUE(target.close());
  std::vector<uint8_t> expected = {'h', 'd', 0};
  expected.insert(expected.end(), content.begin(), content.end());
  EXPECT_EQ(testsupport::ReadBytes(file("copy.bin")), expected);

  // A file source works too, and its position comes back.
  FileStream fileSource;
  ASSERT_TRUE(fileSource.open(file("copy.bin"), "rb"));
  ASSERT_TRUE(fileSource.seek(4));
  MemoryStream memoryTarget(int32_t(expected.size()));
  EXPECT_TRUE(memoryTarget.copyFrom(fileSource));
  EXPECT_EQ(fileSource.tell(), 4);
  EXPECT_EQ(std::vector<uint8_t>(memoryTarget.data(), memoryTarget.data() + memoryTarget.size()), expected);

  // A target without room takes nothing.
  MemoryStream small(4);
  // The source still stands at 7 with three bytes left, which would fit in four. The refusal shows
  // that the whole length of ten is what counts.
  EXPECT_FALSE(small.copyFrom(source));
  EXPECT_EQ(small.tell(), 0);
}

TEST_F(ByteStreams, CopyFromNeedsASourceThatKnowsItsLength) {
  testsupport::WriteBytes(file("plain.bin"), TenBytes());
  LzFileReader lz;
  ASSERT_TRUE(lz.open(file("plain.bin")));
  MemoryStream target(10);
  // The LZ reader's length is -1 even for a plain file, so the copy is refused before the target
  // moves, although ten bytes would fit.
  EXPECT_FALSE(target.copyFrom(lz));
  EXPECT_EQ(target.tell(), 0);
}

TEST_F(ByteStreams, MemoryStreamEdgeCases) {
  MemoryStream m(TenBytes());
  uint8_t buf[4];
  ASSERT_TRUE(m.seek(8));
  EXPECT_FALSE(m.read(buf, 3));
  EXPECT_EQ(m.tell(), 8);
  EXPECT_TRUE(m.read(buf, 2));
  EXPECT_EQ(m.tell(), 10);
  // At the end this stream answers 0, not -1, and does not advance; the value alone cannot be told
  // from a zero in the data.
  EXPECT_EQ(m.readByte(), 0);
  EXPECT_EQ(m.tell(), 10);

  // Seeking past the end is accepted; only the reads that follow find nothing.
  EXPECT_TRUE(m.seek(100));
  EXPECT_EQ(m.tell(), 100);
  EXPECT_FALSE(m.read(buf, 1));
  EXPECT_EQ(m.readByte(), 0);
  EXPECT_EQ(m.tell(), 100);

  ASSERT_TRUE(m.seek(8));
  EXPECT_FALSE(m.skip(-20));
  EXPECT_EQ(m.tell(), 8);
  // 8 + 2147483647 exceeds INT32_MAX, so the sum must not be allowed to wrap to a negative
  // position.
  EXPECT_FALSE(m.skip(INT32_MAX)) << "a position past the 32-bit range";
  EXPECT_EQ(m.tell(), 8);
}

TEST_F(ByteStreams, MemoryStreamOwnershipAndRelease) {
  uint8_t borrowed[4] = {9, 9, 9, 9};
  {
    // The inner scope ends the stream before the array is checked. The array lives on the stack,
    // so the stream must not free it.
    MemoryStream over(borrowed, 4);
    EXPECT_EQ(over.length(), 4);
    EXPECT_TRUE(over.writeU16(0x0201));
    EXPECT_TRUE(over.release());
    EXPECT_EQ(over.length(), 0);
    EXPECT_EQ(over.tell(), 0);
    EXPECT_EQ(over.data(), nullptr);
    uint8_t b;
    EXPECT_FALSE(over.read(&b, 1));
    // A read of zero bytes succeeds even with no buffer, as it does on a filled memory stream.
    EXPECT_TRUE(over.read(&b, 0));
  }
  // The borrowed buffer received the write and outlives the stream.
  EXPECT_EQ(borrowed[0], 1);
  EXPECT_EQ(borrowed[1], 2);
  EXPECT_EQ(borrowed[2], 9);

  MemoryStream owned(6);
  EXPECT_EQ(owned.length(), 6);
  EXPECT_EQ(std::vector<uint8_t>(owned.data(), owned.data() + 6), std::vector<uint8_t>(6, 0));
  // A negative size gives an empty stream instead of a huge allocation.
  MemoryStream negative(-5);
  EXPECT_EQ(negative.length(), 0);
  EXPECT_EQ(negative.readByte(), 0);
}

TEST_F(ByteStreams, FileStreamOpenAndClose) {
  FileStream f;
  EXPECT_TRUE(f.close()) << "nothing open";
  EXPECT_FALSE(f.open(file("missing.bin"), "rb"));
  EXPECT_FALSE(f.isOpen());
  uint8_t b = 0;
  // With nothing open, each operation reports failure in its own way: false for read and write, -1
  // for a byte, length or position.
  EXPECT_FALSE(f.read(&b, 1));
  EXPECT_EQ(f.readByte(), -1);
  EXPECT_EQ(f.length(), -1);
  EXPECT_EQ(f.tell(), -1);
  EXPECT_FALSE(f.write(&b, 1));

  ASSERT_TRUE(f.openTemporary());
  EXPECT_TRUE(f.writeU32(0xDEADBEEF));
  EXPECT_EQ(f.length(), 4);
  ASSERT_TRUE(f.seek(0));
  EXPECT_EQ(f.readU32(), 0xDEADBEEFu);
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(f.close());
}

TEST_F(ByteStreams, LzFileReaderRefusesAMissingFile) {
  LzFileReader lz;
  const Status refused = lz.open(file("missing.grf"));
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("missing.grf"), std::string::npos);
  uint8_t b;
  EXPECT_FALSE(lz.read(&b, 1));
  // Seeking to 0 and skipping 0 would move nothing, but they still fail without an open file.
  // Closing succeeds all the same.
  EXPECT_FALSE(lz.seek(0));
  EXPECT_FALSE(lz.skip(0));
  EXPECT_EQ(lz.readByte(), -1);
  EXPECT_TRUE(lz.close());
}

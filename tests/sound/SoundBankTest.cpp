// The sound bank file: reading, writing, finding, releasing, the tail move,
// and placing blocks, on small banks built byte by byte.
#include "sound/SoundBank.h"

#include <cstring>

#include "SoundBankTestFiles.h"
#include "TestSupport.h"
#include "core/Status.h"
#include "sound/SoundId.h"

using namespace banktest;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// Keeps the three steps of a test apart: Load puts prepared bytes on disk and reads them into a
// bank, Put changes bank and file together, and onDisk reads the file again for comparison with
// the starting bytes.
class SoundBankFileTest : public testsupport::FileTest {
 protected:
  // Writes `bytes` as bank.zsb and opens it for update into `bank`.
  // Returns the kind of the read's result.
  StatusKind Load(const std::vector<uint8_t>& bytes, SoundBank& bank) {
    WriteBytes(path(), bytes);
    std::FILE* f = std::fopen(path().c_str(), "r+b");
    EXPECT_NE(f, nullptr);
    const Status status = ReadSoundBank(f, bank, path());
    // Only a bank that was read takes over the stream, for ReleaseSoundBank to close. After a
    // refusal the stream is closed here and bank.file stays as it was.
    if (status) bank.file = f;
    else std::fclose(f);
    return status.kind();
  }
  std::string path() const { return file("bank.zsb"); }
  // Reads through a stream of its own, so it cannot see bytes still buffered in the bank's stream.
  // Call it after ReleaseSoundBank or fclose.
  std::vector<uint8_t> onDisk() const { return ReadBytes(path()); }

  // Places a block of `dataSize` bytes under `id` and saves the directory.
  SoundBlock* Put(SoundBank& bank, uint32_t id, const std::vector<uint8_t>& data) {
    auto block = std::make_unique<SoundBlock>();
    block->id = id;
    block->headerSize = 36;
    block->dataSize = uint32_t(data.size());
    block->sourceSize = uint32_t(data.size());
    block->sampleRate = 8000;
    block->bitsPerSample = 8;
    block->channels = 1;
    // The size covers the 36-byte block header as well as the data. It is what decides whether a
    // replacement fits the old region, so it must agree with headerSize and dataSize.
    block->size = 36 + uint32_t(data.size());
    SoundAddStatus status;
    Status reason;
    // Ownership of the block moves into the call. The pointer that comes back refers to the bank's
    // own block, so use it before ReleaseSoundBank.
    SoundBlock* placed = PlaceSoundBlock(bank, std::move(block), data, status, reason);
    EXPECT_EQ(status, SoundAddStatus::kPlaced) << reason.message();
    EXPECT_TRUE(WriteSoundBank(bank.file, bank));
    return placed;
  }
};

// Blocks 0x1000, 0x1001 and 0x1002 with 100, 110 and 120 bytes of data, so their regions take 136,
// 146 and 156 bytes with the header. The replacement tests below depend on these sizes.
TestBank ThreeBlocks() {
  TestBank bank;
  for (uint32_t i = 0; i < 3; ++i) {
    TestBlock b;
    b.id = 0x1000 + i;
    b.data = SampleBytes(100 + 10 * i, i + 1);
    bank.blocks.push_back(b);
  }
  return bank;
}

}  // namespace

TEST_F(SoundBankFileTest, ReadsHeaderDirectoryAndFields) {
  TestBank layout = ThreeBlocks();
  layout.blocks[1].bits = 8;
  layout.blocks[1].channels = 2;
  layout.blocks[1].compression = 1;
  layout.blocks[1].blockAlign = 2056;
  layout.blocks[1].sampleRate = 44100;
  std::vector<uint8_t> bytes = MakeBank(layout);
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  EXPECT_EQ(bank.version, 336u);
  // The tally of 7 and the extent of 1000 do not match three blocks, whose entries take 3 * 56 =
  // 168 bytes. The reader must return both as stored; only blockCount says how many entries to
  // read.
  EXPECT_EQ(bank.entryTally, 7u);
  EXPECT_EQ(bank.bankWord8, 0x11223344u);
  EXPECT_EQ(bank.bankWord12, 0x55667788u);
  EXPECT_EQ(bank.directoryExtent, 1000u);
  ASSERT_EQ(bank.blockCount, 3u);
  ASSERT_EQ(bank.blocks.size(), 3u);
  const SoundBlock& b = *bank.blocks[1];
  EXPECT_EQ(b.id, 0x1001u);
  EXPECT_EQ(b.offset, EntryAt(bytes, 1).offset);
  EXPECT_EQ(b.size, 36u + 110u);
  EXPECT_EQ(b.aux[0], 0xA1);
  EXPECT_EQ(b.tag[0], 0x71);
  EXPECT_EQ(b.headerSize, 36u);
  EXPECT_EQ(b.blockAlign, 2056u);
  EXPECT_EQ(b.dataSize, 110u);
  EXPECT_EQ(b.sourceSize, 110u);
  EXPECT_EQ(b.sampleRate, 44100u);
  EXPECT_EQ(b.bitsPerSample, 8);
  EXPECT_EQ(b.channels, 2);
  EXPECT_EQ(b.compression, 1);
  // The reserved bytes get odd values so that a reader which dropped or cleared them would be
  // noticed.
  EXPECT_EQ(b.reserved51, 0x5A);
  EXPECT_EQ(LoadU32(b.reserved52), 0xCAFEF00Du);
  EXPECT_TRUE(b.extraHeader.empty());
}

// Block 0 has extra header bytes and block 2 has slack, so a writer that recomputed offsets or
// sizes from the data lengths alone would change the file.
TEST_F(SoundBankFileTest, WritingBackAnUnchangedBankGivesTheSameBytes) {
  TestBank layout = ThreeBlocks();
  layout.blocks[0].extra = {9, 8, 7, 6};
  layout.blocks[2].slack = 17;
  std::vector<uint8_t> bytes = MakeBank(layout);
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  ASSERT_TRUE(WriteSoundBank(bank.file, bank));
  ReleaseSoundBank(bank);
  EXPECT_EQ(onDisk(), bytes);
}

TEST_F(SoundBankFileTest, ExtraHeaderBytesAreKeptInMemoryAndNeverWritten) {
  TestBank layout = ThreeBlocks();
  layout.blocks[1].extra = {1, 2, 3, 4, 5, 6, 7};
  std::vector<uint8_t> bytes = MakeBank(layout);
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  // The usual 36 bytes and the 7 extra ones. What goes beyond 36 is kept in extraHeader, which is
  // empty for a plain block.
  EXPECT_EQ(bank.blocks[1]->headerSize, 43u);
  EXPECT_EQ(bank.blocks[1]->extraHeader, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  // Adding another block moves the region but leaves its bytes as they were.
  Put(bank, 0x9999, SampleBytes(20));
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  Entry e = EntryAt(after, 1);
  EXPECT_EQ(e.headerSize, 43u);
  // The extra bytes sit between the 36-byte block header and the data. The offset is taken from
  // the new directory, as the added entry has pushed the region 56 bytes up.
  std::vector<uint8_t> extra(after.begin() + e.offset + 36, after.begin() + e.offset + 43);
  EXPECT_EQ(extra, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(BlockData(after, 1), layout.blocks[1].data);
}

TEST_F(SoundBankFileTest, WrongVersionIsRefusedWithoutReading) {
  // 336 is 0x150, so these are its two neighbours, zero, and the right digits one byte too high.
  // The bank must keep its initial values, including a version of 0.
  for (uint32_t version : {337u, 0u, 0x150u << 8, 335u}) {
    TestBank layout = ThreeBlocks();
    layout.version = version;
    SoundBank bank;
    EXPECT_EQ(Load(MakeBank(layout), bank), StatusKind::kUnsupported) << version;
    EXPECT_EQ(bank.blockCount, 0u);
    EXPECT_TRUE(bank.blocks.empty());
    EXPECT_EQ(bank.version, 0u);
  }
  // An empty file, and one with just the two low bytes of the right version. A version that cannot
  // be read whole counts as unsupported, not as damaged.
  for (std::vector<uint8_t> tiny : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x50, 0x01}}) {
    SoundBank bank;
    EXPECT_EQ(Load(tiny, bank), StatusKind::kUnsupported);
  }
}

TEST_F(SoundBankFileTest, DamagedBanksAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    const char* problem;
  };
  // The offsets follow from a 24-byte header, with the block count at 20, and entries of 56 bytes,
  // with the region's offset at 4, the header size at 28 and the data size at 36. Block 2's data
  // size is thus at 24 + 112 + 36 = 172; it goes from 120 to 131, past the end of the file. The
  // last column is a word that the problem text must contain.
  const Case cases[] = {
      {"header cut short", [](std::vector<uint8_t>& b) { b.resize(20); }, "header"},
      {"huge block count", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 20, 0xFFFFFFFF); }, "directory"},
      {"count one too many", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 20, LoadU32(b.data() + 20) + 100); },
       "directory"},
      {"offset past the end", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 24 + 56 + 4, 0x7FFFFFF0); },
       "block 1"},
      {"offset inside the directory", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 24 + 4, 30); }, "block 0"},
      {"header size past the end",
       [](std::vector<uint8_t>& b) { StoreU32(b.data() + 24 + 56 * 2 + 28, 0xFFFFFF00); }, "block 2"},
      {"data size past the end", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 24 + 56 * 2 + 36, 131); },
       "block 2"},
      {"block header cut off", [](std::vector<uint8_t>& b) { b.resize(EntryAt(b, 2).offset + 20); }, "block 2"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = MakeBank(ThreeBlocks());
    c.damage(bytes);
    SoundBank bank;
    std::string problem;
    WriteBytes(path(), bytes);
    std::FILE* f = std::fopen(path().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const Status refused = ReadSoundBank(f, bank, path(), &problem);
    EXPECT_EQ(refused.kind(), StatusKind::kDamaged) << c.what;
    // The stream was not handed to the bank, so the test closes it, and does so before onDisk
    // reads the file.
    std::fclose(f);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    EXPECT_NE(refused.message().find(path()), std::string::npos) << c.what;
    EXPECT_TRUE(bank.blocks.empty()) << c.what;
    EXPECT_EQ(bank.blockCount, 0u) << c.what;
    EXPECT_EQ(onDisk(), bytes) << c.what;
  }
}

// The other side of the "data size past the end" case: the last byte of block 2 is the last byte
// of the file, so the reader's bounds check must accept equality.
TEST_F(SoundBankFileTest, DataEndingExactlyAtTheEndOfTheFileIsFine) {
  std::vector<uint8_t> bytes = MakeBank(ThreeBlocks());
  SoundBank bank;
  EXPECT_EQ(Load(bytes, bank), StatusKind::kOk);
}

TEST_F(SoundBankFileTest, FindReturnsTheFirstBlockWithTheIdentifier) {
  TestBank layout = ThreeBlocks();
  // Blocks 1 and 2 now share 0x1001, and the search must stop at the lower index. The results are
  // compared as pointers, since a copy of the block would not do for callers that change it.
  layout.blocks[2].id = layout.blocks[1].id;
  SoundBank bank;
  ASSERT_EQ(Load(MakeBank(layout), bank), StatusKind::kOk);
  EXPECT_EQ(FindSoundBlock(bank, 0x1001), bank.blocks[1].get());
  EXPECT_EQ(FindSoundBlock(bank, 0x1000), bank.blocks[0].get());
  EXPECT_EQ(FindSoundBlock(bank, 0x5555), nullptr);
}

TEST_F(SoundBankFileTest, ReleaseClosesTheFileFreesBlocksAndKeepsHeaderFields) {
  SoundBank bank;
  ASSERT_EQ(Load(MakeBank(ThreeBlocks()), bank), StatusKind::kOk);
  ReleaseSoundBank(bank);
  EXPECT_EQ(bank.file, nullptr);
  EXPECT_EQ(bank.blockCount, 0u);
  EXPECT_TRUE(bank.blocks.empty());
  // Release empties the directory but leaves the header words, so a version of 336 does not show
  // that a bank is open; a null file shows that it is not.
  EXPECT_EQ(bank.version, 336u);
  EXPECT_EQ(bank.entryTally, 7u);
  ReleaseSoundBank(bank);  // twice is harmless
}

TEST_F(SoundBankFileTest, OpenSaysWhatHappenedOnTheOutputChannel) {
  WriteBytes(path(), MakeBank(ThreeBlocks()));
  MessageRecorder said;
  // What was said on the output channel since the last look; nothing goes to
  // the trace channel or to standard output itself.
  auto saidOutput = [&said] {
    EXPECT_EQ(said.Text(MessageChannel::kTrace), "");
    const std::string text = said.Text(MessageChannel::kOutput);
    // Cleared after each look, so that the next comparison sees only the messages of one call.
    said.Clear();
    return text;
  };
  testing::internal::CaptureStdout();
  SoundBank bank;
  EXPECT_TRUE(OpenSoundBank(path(), "rb", bank, said));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(saidOutput(), "Loaded ZSB \"" + path() + "\"\n");
  EXPECT_NE(bank.file, nullptr);
  EXPECT_EQ(bank.blockCount, 3u);
  ReleaseSoundBank(bank);

  EXPECT_FALSE(OpenSoundBank(file("none.zsb"), "rb", bank, said));
  EXPECT_EQ(saidOutput(), "Could not find ZSB \"" + file("none.zsb") + "\"\n");

  TestBank wrong = ThreeBlocks();
  wrong.version = 337;
  WriteBytes(path(), MakeBank(wrong));
  EXPECT_FALSE(OpenSoundBank(path(), "rb", bank, said));
  // The load message comes before the version check, so a file of the wrong version gives both
  // lines. The bank must still end up without a stream.
  EXPECT_EQ(saidOutput(), "Loaded ZSB \"" + path() + "\"\nIncorrect ZSB version number.\n");
  EXPECT_EQ(bank.file, nullptr);
}

// The tail move against memmove, for small tails, tails around the 1 MiB
// chunk size, and distances smaller and larger than a chunk.
TEST_F(SoundBankFileTest, MoveTailUpCopiesTheTailBackwardsInChunks) {
  struct Case {
    // The tail runs from start to the end of the file and moves up by distance bytes. Copying it
    // forwards would destroy it when the two ranges overlap: with start 24 and distance 56, byte
    // 24 would land on byte 80 before that one had been read.
    size_t start, tail, distance;
  };
  const Case cases[] = {{24, 0, 56},    {24, 1, 56},     {24, 55, 56},      {100, 4096, 56}, {100, 4097, 56},
                        {24, 8192, 56}, {24, 8193, 56},  {7, 12345, 56},    {24, 10000, 5000}, {24, 4097, 4096},
                        {24, 9000, 1},  {24, 5000, 0},   {24, 1u << 20, 56}, {24, (1u << 20) + 1, 56},
                        {24, (3u << 20) + 77, 56}, {24, (2u << 20) + 3, (1u << 20) + 9}};
  for (const Case& c : cases) {
    std::vector<uint8_t> before = SampleBytes(c.start + c.tail, uint32_t(c.tail + c.distance));
    WriteBytes(path(), before);
    std::FILE* f = std::fopen(path().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(MoveTailUp(f, c.start, c.distance));
    std::fclose(f);
    std::vector<uint8_t> expected = before;
    // With nothing to move, or no distance, the file must keep its length: a start of 24 with an
    // empty tail stays at 24 bytes and does not grow to 80.
    if (c.distance > 0 && c.tail > 0) {
      // The bytes that the tail leaves behind keep their old values, and a stretch past the old
      // end reads as zeros. With start 24, tail 1 and distance 56 the file grows from 25 to 81
      // bytes: byte 24 is copied to 80 and stays in place, and bytes 25 to 79 are zero.
      expected.resize(before.size() + c.distance);
      std::memmove(expected.data() + c.start + c.distance, before.data() + c.start, c.tail);
    }
    EXPECT_EQ(onDisk(), expected) << "start " << c.start << " tail " << c.tail << " distance " << c.distance;
  }
}

TEST_F(SoundBankFileTest, AddingToAnEmptyBankWithNoDataLandsRightAfterTheNewEntry) {
  SoundBank bank;
  ASSERT_EQ(Load(EmptyBank(), bank), StatusKind::kOk);
  EXPECT_EQ(bank.blockCount, 0u);
  std::vector<uint8_t> data = SampleBytes(33);
  SoundBlock* b = Put(bank, 0xABCD, data);
  ASSERT_NE(b, nullptr);
  // The 24-byte header and the one new entry of 56 bytes. The region then takes 36 + 33 = 69
  // bytes, which ends the file at 149.
  EXPECT_EQ(b->offset, 80u);
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  ASSERT_EQ(after.size(), 80u + 36 + 33);
  EXPECT_EQ(HeaderWord(after, 1), 1u);   // entryTally
  EXPECT_EQ(HeaderWord(after, 4), 56u);  // directoryExtent
  EXPECT_EQ(HeaderWord(after, 5), 1u);   // blockCount
  Entry e = EntryAt(after, 0);
  EXPECT_EQ(e.id, 0xABCDu);
  EXPECT_EQ(e.offset, 80u);
  EXPECT_EQ(e.size, 69u);
  // The block header is a copy of entry bytes 20 to 55.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 80, after.begin() + 116),
            std::vector<uint8_t>(e.raw.begin() + 20, e.raw.end()));
  EXPECT_EQ(BlockData(after, 0), data);
}

TEST_F(SoundBankFileTest, AddingToAnEmptyBankMovesEverythingAfterTheHeaderUp) {
  TestBank layout;
  layout.gap = SampleBytes(5000, 3);  // bytes the bank does not describe
  std::vector<uint8_t> bytes = MakeBank(layout);
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  Put(bank, 1, SampleBytes(10));
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  // 56 bytes for the entry, then 36 + 10 for the new block. The undescribed bytes must survive
  // too: they move from 24 to 80, and the new block goes after them.
  ASSERT_EQ(after.size(), bytes.size() + 56 + 46);
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 80, after.begin() + 80 + 5000), layout.gap);
  EXPECT_EQ(EntryAt(after, 0).offset, bytes.size() + 56);
}

TEST_F(SoundBankFileTest, AddingANewBlockShiftsTheOthersAndGoesLast) {
  TestBank layout = ThreeBlocks();
  layout.blocks[1].data = SampleBytes(9000, 7);  // a tail longer than two chunks
  std::vector<uint8_t> bytes = MakeBank(layout);
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  std::vector<uint8_t> data = SampleBytes(77, 9);
  Put(bank, 0x4242, data);
  EXPECT_EQ(bank.blockCount, 4u);
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  EXPECT_EQ(HeaderWord(after, 0), 336u);
  // One more entry raises the tally from 7 to 8, the extent from 1000 by 56, and the block count
  // from 3 to 4. The first two are stepped from their stored values, not recomputed from the
  // count.
  EXPECT_EQ(HeaderWord(after, 1), 8u);
  EXPECT_EQ(HeaderWord(after, 2), 0x11223344u);
  EXPECT_EQ(HeaderWord(after, 3), 0x55667788u);
  EXPECT_EQ(HeaderWord(after, 4), 1056u);
  EXPECT_EQ(HeaderWord(after, 5), 4u);
  for (size_t i = 0; i < 3; ++i) {
    Entry was = EntryAt(bytes, i), now = EntryAt(after, i);
    EXPECT_EQ(now.offset, was.offset + 56) << i;
    // The comparison starts at byte 8, past the identifier and the offset, because the offset at
    // bytes 4 to 7 is the part of an old entry that has to change.
    EXPECT_EQ(std::vector<uint8_t>(now.raw.begin() + 8, now.raw.end()),
              std::vector<uint8_t>(was.raw.begin() + 8, was.raw.end()));
    EXPECT_EQ(BlockData(after, i), layout.blocks[i].data) << i;
  }
  Entry added = EntryAt(after, 3);
  EXPECT_EQ(added.id, 0x4242u);
  EXPECT_EQ(added.offset, bytes.size() + 56);
  EXPECT_EQ(after.size(), bytes.size() + 56 + 36 + 77);
  EXPECT_EQ(BlockData(after, 3), data);
}

// Equal size is the limit for reuse: 36 + 110 = 146 bytes fit the old region exactly. No entry is
// added, so the counts stay the same and no other block moves.
TEST_F(SoundBankFileTest, ReplacingWithTheSameSizeReusesTheOffset) {
  std::vector<uint8_t> bytes = MakeBank(ThreeBlocks());
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  std::vector<uint8_t> data = SampleBytes(110, 42);  // block 1 holds 110 bytes
  Put(bank, 0x1001, data);
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  ASSERT_EQ(after.size(), bytes.size());
  EXPECT_EQ(HeaderWord(after, 1), 7u);
  EXPECT_EQ(HeaderWord(after, 4), 1000u);
  EXPECT_EQ(HeaderWord(after, 5), 3u);
  EXPECT_EQ(EntryAt(after, 1).offset, EntryAt(bytes, 1).offset);
  EXPECT_EQ(EntryAt(after, 1).size, 146u);
  EXPECT_EQ(BlockData(after, 1), data);
  EXPECT_EQ(BlockData(after, 0), BlockData(bytes, 0));
  EXPECT_EQ(BlockData(after, 2), BlockData(bytes, 2));
}

// The entry records 36 + 5 = 41 bytes instead of the old 156, and the file is not shortened. The
// old region's full length is then no longer in the directory, so a later replacement can only be
// measured against 41.
TEST_F(SoundBankFileTest, ReplacingWithASmallerBlockReusesTheOffsetAndRecordsItsOwnSize) {
  std::vector<uint8_t> bytes = MakeBank(ThreeBlocks());
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  Put(bank, 0x1002, SampleBytes(5));
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  EXPECT_EQ(after.size(), bytes.size());
  EXPECT_EQ(EntryAt(after, 2).offset, EntryAt(bytes, 2).offset);
  EXPECT_EQ(EntryAt(after, 2).size, 41u);
}

TEST_F(SoundBankFileTest, ReplacingWithOneByteMoreAppendsAndLeavesTheOldRegion) {
  std::vector<uint8_t> bytes = MakeBank(ThreeBlocks());
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  std::vector<uint8_t> data = SampleBytes(101, 5);  // block 0 holds 100 bytes
  Put(bank, 0x1000, data);
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  // 137 bytes do not fit the old 136, so the block goes to the end. The directory does not grow,
  // so nothing is shifted and the new offset is the old file length without the 56 that a new
  // entry would add.
  ASSERT_EQ(after.size(), bytes.size() + 36 + 101);
  EXPECT_EQ(HeaderWord(after, 5), 3u);
  EXPECT_EQ(HeaderWord(after, 1), 7u);
  EXPECT_EQ(EntryAt(after, 0).id, 0x1000u);  // keeps its number
  EXPECT_EQ(EntryAt(after, 0).offset, bytes.size());
  EXPECT_EQ(BlockData(after, 0), data);
  // Everything that was there is still there, byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 24 + 56 * 3, after.begin() + bytes.size()),
            std::vector<uint8_t>(bytes.begin() + 24 + 56 * 3, bytes.end()));
}

// Blocks 0 and 2 share 0x1000. The 50 new bytes fit into block 0, and the entry and data of the
// second one must not change, or one call would alter two sounds.
TEST_F(SoundBankFileTest, ReplacingActsOnTheFirstOfTwoBlocksWithTheSameIdentifier) {
  TestBank layout = ThreeBlocks();
  layout.blocks[2].id = layout.blocks[0].id;
  std::vector<uint8_t> bytes = MakeBank(layout);
  SoundBank bank;
  ASSERT_EQ(Load(bytes, bank), StatusKind::kOk);
  std::vector<uint8_t> data = SampleBytes(50, 11);
  Put(bank, 0x1000, data);
  ReleaseSoundBank(bank);
  std::vector<uint8_t> after = onDisk();
  EXPECT_EQ(BlockData(after, 0), data);
  EXPECT_EQ(BlockData(after, 2), layout.blocks[2].data);
  EXPECT_EQ(EntryAt(after, 2).raw, EntryAt(bytes, 2).raw);
}

TEST_F(SoundBankFileTest, WritesThatCannotReachTheFileAreReported) {
  std::vector<uint8_t> bytes = MakeBank(ThreeBlocks());
  WriteBytes(path(), bytes);
  std::FILE* f = std::fopen(path().c_str(), "rb");  // read only: every write fails
  ASSERT_NE(f, nullptr);
  SoundBank bank;
  ASSERT_TRUE(Succeeded(ReadSoundBank(f, bank, path())));
  bank.file = f;
  // The call has to report the failure itself. Output streams are buffered, so an error that
  // showed up only when the bank is closed would be missed here.
  EXPECT_FALSE(WriteSoundBank(bank.file, bank));
  EXPECT_FALSE(MoveTailUp(bank.file, 24, 56));
  std::vector<uint8_t> data = SampleBytes(10);
  auto block = std::make_unique<SoundBlock>();
  block->id = 0x77;
  block->dataSize = 10;
  block->size = 46;
  SoundAddStatus status;
  Status reason;
  EXPECT_EQ(PlaceSoundBlock(bank, std::move(block), data, status, reason), nullptr);
  EXPECT_EQ(status, SoundAddStatus::kWriteFailed);
  // rfind with position 0 tests for a prefix. Only the fixed start is compared, leaving the rest
  // of the message open.
  EXPECT_EQ(reason.message().rfind("cannot write the new block: ", 0), 0u) << reason.message();
  // The failed add must leave the bank in memory as it was too: still three blocks, and offsets
  // without the 56 bytes that a new entry would add. Otherwise a later save would write a
  // directory that does not match the file.
  EXPECT_EQ(bank.blockCount, 3u);
  EXPECT_EQ(bank.blocks[0]->offset, EntryAt(bytes, 0).offset);
  ReleaseSoundBank(bank);
  EXPECT_EQ(onDisk(), bytes);
}

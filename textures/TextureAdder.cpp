// Placing images into texture pages: the page grid, the two packers and the
// process-wide TextureAdder.
#include "textures/TextureAdder.h"

#include <algorithm>

#include "core/Status.h"

namespace {

// Pages are handed out in square cells of this many texels a side, so an image occupies whole
// cells even where it fills them only partly.
constexpr uint32_t kCellSide = 8;
constexpr uint32_t kPageBytes = (kPageSide - 1) * kSwpStride + kPageSide;  // first to last byte + 1
constexpr uint64_t kOffsetLimit = 0x100000000ull;                         // offsets are 32-bit

const char kFirstPackerFull_[] =
    "Ran out of texture space (firstPacker).\nPlease start again with original copies of swp and pid,\n"
    "and run the SWP Update option";
const char kSecondPackerFull_[] =
    "Ran out of texture space (secondPacker).\nPlease start again with original copies of swp and pid,\n"
    "and run the SWP Update option";

// Rounds up to whole cells: 20 texels take (20 + 7) / 8 = 3 cells, 16 take 2 and 0 takes none.
uint32_t CellsFor(uint32_t texels) { return (texels + kCellSide - 1) / kCellSide; }

// Works in 64 bits so that an offset just below 4 GB rounds up to the limit instead of wrapping to
// 0. An offset already on a block boundary is unchanged.
uint64_t RoundUpToBlock(uint64_t offset) { return (offset + kSwpBlockSize - 1) / kSwpBlockSize * kSwpBlockSize; }

// Counts a cell down only the first time it is marked, so that images sharing a cell do not lower
// freeCells twice.
void SetUsed(std::array<uint8_t, kPageCells * kPageCells>& cells, uint32_t& freeCells, uint64_t index) {
  if (!cells[index]) {
    cells[index] = 1;
    --freeCells;
  }
}

}  // namespace

const char* TextureResult::SpaceFullText() const {
  if (kind == kFirstPackerFull) return kFirstPackerFull_;
  if (kind == kSecondPackerFull) return kSecondPackerFull_;
  return "";
}

bool IsMarkerEntry(const PidEntry& entry) {
  return entry.textureKey == kMarkerKey && entry.width == kMarkerWidth && entry.stride == kMarkerStride;
}

// ---------------------------------------------------------------------------
// Page

bool TexturePage::Allocate(uint32_t width, uint32_t height, uint32_t& offset) {
  // An image is tried only at positions that are multiples of its own size in cells, numbered left
  // to right, then band by band. For 3 by 2 cells and a perBand of 10, candidate 12 lies in the
  // second band at cx = 6, cy = 2.
  const uint32_t cw = CellsFor(width), ch = CellsFor(height);
  if (cw > uint32_t(kPageCells) || ch > uint32_t(kPageCells)) return false;
  // Must come before the divisions below, which would otherwise divide by zero.
  if (cw == 0 || ch == 0) {  // an empty image takes no cells
    offset = base;
    return true;
  }
  if (cw * ch > freeCells) return false;
  const uint32_t perBand = kPageCells / cw, bands = kPageCells / ch;
  const uint32_t candidates = perBand * bands;
  // Each size in cells remembers where its search goes on. This is valid because cells only ever
  // turn from free to used here: a candidate once found blocked stays blocked. Code that freed
  // cells would have to reset these entries.
  uint16_t& resume = firstCandidate[(cw - 1) * kPageCells + (ch - 1)];
  for (uint32_t k = resume; k < candidates; ++k) {
    const uint32_t cy = (k / perBand) * ch, cx = (k % perBand) * cw;
    bool free = true;
    for (uint32_t y = cy; y < cy + ch && free; ++y)
      for (uint32_t x = cx; x < cx + cw; ++x)
        if (cells[y * kPageCells + x]) {
          free = false;
          break;
        }
    if (!free) continue;
    resume = uint16_t(k + 1);
    for (uint32_t y = cy; y < cy + ch; ++y)
      std::fill_n(cells.begin() + y * kPageCells + cx, cw, uint8_t(1));
    freeCells -= cw * ch;
    // Turns cells into bytes: with a stride of 512, cx = 3 and cy = 2 give base + 16 * 512 + 24 =
    // base + 8216.
    offset = base + kCellSide * cy * kSwpStride + kCellSide * cx;
    return true;
  }
  // Every candidate for this size is used up, so later calls with the same size skip the loop.
  resume = uint16_t(candidates);
  return false;
}

// Marks every cell of this page that the entry's bytes touch, even by a single texel. The entry
// may lie partly or wholly outside the page; the sums are in 64 bits so that offsets near 4 GB do
// not wrap.
void TexturePage::MarkCovered(const PidEntry& entry) {
  if (entry.width == 0 || entry.height == 0) return;
  const uint64_t rowBytes = uint64_t(entry.width) * (entry.bitsPerPixel == 16 ? 2 : 1);
  const uint64_t first = entry.swpOffset;
  const uint64_t last = first + uint64_t(entry.height - 1) * entry.stride + rowBytes;  // one past
  if (last <= base || first >= uint64_t(base) + kPageBytes) return;
  for (uint32_t y = 0; y < entry.height; ++y) {
    const uint64_t rowStart = first + uint64_t(y) * entry.stride;
    const uint64_t rowEnd = rowStart + rowBytes;
    // The page rows this texel row can touch: a row longer than 512 bytes may
    // run on into the next SWP row.
    for (uint64_t at = std::max<uint64_t>(rowStart, base); at < rowEnd && at < uint64_t(base) + kPageBytes;) {
      const uint64_t rel = at - base;
      const uint64_t pageRow = rel / kSwpStride, column = rel % kSwpStride;
      const uint64_t rowLimit = uint64_t(base) + pageRow * kSwpStride + kSwpStride;  // next SWP row
      // Columns from kPageSide on belong to the neighbouring page of the pair and are left for its
      // own call.
      if (column < kPageSide) {
        // Clips the run at the page's right edge. A run of 10 bytes from column 4 ends at column
        // 14 and marks cells 0 and 1.
        const uint64_t endColumn = std::min<uint64_t>(kPageSide, column + (rowEnd - at));
        for (uint64_t c = column / kCellSide; c * kCellSide < endColumn; ++c)
          SetUsed(cells, freeCells, (pageRow / kCellSide) * kPageCells + c);
      }
      at = rowLimit;
    }
    if (entry.stride == 0) break;  // every row covers the same bytes
  }
}

// ---------------------------------------------------------------------------
// Packer

TexturePacker::TexturePacker(uint32_t start, bool bounded, uint32_t end)
    : start_(start), next_(start), bounded_(bounded), pairLimit_(0) {
  // Counts the whole blocks that fit before `end`. When `end` is not past `start` the limit stays
  // 0, which also keeps the unsigned subtraction from wrapping, and AddPair then refuses at once.
  if (bounded && end > start) pairLimit_ = (end - start) / kSwpBlockSize;
}

// Adds the two pages that lie side by side in one block and returns the index of the left one, or
// -1 when the bound or the 32-bit offset range is reached. Pages are pushed two at a time, so a
// left page has an even index; Allocate relies on that.
long TexturePacker::AddPair() {
  if (bounded_ && pages_.size() / 2 >= pairLimit_) return -1;
  if (uint64_t(next_) + kSwpBlockSize > kOffsetLimit) return -1;
  TexturePage left, right;
  left.base = next_;
  right.base = next_ + kPageSide;
  pages_.push_back(left);
  pages_.push_back(right);
  next_ += kSwpBlockSize;
  return long(pages_.size() - 2);
}

bool TexturePacker::Allocate(uint32_t width, uint32_t height, bool chainMode, long& chainPair,
                             uint32_t& offset, uint32_t& stride) {
  // Takes the first page with room. In chain mode the first image placed fixes chainPair, and
  // later levels of the same texture skip that pair. Clearing the lowest bit of the index gives
  // the pair: pages 6 and 7 both belong to pair 6.
  for (size_t i = 0; i < pages_.size(); ++i) {
    const long pair = long(i & ~size_t(1));
    if (chainMode && chainPair >= 0 && pair == chainPair) continue;
    if (pages_[i].Allocate(width, height, offset)) {
      if (chainMode && chainPair < 0) chainPair = pair;
      stride = pages_[i].stride;
      return true;
    }
  }
  long left = AddPair();
  if (left < 0) return false;
  if (chainMode && chainPair < 0) chainPair = left;
  stride = pages_[size_t(left)].stride;
  return pages_[size_t(left)].Allocate(width, height, offset);
}

// ---------------------------------------------------------------------------
// Adder

void TextureAdder::Reset() {
  // The two paths are deliberately absent from this list: SetUp and Finish still name pidPath_ in
  // refusals they build after calling Reset.
  base_.Close();
  baseSize_ = 0;
  staged_.clear();
  stagedEnd_ = 0;
  open_ = false;
  spoiled_ = false;
  directory_.Clear();
  first_.reset();
  second_.reset();
  primaryStart_ = 0;
  chainMode_ = false;
  chainPair_ = -1;
}

Status TextureAdder::Open(const std::string& pidPath, const std::string& swpPath) {
  Reset();
  pidPath_ = pidPath;
  swpPath_ = swpPath;
  if (Status s = directory_.Load(pidPath); !s) {
    Reset();
    return s;
  }
  // From here on the base file is only read. New texels collect in staged_, and WriteSwp merges
  // them into a separate output.
  if (Status s = base_.OpenUpdate(swpPath); !s) {
    Reset();
    return s;
  }
  baseSize_ = base_.Size();
  return SetUp();
}

Status TextureAdder::OpenNew(const std::string& pidPath, const std::string& swpPath,
                           const TextureDirectory& directory, uint64_t swpSize) {
  Reset();
  pidPath_ = pidPath;
  swpPath_ = swpPath;
  directory_ = directory;
  // No base file is opened, so this size only says how long the page file is to be; LoadBaseBlock
  // supplies zeros for it.
  baseSize_ = swpSize;
  return SetUp();
}

// Sets up the two packers: first_ inside the directory's primary space, second_ past everything in
// use. A marker left by Finish lets first_ take up its old pages again; without one it starts at
// the first block boundary after the used bytes.
Status TextureAdder::SetUp() {
  const std::string& pidPath = pidPath_;
  const uint32_t available = directory_.available;
  primaryStart_ = uint32_t(std::min<uint64_t>(RoundUpToBlock(directory_.used), 0xFFFFFFFFu));
  if (!directory_.entries.empty() && IsMarkerEntry(directory_.entries.back())) {
    // Copied before pop_back destroys the entry. The marker is no image, so it must not reach the
    // loops over the entries below; Finish appends a new one.
    const PidEntry marker = directory_.entries.back();
    directory_.entries.pop_back();
    primaryStart_ = marker.swpOffset;
    first_.reset(new TexturePacker(primaryStart_, true, available));
    // The marker's height is a page count. Pages come in pairs, so a count of 3 gives 4 pages.
    while (first_->pages().size() < marker.height) {
      if (first_->AddPair() < 0) {
        // Read before Reset, which destroys first_.
        const std::string fit = std::to_string(first_->pairLimit() * 2);
        Reset();
        return Refuse(pidPath, "its packing marker counts " + std::to_string(marker.height) +
                                   " pages from offset " + std::to_string(marker.swpOffset) + ", but only " +
                                   fit + " fit in the primary texture space (" + std::to_string(available) +
                                   " bytes)");
      }
    }
    // The marker holds no record of which cells are taken, so that is worked out again from the
    // images themselves.
    for (TexturePage& page : first_->pages())
      for (const PidEntry& entry : directory_.entries) page.MarkCovered(entry);
  } else {
    first_.reset(new TexturePacker(primaryStart_, true, available));
  }
  // The second packer has no upper bound of its own, so it must start beyond both the primary
  // space and the end of the furthest image.
  uint64_t end = 0;
  for (const PidEntry& entry : directory_.entries) end = std::max(end, entry.End());
  end = std::max<uint64_t>(end, available);
  const uint64_t overflowStart = RoundUpToBlock(end);
  if (overflowStart >= kOffsetLimit) {
    Reset();
    return Refuse(pidPath, "its images reach past the 4 GB the page file's offsets can address");
  }
  second_.reset(new TexturePacker(uint32_t(overflowStart), false, 0));
  open_ = true;
  return Status();
}

// Finds room for one image or mip level, stages its texels and only then adds its entry, so that
// no entry refers to texels that failed to be staged.
TextureResult TextureAdder::Place(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t palette,
                                  uint32_t key, uint32_t mipTag, bool transparent, bool makeMips,
                                  bool occludes) {
  PidEntry entry;
  entry.entrySize = kPidEntrySize;
  entry.transparency = transparent ? kTransparentFlag : 0;
  entry.occlusion = occludes ? kOccludes : 0;
  uint32_t offset = 0, stride = kSwpStride;
  // With mips wanted, a 32 by 32 level goes to the second packer, while 16 by 16 and anything with
  // a side below 16 go to the first.
  if (width >= 16 && height >= 16 && !(width == 16 && height == 16) && makeMips) {
    if (!second_->Allocate(width, height, chainMode_, chainPair_, offset, stride)) {
      return TextureResult::Full(TextureResult::kSecondPackerFull, swpPath_);
    }
  } else {
    // The pair to avoid belongs to the second packer and means nothing in this one. Clearing the
    // flag for the rest of the chain is fine, because the levels only get smaller and stay in this
    // packer.
    chainMode_ = false;
    if (!first_->Allocate(width, height, chainMode_, chainPair_, offset, stride)) {
      return TextureResult::Full(TextureResult::kFirstPackerFull, swpPath_);
    }
  }
  entry.swpOffset = offset;
  entry.stride = stride;
  entry.width = width;
  entry.height = height;
  entry.bitsPerPixel = 8;
  entry.palette = palette;
  entry.textureKey = key;
  entry.mipTag = mipTag;
  if (Status s = WriteTexels(pixels, width, height, offset, stride); !s) return TextureResult::From(s);
  directory_.entries.push_back(entry);
  return TextureResult::kDone;
}

Status TextureAdder::WriteTexels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t offset,
                               uint32_t stride) {
  for (uint32_t r = 0; r < height && width > 0; ++r)
    if (Status s = Stage(uint64_t(offset) + uint64_t(r) * stride, pixels + size_t(r) * width, width); !s) return s;
  return Status();
}

// Fills `block`, which must already be kSwpBlockSize long. When the base ends inside the block,
// only the bytes it has are read and the rest stay zero.
Status TextureAdder::LoadBaseBlock(uint64_t index, std::vector<uint8_t>& block) const {
  std::fill(block.begin(), block.end(), uint8_t(0));
  const uint64_t start = index * kSwpBlockSize;
  if (!base_.IsOpen() || start >= baseSize_) return Status();  // past the old end: zeros
  return base_.ReadAt(start, block.data(), size_t(std::min<uint64_t>(kSwpBlockSize, baseSize_ - start)));
}

// Writes into memory copies of whole blocks, splitting the data at block boundaries. A block is
// loaded on its first touch, so the bytes around the new texels survive; a failed load leaves no
// copy behind.
Status TextureAdder::Stage(uint64_t offset, const uint8_t* data, size_t n) {
  while (n > 0) {
    const uint64_t index = offset / kSwpBlockSize;
    const size_t at = size_t(offset % kSwpBlockSize);
    const size_t take = std::min<size_t>(n, kSwpBlockSize - at);
    auto it = staged_.find(index);
    if (it == staged_.end()) {
      std::vector<uint8_t> block(kSwpBlockSize);
      if (Status s = LoadBaseBlock(index, block); !s) return s;
      it = staged_.emplace(index, std::move(block)).first;
    }
    std::copy_n(data, take, it->second.begin() + at);
    data += take;
    n -= take;
    offset += take;
    // Keeps the furthest byte staged, from which WriteSwp and Finish work out the new file size.
    stagedEnd_ = std::max(stagedEnd_, offset);
  }
  return Status();
}

Status TextureAdder::WriteSwp(SafeOutputFile& out) const {
  // The old bytes with the staged blocks in their places, padded with zero
  // bytes to a whole number of blocks.
  const uint64_t size = RoundUpToBlock(std::max(baseSize_, stagedEnd_));
  if (Status s = out.open(swpPath_); !s) return s;
  std::vector<uint8_t> block(kSwpBlockSize);
  for (uint64_t index = 0; index < size / kSwpBlockSize; ++index) {
    auto it = staged_.find(index);
    if (it != staged_.end()) {
      if (Status s = out.write(it->second.data(), it->second.size()); !s) return s;
    } else {
      if (Status s = LoadBaseBlock(index, block); !s) return s;
      if (Status s = out.write(block.data(), block.size()); !s) return s;
    }
  }
  return Status();
}

TextureResult TextureAdder::AddTexture(uint32_t width, uint32_t height, uint32_t colourCount,
                                       const uint8_t* pixels, const uint8_t* colours, uint32_t key,
                                       bool transparent, bool makeMips, bool occludes) {
  if (!IsOpen()) return TextureResult::From(Refuse("", "no texture directory is open for adding"));
  if (spoiled_) return TextureResult::From(Refuse(pidPath_, "an earlier addition failed; nothing more is added"));
  // The old entries are removed and levels are staged before the outcome is known. If a step
  // fails, the flag stays set and both AddTexture and Finish refuse, so a half-placed chain is
  // never saved.
  spoiled_ = true;  // until the whole chain is placed
  auto& entries = directory_.entries;
  // The levels of a chain share one key, so this drops the old texture with all its mips. The page
  // cells it covered stay marked as used.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [key](const PidEntry& e) { return e.textureKey == key; }),
                entries.end());
  const uint32_t palette = colourCount > 0 ? uint32_t(directory_.FindOrAddPalette(colourCount, colours)) : kNoPalette;
  chainMode_ = true;
  chainPair_ = -1;
  TextureResult ok = Place(pixels, width, height, palette, key, 0, transparent, makeMips, occludes);
  std::vector<uint8_t> level;
  // Mip levels halve the image while both sides are at least 16 and even.
  while (ok && makeMips && width >= 16 && height >= 16 && width % 2 == 0 && height % 2 == 0) {
    const uint32_t w = width / 2, h = height / 2;
    std::vector<uint8_t> half(size_t(w) * h);
    // The first pass reads the caller's pixels, later ones the previous level. The new level needs
    // its own buffer because the source is still being read.
    const uint8_t* from = level.empty() ? pixels : level.data();
    // Keeps the top-left texel of each 2 by 2 group, since palette indices cannot be averaged. The
    // source row length is the old width, so width and height change only afterwards.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) half[size_t(y) * w + x] = from[size_t(2 * y) * width + 2 * x];
    level.swap(half);
    width = w;
    height = h;
    const uint32_t tag = palette != kNoPalette ? (directory_.palettes[palette].tag & 0xFFF00000) : 0;
    // The palette tag gives the top 12 bits, height * 1024 the middle and the width the low byte:
    // a 32 by 32 level gives 0x8000 | 0x20 = 0x8020 below the tag.
    const uint32_t mipTag = tag | ((height * 1024) & 0x000FFF00) | (width & 0xFF);
    ok = Place(level.data(), width, height, palette, key, mipTag, transparent, makeMips, occludes);
  }
  chainMode_ = false;
  spoiled_ = !ok;
  return ok;
}

TextureResult TextureAdder::AddImage(const TextureImage& image, uint32_t key, bool makeMips, bool occludes) {
  // AddTexture takes bare pointers and cannot check lengths, so they are checked here.
  if (image.pixels.size() < size_t(image.width) * image.height || image.colours.size() < size_t(image.colourCount) * 4)
    return TextureResult::From(Refuse("", "image buffers are smaller than its sizes"));
  return AddTexture(image.width, image.height, image.colourCount, image.pixels.data(), image.colours.data(), key,
                    image.transparency, makeMips, occludes);
}

// Writes the PID, the page file and optionally the SPZ size as uncommitted outputs, then commits
// them together or leaves the PID and SWP to the caller through `staged`. Whatever the outcome,
// the adder ends up closed and must be opened again.
Status TextureAdder::Finish(const std::string& spzPath, StagedTextureFiles* staged) {
  if (staged && !spzPath.empty()) {
    Reset();
    return Refuse(spzPath, "an SPZ is not written beside a staged PID and SWP");
  }
  if (!IsOpen()) {
    Reset();
    return Refuse(pidPath_, "no texture directory is open to finish");
  }
  if (spoiled_) {
    Reset();
    return Refuse(pidPath_, "an addition failed; nothing was saved");
  }
  directory_.AssignPaletteTags();
  // Records where the first packer's pages begin and how many there are, which is what SetUp needs
  // to resume them. It has to be the last entry, the only place SetUp looks.
  if (!first_->pages().empty()) {
    PidEntry marker;
    marker.entrySize = kPidEntrySize;
    marker.swpOffset = first_->pages().front().base;
    marker.width = kMarkerWidth;
    marker.height = uint32_t(first_->pages().size());
    marker.stride = kMarkerStride;
    marker.bitsPerPixel = 0;
    marker.palette = 0;
    marker.textureKey = kMarkerKey;
    directory_.entries.push_back(marker);
  }
  directory_.used = first_->next();
  // The same sum as in WriteSwp, so the size word put into the SPZ matches the page file written.
  const uint64_t swpSize = RoundUpToBlock(std::max(baseSize_, stagedEnd_));
  StagedTextureFiles own;
  StagedTextureFiles& files = staged ? *staged : own;
  SafeOutputFile &pid = files.pid, &swp = files.swp, spz;
  std::vector<SafeOutputFile*> outputs = {&swp, &pid};
  const std::vector<uint8_t> pidBytes = directory_.Bytes();
  Status ok = WriteSwp(swp);
  if (ok) ok = pid.open(pidPath_);
  if (ok) ok = pid.write(pidBytes.data(), pidBytes.size());
  if (ok && !spzPath.empty()) {
    ok = WriteSpzWithSize(spzPath, uint32_t(swpSize), spz);
    outputs.push_back(&spz);
  }
  // Every old block has been copied: the old page file is closed before the
  // new one takes its place (Windows refuses to replace a file still open).
  base_.Close();
  if (staged) {
    Reset();
    return ok;
  }
  if (ok) ok = CommitAll(outputs);
  // Done after the commit, so that the time goes onto the new page file and not the one it
  // replaces.
  if (ok && !spzPath.empty()) CopyFileTime(spzPath, swpPath_);
  Reset();
  return ok;
}

#include <algorithm>
#include <cstring>

#include "core/Lzss.h"

uint64_t LzssMostOutput(size_t size) { return (uint64_t(size) + 16) / 17 * 144; }

LzssDecoder::LzssDecoder(LzssForm form, const uint8_t* data, size_t size)
    : at_(form.windowStart & kMask), in_(data), end_(data + size) {
  std::memset(window_, form.windowFill, sizeof window_);
  if (!data) end_ = in_ = nullptr;
}

size_t LzssDecoder::expand(uint8_t* out, size_t capacity) {
  uint8_t* const window = window_;
  const uint8_t* in = in_;
  const uint8_t* const end = end_;
  uint32_t at = at_;
  uint32_t flags = flags_;
  size_t n = 0;

  // The rest of a reference that the last buffer could not hold.
  while (copyLeft_ && n < capacity) {
    uint8_t c = window[copyFrom_++ & kMask];
    out[n++] = c;
    window[at] = c;
    at = (at + 1) & kMask;
    --copyLeft_;
  }

  while (!copyLeft_ && !finished_) {
    if (flags == 1) {
      groupStart_ = produced_ + n;
      if (in >= end) {
        finished_ = true;
        break;
      }
      // A whole group with room for its most input and output: no check
      // inside it.
      if (end - in >= 17 && capacity - n >= 144) {
        uint32_t bits = *in++;
        for (int k = 0; k < 8; ++k, bits >>= 1) {
          if (bits & 1) {
            uint8_t c = *in++;
            out[n++] = c;
            window[at] = c;
            at = (at + 1) & kMask;
          } else {
            uint32_t from = in[0] | (uint32_t(in[1] & 0xF0) << 4);
            uint32_t count = (in[1] & 0x0F) + 3u;
            in += 2;
            uint8_t* o = out + n;
            n += count;
            for (uint32_t i = 0; i < count; ++i) {
              uint8_t c = window[(from + i) & kMask];
              o[i] = c;
              window[at] = c;
              at = (at + 1) & kMask;
            }
          }
        }
        continue;
      }
      flags = uint32_t(*in++) | 0x100u;
    }
    // The end of the data is found before a full buffer stops the item, so
    // that a buffer filled by the last item still sees the end.
    if (flags & 1) {
      if (in >= end) {
        finished_ = true;
        break;
      }
      if (n >= capacity) break;
      uint8_t c = *in++;
      out[n++] = c;
      window[at] = c;
      at = (at + 1) & kMask;
    } else {
      if (end - in < 2) {
        cut_ = in < end;
        in = end;
        finished_ = true;
        break;
      }
      if (n >= capacity) break;
      uint32_t from = in[0] | (uint32_t(in[1] & 0xF0) << 4);
      uint32_t count = (in[1] & 0x0F) + 3u;
      in += 2;
      uint32_t now = uint32_t(std::min<size_t>(count, capacity - n));
      for (uint32_t i = 0; i < now; ++i) {
        uint8_t c = window[(from + i) & kMask];
        out[n++] = c;
        window[at] = c;
        at = (at + 1) & kMask;
      }
      copyFrom_ = from + now;
      copyLeft_ = count - now;
    }
    flags >>= 1;
  }

  in_ = in;
  at_ = at;
  flags_ = flags;
  produced_ += n;
  return n;
}

LzssExpansion ExpandLzssStream(LzssForm form, const uint8_t* data, size_t size, uint64_t expected, uint64_t limit,
                               std::vector<uint8_t>& out) {
  const uint64_t most = std::min<uint64_t>(limit, LzssMostOutput(size));
  uint64_t capacity = std::min(expected, most);
  out.resize(size_t(capacity));
  LzssDecoder decoder(form, data, size);
  size_t have = 0;
  for (;;) {
    have += decoder.expand(out.data() + have, out.size() - have);
    // A full buffer: is there more to come?
    if (!decoder.finished()) decoder.expand(out.data() + have, 0);
    if (decoder.finished() || have >= most) break;
    // More than expected: grow by half again, up to what the data can give.
    out.resize(size_t(std::min<uint64_t>(most, std::max<uint64_t>(have + 4096, have + have / 2))));
  }
  out.resize(have);
  return {decoder.cutReference(), decoder.lastGroupStart()};
}

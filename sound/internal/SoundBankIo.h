// Positioned reads and writes on the open bank file, shared by the bank's
// operations. They go straight to the file descriptor (after flushing what
// stdio holds) so that a short read or a failed write is always seen, and they
// leave the stdio stream resynchronised for other readers of the same file.
#pragma once
#include <cstdint>
#include <cstdio>

namespace soundbankio {

// Length of the open file, or -1 when it cannot be found.
int64_t FileLength(std::FILE* file);

// Reads exactly n bytes at pos; false on a short read or an error.
[[nodiscard]] bool ReadAt(std::FILE* file, uint64_t pos, void* out, size_t n);

// Writes exactly n bytes at pos; false when any byte could not be written.
[[nodiscard]] bool WriteAt(std::FILE* file, uint64_t pos, const void* data, size_t n);

// Cuts the file back to `length` bytes (undoing an append).
bool TruncateTo(std::FILE* file, uint64_t length);

// Moves the bytes [start, end) up by `distance`, backwards in chunks of 1 MiB.
[[nodiscard]] bool MoveRangeUp(std::FILE* file, uint64_t start, uint64_t end, uint64_t distance);

}  // namespace soundbankio

#pragma once
// Buffers of large replies, kept for the next large reply. Every worker thread
// allocates in a malloc arena of its own, so a freed buffer of many megabytes
// went back to the system and the next large reply, on whichever thread it
// came, faulted its memory in again page by page: a page of 20,000 rows spent
// more time in the kernel than in SQLite. A few buffers are kept for all threads.

#include <cstddef>
#include <string>

namespace vrnsrv {

// Buffers from this size on are kept.
constexpr std::size_t kKeptReplyBytes = std::size_t(1) << 20;

// An empty string; its storage is a kept buffer's, the smallest holding atLeast
// bytes, else the largest one, when any is kept. Nothing is taken for less than
// kKeptReplyBytes: a small reply would only hold a large buffer from a large one.
std::string takeReplyBuffer(std::size_t atLeast);

// Keeps s's storage for a later reply when it is large and the pool has room
// (or holds a smaller one it gives up for it); otherwise frees it.
void keepReplyBuffer(std::string&& s);

} // namespace vrnsrv

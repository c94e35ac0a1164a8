#pragma once
// Buffers of many megabytes (files and their Base64 text). Each fresh page of
// memory costs a fault when it is first written, and on a virtual machine a
// costly one: such buffers ask for huge pages where the system grants them on
// request, so filling 70 MB takes some 35 faults instead of some 18,000.
// Header-only: the HTTP client uses it too.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vrn {

// Only worth it from a few huge pages on.
constexpr std::size_t kBigBufferBytes = std::size_t(8) << 20;

// Advises the whole huge pages inside [data, data + size); untouched pages only benefit.
inline void adviseBigBuffer(void* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < kBigBufferBytes)
        return;
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const auto b = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto e = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (e > b)
        ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// An uninitialised buffer of that size, advised as above.
inline QByteArray bigBuffer(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    adviseBigBuffer(b.data(), std::size_t(b.capacity()));
    return b;
}

// A copy of many megabytes as a string (a request value), advised as above.
inline std::string bigString(const char* data, std::size_t size)
{
    std::string s;
    s.reserve(size);
    adviseBigBuffer(s.data(), s.capacity());
    s.assign(data, size);
    return s;
}

} // namespace vrn

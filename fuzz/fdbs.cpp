// The result-set reader over any payload; what it reads must write and read back.
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    vrn::MemTable t;
    if (!vrn::fdbs::read(json, t).ok) return 0;
    vrn::MemTable again;
    if (!vrn::fdbs::read(vrn::fdbs::write(t), again).ok) std::abort();
    if (again.rowCount() != t.rowCount() || again.columnCount() != t.columnCount()) std::abort();
    return 0;
}

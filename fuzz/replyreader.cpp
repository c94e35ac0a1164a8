// The reply reader over any bytes a server (or anyone on the path) may send.
#include "platform/data/replyreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const vrn::ReplyReader r = vrn::ReplyReader::parse(body);
    for (const QString& k : r.keys()) {
        (void)r.text(k);
        (void)r.bytes(k);
        (void)r.integer(k);
    }
    return 0;
}

// Base64 decoding of any text, and encoding that decodes back.
#include "platform/data/base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)vrn::base64Decode(bytes);
    if (vrn::base64Decode(vrn::base64Encode(bytes)) != bytes) std::abort();
    return 0;
}

// Fuzz target: the Base64 codec. Any bytes encode and decode back; any text decodes or is
// refused as a whole; the raw decoder never writes past the size it announces.

#include "qelv/core/base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qelv;
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    const std::string encoded = base64::encode(input);
    if (encoded.size() != base64::encodedSize(size))
        std::abort();
    bool ok = false;
    if (base64::decode(encoded, &ok) != input || !ok)
        std::abort();

    const std::string decoded = base64::decode(input, &ok);
    if (!ok && !decoded.empty())
        std::abort();

    // The raw decoder into a buffer of exactly the announced size (AddressSanitizer watches it).
    if (size % 4 == 0) {
        std::vector<char> dest(base64::decodedSize(input.data(), size));
        if (base64::decodeBuffer(input.data(), size, dest.data()) &&
            base64::encode(std::string_view(dest.data(), dest.size())).size() != size)
            std::abort();
    }
    return 0;
}

#pragma once

#include <string>
#include <utility>

namespace qelv::tripwire {

// Stores a failure's text where the caller asked for it.
inline void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace qelv::tripwire

#pragma once

// The system keeps its texts as UTF-8 std::string; Qt's widgets take QString.

#include <QString>

#include <string>

namespace qelv {

inline QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace qelv

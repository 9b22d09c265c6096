#pragma once

#include "qelv/pressa/global.h"

#include <stdexcept>
#include <string>

namespace qelv::pressa {

// Failure inside the report package; what() is the text for the caller.
class QELV_PRESSA_EXPORT ReportError : public std::runtime_error
{
public:
    explicit ReportError(const std::string &text);
    ~ReportError() override;
};

} // namespace qelv::pressa

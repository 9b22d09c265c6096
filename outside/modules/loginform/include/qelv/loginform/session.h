#pragma once

// The login module's session object, kept as the object "TPSession" of the operator bag. The
// shell calls DefaultEntered once the default sub-application has been entered, and
// CompanySwitchBlocked (non-zero: the company may not be changed now) before a company switch.

#include "qelv/core/object.h"

namespace qelv::loginform {

class __attribute__((visibility("default"))) TPSession : public TObject
{
public:
    virtual void DefaultEntered() = 0;
    virtual int CompanySwitchBlocked() = 0;
};

} // namespace qelv::loginform

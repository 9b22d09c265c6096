#pragma once

namespace qelv::message {

// Kind of the system's modal message dialog.
enum TMsgType {
    mtInfo = 0,
    mtError = 1,
    mtWarning = 2,
    mtConfirmA = 3,
    mtConfirmB = 4,
    mtConfirmC = 5
};

} // namespace qelv::message

#pragma once

// Declaration-state helpers of the exchange package shared with the withholding module: the
// record of changed declaration files, business parameters, and the steps other parts of the
// system attach to the application of declaration feedback.

#include "qelv/tolvar/global.h"

#include <functional>
#include <string>

namespace qelv::tolvar {

// Flag position (0-based) of a declaration file type in the changed-files record; -1 when the
// type has none.
TOLVAR_EXPORT int sbbUpdateFlag(int fileType);

// Refreshes the changed-files record (ParamStore's gpSBBUpdate) from the unsent declaration of
// the accounting month. False when the query fails.
TOLVAR_EXPORT bool GetSBBUpdateStatus();
// Marks a file type of the record's declaration changed or not, creating its rows when missing.
TOLVAR_EXPORT bool SetSBBUpdateStatus(int fileType, bool changed);

// A business parameter of configuration document "1017" ("" when absent).
TOLVAR_EXPORT void GetXML_YWCS(const std::string &name, std::string &value);

// Steps run while declaration feedback is applied, inside its transaction: merging correction
// rows, clearing backup rows, merging the summary table after the first successful feedback,
// and refreshing the payment details of a correction declaration. Unset steps do nothing.
struct FeedbackSteps
{
    std::function<bool(const std::string &wysbh)> mergeCorrectionRows;            // HBZCMXData
    std::function<bool(const std::string &wysbh)> clearBackupRows;                // ClearBakData
    std::function<bool(const std::string &wysbh)> mergeSummary;                   // HBXZHZBData
    std::function<bool(const std::string &wysbh, int sblx)> updatePaymentDetails; // UpdateJKMXXX
};
TOLVAR_EXPORT void setFeedbackSteps(FeedbackSteps steps);
TOLVAR_EXPORT FeedbackSteps feedbackSteps();

} // namespace qelv::tolvar

#pragma once

// What the two multi-month operations (6013, 6024) share inside the exchange.

#include <string>

namespace qelv::tolvar::ops {

// Applies the rows of one multi-month feedback file (GBK bytes): rows of months before
// ParamStore's gsFirstSBYF set sbbz (0 for SFCG "11", else 1), yhm, sbfk = SFCG and fkfs 0 on
// the agent's declarations of that month whose audit has not succeeded (sbfk <> 10); each row
// with SFCG "11" adds its line to msg. False for a file that is not a multi-month feedback file
// (1004029, or wrongTypeText for another WJLX than "02"), and, with failText replacing msg, for a
// failing statement, a month that is not six digits, a gsFirstSBYF that is not a number or an
// SFCG that is not a number.
bool applyMultiMonthsFeedback(const std::string &gbkBytes, int wrongTypeText, int failText,
                              std::string &msg);

} // namespace qelv::tolvar::ops

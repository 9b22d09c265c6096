// The operation table. Each line holds a business code and the entry of its operation, which the
// code's unit in this folder defines in this namespace as bool Entry(TComBuisin &, std::string &).
// The list both declares the entries and fills the table: an operation is its unit and its line.

#include "ops/operation.h"

#include <algorithm>
#include <iterator>

namespace qelv::tolvar::ops {

// clang-format off
#define QELV_EXCHANGE_OPERATIONS(OP) \
    OP(6001, DownLoadJDZSXX)         \
    OP(6002, DownLoadKJYWRJCXX)      \
    OP(6004, DownLoadGGXX)           \
    OP(6011, UpLoadYhzs)             \
    OP(6012, UpLoadSBSJ)             \
    OP(6013, UpLoadMultiMonthsSBSJ)  \
    OP(6021, DownLoadGXLBXX)         \
    OP(6022, DownLoadFKXX)           \
    OP(6024, DownLoadMultiMonthsFk)  \
    OP(6025, DownLoadCFJDS)          \
    OP(6026, DownLoadZNJ)            \
    OP(6027, UpLoadSKJN)
// clang-format on

#define QELV_DECLARE_ENTRY(code, entry) bool entry(TComBuisin &ex, std::string &msg);
QELV_EXCHANGE_OPERATIONS(QELV_DECLARE_ENTRY)
#undef QELV_DECLARE_ENTRY

namespace {

struct Operation
{
    int code;
    Entry entry;
};

#define QELV_TABLE_LINE(code, entry) {code, &entry},
constexpr Operation kOperations[] = {QELV_EXCHANGE_OPERATIONS(QELV_TABLE_LINE)};
#undef QELV_TABLE_LINE

} // namespace

Entry find(int code)
{
    const auto it = std::find_if(std::begin(kOperations), std::end(kOperations),
                                 [code](const Operation &op) { return op.code == code; });
    return it == std::end(kOperations) ? nullptr : it->entry;
}

} // namespace qelv::tolvar::ops

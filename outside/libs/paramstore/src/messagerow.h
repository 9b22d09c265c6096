#pragma once

// A row of a package's message table, and the causes and remedies many rows share.

namespace qelv::paramstore {

struct MessageRow
{
    long code;
    const char *text;
    const char *reason;
    const char *solution;
};

inline constexpr const char *kDbReason = "子应用数据库不能访问，或数据表缺失、损坏。";
inline constexpr const char *kDbSolution =
    "检查子应用的数据库连接和数据库文件，必要时从备份恢复后重试。";
inline constexpr const char *kBureauReason = "局端返回的信息不完整或格式不对。";
inline constexpr const char *kBureauSolution = "稍后重新获取；问题持续时联系局端技术支持。";
inline constexpr const char *kNothingToDo = "无需处理。";

} // namespace qelv::paramstore

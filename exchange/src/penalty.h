#pragma once

// Administrative penalty documents as the bureau's files carry them: one record element per
// document, its values in attributes named like the columns of the document's table.

#include "qelv/core/currency.h"
#include "qelv/tabula/tabula.h"

#include <QDomElement>

#include <initializer_list>
#include <string>

namespace qelv::tolvar::penalty {

// The text when a file holds a document of another withholding agent.
inline constexpr const char *kOtherAgent = "行政处罚信息下发文件不属于当前企业！";

// A fine read from the file: 0 when the text is not a number.
Currency amountOrZero(const std::string &text);

// True when every record (child element) of section carries the agent's KJYWRBM; a missing
// section has none.
bool allOfAgent(const QDomElement &section, const std::string &agent);

enum class Stored { Ok, LookupFailed, WriteFailed };

// Stores one document of the agent for its WYSBH in table (ZLXQGZTZS, SWXZCFGZS or SWXZCFJDS,
// one row per agent and declaration): inserted when there is none, otherwise overwritten and
// marked unsettled (CLZT 0). columns are the record's attributes to store besides WYSBH and
// KJYWRBM, in order; FJ is stored as an amount. insertExtra are further columns and values of
// a new row.
Stored storeDocument(const char *table, const QDomElement &record, const std::string &agent,
                     std::initializer_list<const char *> columns,
                     const tabula::Values &insertExtra = {});

} // namespace qelv::tolvar::penalty

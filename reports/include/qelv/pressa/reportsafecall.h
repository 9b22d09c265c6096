#pragma once

// The report package's call interface for other modules: print or preview a configured report,
// check the printer, and maintain the column list of a list report's configuration (the columns
// a user may show or hide). Every call answers true or false with a text in err and lets no
// exception through.

#include "qelv/pressa/global.h"

#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace qelv::pressa {

class DataSource;

// Lines "name=value" of parameters and titles.
using ParamList = std::vector<std::string>;

// The kind of dataset a report reads: rows of the database layer's query.
QELV_PRESSA_EXPORT bool IsSupportedDataSet(const DataSource *dataSet);

QELV_PRESSA_EXPORT bool PrintReport(const std::string &projectFile, const std::string &configFile,
                                    const std::string &setupFile, bool preview, bool showSetup,
                                    QWidget *appHandle, DataSource *dataSet,
                                    const ParamList *params, std::string &err);
QELV_PRESSA_EXPORT bool CheckPrinter(const std::string &setupFile, std::string &err);
QELV_PRESSA_EXPORT bool SetConfigFieldTitle(const std::string &configFile, const ParamList *titles,
                                            std::string &err);
QELV_PRESSA_EXPORT bool SetConfigIndexTitle(const std::string &configFile, const ParamList *titles,
                                            std::string &err);
QELV_PRESSA_EXPORT bool GetConfigFieldList(const std::string &configFile,
                                           std::vector<std::string> &fields, std::string &err);
QELV_PRESSA_EXPORT bool SetConfigFieldList(const std::string &configFile, const std::string &states,
                                           std::string &err);
QELV_PRESSA_EXPORT bool ConfigAdjustPos(const std::string &configFile, std::string &err);
QELV_PRESSA_EXPORT bool GetFlagHasCustomCols(const std::string &configFile, std::string &err);
QELV_PRESSA_EXPORT bool GetIsPositionType(const std::string &configFile, std::string &err);

} // namespace qelv::pressa

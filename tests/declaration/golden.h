#pragma once

// Files compared with the golden files of tests/declaration/golden: today's dates stand as
// placeholders; QELV_UPDATE_GOLDEN writes the golden file instead.

#include "db_fixture.h"

#include "qelv/core/datetime.h"
#include "qelv/core/gbk.h"
#include "qelv/testsupport/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace qelv::decltest {

inline std::string withPlaceholders(std::string bytes)
{
    const DateTime now = DateTime::now();
    for (const auto &[date, mark] : {std::pair{now.format("yyyy-mm-dd"), std::string("@DATE10@")},
                                     std::pair{now.format("yyyymmdd"), std::string("@DATE8@")}})
        for (std::size_t p = bytes.find(date); p != std::string::npos; p = bytes.find(date, p))
            bytes.replace(p, date.size(), mark);
    return bytes;
}

// folder: below tests/declaration/golden, ending in '/' ("" for the folder itself).
inline void expectGolden(const std::string &file, const std::string &golden,
                         const std::string &folder = {})
{
    const std::string got = withPlaceholders(testsupport::readFile(file));
    const std::string path = sourceDir() + "/tests/declaration/golden/" + folder + golden;
    if (std::getenv("QELV_UPDATE_GOLDEN")) {
        testsupport::writeFile(path, got);
        return;
    }
    EXPECT_EQ(got, testsupport::readFile(path)) << golden << "\n" << text::fromGbk(got);
}

} // namespace qelv::decltest

#pragma once

// The schema catalogue of the source tree (QELV_SOURCE_DIR, else the working folder) for tests
// that make declaration databases, and the two databases such a test runs on:
//
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, ::testing::Values(Db::Sqlite, Db::Maria), dbName);

#include "qelv/conduit/schema.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qelv::testsupport {

enum class Db { Sqlite, Maria };

inline std::string dbName(const ::testing::TestParamInfo<Db> &info)
{
    return info.param == Db::Sqlite ? "Sqlite" : "Maria";
}

inline std::string sourceDir()
{
    const char *s = std::getenv("QELV_SOURCE_DIR");
    return s ? s : ".";
}

// Loaded once per program.
inline const conduit::Catalogue &schemaCatalogue()
{
    static const conduit::Catalogue cat = conduit::Catalogue::load(sourceDir() + "/data/schema");
    return cat;
}

} // namespace qelv::testsupport

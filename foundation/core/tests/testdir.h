#pragma once

// A fresh temporary folder per test, removed afterwards. Files are read and written with
// qelv/testsupport/files.h.

#include <cstdlib>
#include <filesystem>
#include <string>

class TestDir
{
public:
    TestDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qelvcore-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TestDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TestDir(const TestDir &) = delete;
    TestDir &operator=(const TestDir &) = delete;

    std::string path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

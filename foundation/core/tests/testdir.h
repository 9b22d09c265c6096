#pragma once

// A fresh temporary folder per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

    static void write(const std::string &file, const std::string &bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path;
};

/*
 * Records each variable's earlier value before ScopedEnv changes it, and puts the values back when
 * the object is destroyed. Both set and unset call save first, so every change has a saved entry.
 * The destructor replays the entries newest first, so a variable changed twice ends at the value
 * it had before the first change.
 */
#pragma once

// Environment variables set or removed for a scope; the earlier values come back at its end.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelv::testsupport {

class ScopedEnv
{
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

    void set(const std::string &name, const std::string &value)
    {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string &name)
    {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    void save(const std::string &name)
    {
        const char *v = std::getenv(name.c_str());
        // A variable that was absent is stored as nullopt, so the destructor removes it again
        // rather than setting it to an empty value.
        m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace qelv::testsupport

#pragma once

#include <optional>
#include <string>

namespace nimbrel::test {

// Sets (or, with nothing, unsets) one environment variable for a scope, then puts it back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

} // namespace nimbrel::test

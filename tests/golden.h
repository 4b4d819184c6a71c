// Golden files of the outline tests (tests/data/golden/outline_*): where they live, whether a
// run rewrites them (VELTOR_UPDATE_GOLDEN=1, after a change that is meant to change the
// output), and tables of named digests of byte sequences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace golden {

inline std::string path(const std::string &name)
{
    return std::string(VELTOR_GOLDEN_DIR) + "/" + name;
}

inline bool updating()
{
    const char *value = std::getenv("VELTOR_UPDATE_GOLDEN");
    return value && std::string(value) == "1";
}

// 64-bit FNV-1a of the bytes, as 16 hex digits.
inline std::string digest(const std::vector<uint8_t> &bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A table file of "name<TAB>value" lines; names are the keys.
inline std::map<std::string, std::string> readTable(const std::string &name)
{
    std::map<std::string, std::string> table;
    std::ifstream in(path(name));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            table[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return table;
}

inline bool writeTable(const std::string &name, const std::map<std::string, std::string> &table)
{
    std::ofstream out(path(name));
    for (const auto &entry : table)
        out << entry.first << '\t' << entry.second << '\n';
    return static_cast<bool>(out);
}

} // namespace golden

// settings_reference: writes the settings reference (docs/settings.md), or checks that a file
// holds what it would write.
//   settings_reference OUT.md          write it
//   settings_reference --check FILE    exit 1 when FILE differs from what would be written
// Either way, a stored value or block without a text (or a text nothing uses) is listed and the
// exit status is 2; nothing is written then.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/settings_reference.h"

int main(int argc, char **argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!(argc == 2 && argv[1][0] != '-') && !check) {
        std::cerr << "usage: settings_reference OUT.md | settings_reference --check FILE\n";
        return 2;
    }
    const char *path = argv[argc - 1];
    std::vector<std::string> problems;
    const std::string text = settingsReference(&problems);
    if (!problems.empty()) {
        for (const std::string &p : problems)
            std::cerr << "settings_reference: " << p << "\n";
        std::cerr << "settings_reference: " << problems.size()
                  << " problem(s); add the texts in tools/settings_texts.cpp\n";
        return 2;
    }
    if (check) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream old;
        old << in.rdbuf();
        if (!in || old.str() != text) {
            std::cerr << path << " is out of date: run `cmake --build build --target settings_reference && "
                      << "build/settings_reference docs/settings.md`\n";
            return 1;
        }
        return 0;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "settings_reference: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

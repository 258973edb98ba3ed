// The source tree's layering: only the platform sets terminal modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Higher numbers are lower layers.
const std::map<std::string, int> kLevel = {
    {"ui", 1},     {"keyfuse", 1}, {"striper", 1}, {"tools", 1}, {"bench", 1},  {"edit", 2},
    {"zol", 2},    {"macros", 2},  {"sysx", 2},    {"shell", 2}, {"files", 2},  {"realtime", 3},
    {"screen", 4}, {"core", 5},    {"platform", 6},
};

struct Source {
    std::string folder, path, text;
};

std::vector<Source> Sources(bool withDrivers) {
    std::vector<Source> out;
    std::vector<std::string> folders;
    for (const auto& [folder, level] : kLevel) folders.push_back(folder);
    if (withDrivers) folders.push_back("drivers");
    for (const std::string& folder : folders) {
        fs::path dir = fs::path(WREN_SOURCE_DIR) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream f(e.path());
            std::stringstream ss;
            ss << f.rdbuf();
            out.push_back({folder, folder + "/" + e.path().filename().string(), ss.str()});
        }
    }
    return out;
}

TEST(Layers, OnlyThePlatformSetsTerminalModes) {
    const std::regex modes(R"re(\btc[gs]etattr\b|<termios\.h>)re");
    std::vector<std::string> wrong;
    for (const Source& s : Sources(false))
        if (s.folder != "platform" && std::regex_search(s.text, modes))
            wrong.push_back(s.path);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace

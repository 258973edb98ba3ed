// The source tree's layering: a folder includes only folders at its own
// level or below (programs > commands > realtime > screen > core >
// platform; shell/findfile is a leaf for everyone; the driver plug-ins see
// only the driver ABI; folders of one level do not include each other both
// ways round), the screen library knows nothing of songs (another program
// links it without them), the real-time kernel's own files never include
// the screen, and only the platform sets terminal modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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

// One source file held in memory. folder is the name the level rules are looked up by, path is
// folder/filename without the root, so it can go straight into a failure message, and text is the
// whole file unparsed.
struct Source {
    std::string folder, path, text;
};

// Collects the .cpp and .h files lying directly in each folder; subfolders are not entered.
// "drivers" has no entry in kLevel, so a caller that passes true must handle that folder before it
// calls kLevel.at(s.folder), which throws for a missing key.
std::vector<Source> Sources(bool withDrivers) {
    std::vector<Source> out;
    std::vector<std::string> folders;
    for (const auto& [folder, level] : kLevel) folders.push_back(folder);
    if (withDrivers) folders.push_back("drivers");
    for (const std::string& folder : folders) {
        fs::path dir = fs::path(WREN_SOURCE_DIR) / folder;
        // A folder that does not exist is skipped silently, so a wrong root gives an empty list
        // and not an error.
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

TEST(Layers, NoFolderIncludesOneAboveIt) {
    std::vector<Source> sources = Sources(true);
    // Every check here passes when there is nothing to check, so this guards against a root that
    // yields few or no files.
    ASSERT_GT(sources.size(), 50u);
    // Group 1 is the folder up to the first slash, group 2 the rest. Angle-bracket includes and
    // quoted names without a folder do not match. The raw text is searched, so an include inside a
    // comment counts too.
    const std::regex include(R"re(#\s*include\s+"([a-z]+)/([^"]+)")re");
    std::vector<std::string> wrong;
    for (const Source& s : sources) {
        for (std::sregex_iterator m(s.text.begin(), s.text.end(), include), end; m != end; ++m) {
            std::string folder = (*m)[1], file = (*m)[2];
            // The order of the cases matters: drivers must come first because it has no level, and
            // the findfile exception must come before the level comparison. Otherwise the included
            // folder's number may not be smaller: screen (4) including core (5) passes, core
            // including screen fails. A folder without a level passes.
            bool ok;
            if (s.folder == "drivers")
                ok = folder == "drivers" || (folder == "realtime" && file == "driverabi.h");
            else if (folder == "shell" && file.rfind("findfile.", 0) == 0)
                ok = true;
            else
                ok = !kLevel.count(folder) || kLevel.at(folder) >= kLevel.at(s.folder);
            if (!ok) wrong.push_back(s.path + " includes " + folder + "/" + file);
        }
    }
    // Violations are gathered first and printed together, so one run shows the full list.
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// Every "folder/file" a source includes.
std::vector<std::pair<std::string, std::string>> Includes(const Source& s) {
    // Static, so the pattern is compiled once and not again for each source file.
    static const std::regex include(R"re(#\s*include\s+"([a-z]+)/([^"]+)")re");
    std::vector<std::pair<std::string, std::string>> out;
    for (std::sregex_iterator m(s.text.begin(), s.text.end(), include), end; m != end; ++m)
        out.emplace_back((*m)[1], (*m)[2]);
    return out;
}

TEST(Layers, FoldersOfOneLevelDoNotIncludeEachOtherBothWays) {
    // The key is (including folder, included folder). emplace leaves an existing entry alone,
    // which is what keeps the first file found.
    std::map<std::pair<std::string, std::string>, std::string> sideways;  // first file that does it
    // The drivers are left out because the condition below calls kLevel.at(s.folder).
    for (const Source& s : Sources(false))
        for (const auto& [folder, file] : Includes(s))
            if (folder != s.folder && kLevel.count(folder) && kLevel.at(folder) == kLevel.at(s.folder) &&
                !(folder == "shell" && file.rfind("findfile.", 0) == 0))
                sideways.emplace(std::make_pair(s.folder, folder), s.path);
    std::vector<std::string> wrong;
    // One direction alone is allowed; only a pair whose reverse is also present is wrong. Such a
    // clash is in the map twice, and pair.first < pair.second reports it once: for edit and zol
    // the entry (edit, zol) is reported, with the file from each side.
    for (const auto& [pair, path] : sideways)
        if (pair.first < pair.second && sideways.count({pair.second, pair.first}))
            wrong.push_back(path + " and " + sideways.at({pair.second, pair.first}));
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(Layers, TheScreenKnowsNoSongAndTheKernelNoScreen) {
    const std::set<std::string> songHeaders = {"song.h", "tempo.h", "meter.h", "timebase.h", "trackcmd.h"};
    // Compared with the file name without its extension, so kernel.h and kernel.cpp both fall
    // under the rule. Other realtime files may include the screen, since it is a lower layer.
    const std::set<std::string> kernelFiles = {"kernel", "kin", "kout", "ksync", "kstate"};
    std::vector<std::string> wrong;
    for (const Source& s : Sources(false)) {
        std::string stem = fs::path(s.path).stem().string();
        bool kernel = s.folder == "realtime" && kernelFiles.count(stem);
        for (const auto& [folder, file] : Includes(s)) {
            if (s.folder == "screen" && folder == "core" && songHeaders.count(file))
                wrong.push_back(s.path + " includes core/" + file);
            if (kernel && folder == "screen") wrong.push_back(s.path + " includes screen/" + file);
        }
        // The word boundaries make this match gSong but not gSongList. A mention in a comment or a
        // string counts as well.
        if (s.folder == "screen" && std::regex_search(s.text, std::regex(R"(\bg(Song|TempoMap|MeterMap)\b)")))
            wrong.push_back(s.path + " reads the song's globals");
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(Layers, OnlyThePlatformSetsTerminalModes) {
    // Catches both the getting and the setting call, and the system header itself.
    const std::regex modes(R"re(\btc[gs]etattr\b|<termios\.h>)re");
    std::vector<std::string> wrong;
    for (const Source& s : Sources(false))
        if (s.folder != "platform" && std::regex_search(s.text, modes))
            wrong.push_back(s.path);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace

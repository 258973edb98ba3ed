// The source tree's layering, read as the build reads it.
//
// Every source file of every layered folder (subfolders too) is read, and
// every #include it holds is resolved the way the compiler resolves it: a
// quoted name beside the including file first, then from the source root
// (the one include directory); an angle-bracket name from the source root.
// What resolves to a file of the tree is an edge; system headers are not.
// The object files of the build are read too (nm): a symbol an object uses
// belongs to the folder whose object defines it, so a hand-written `extern`
// declaration is held to the same rules as an #include.
//
// The rules: a folder uses only folders at its own level or below
// (programs > commands > realtime > screen > core > platform); shell's
// findfile is a leaf for everyone; the driver plug-ins see only the driver
// ABI; keyfuse uses the macro-file code, core and the platform, nothing of
// the screen; striper uses the screen, the platform and what the screen
// itself stands on, nothing of songs; folders of one level do not use each
// other both ways round; only core (and the benchmarks) may write the song
// object itself (core/songstore.h, gSongStore); the screen library knows
// nothing of songs; the real-time kernel's own files never use the screen;
// no two modules (file pairs) include each other, directly or round a
// circle; only the platform sets terminal modes.
//
// WREN_LAYERS_SOURCE and WREN_LAYERS_OBJECTS point the test at another copy
// of the tree or another build (to see a rule fail on a planted fault).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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
// The song's modules in core: what the screen and striper never use.
const std::set<std::string> kSongModules = {"song",     "songreset", "tempo", "meter",
                                            "timebase", "ticks",     "trackcmd", "undo"};
// The song object itself, writable: core's own modules and the benchmarks
// (the tests are not layered) reach it; every other folder reads the const
// gSong and changes the song through core's operations.
const std::string kSongStoreHeader = "core/songstore.h";
const std::string kSongStoreSymbol = "gSongStore";
bool MayWriteTheSong(const std::string& fromPath) {
    std::string folder = fs::path(fromPath).begin()->string();
    return folder == "core" || folder == "bench";
}
// The real-time kernel's own files: they run at interrupt time.
const std::set<std::string> kKernelModules = {"kernel", "kin", "kout", "ksync", "kstate", "ktypes"};

fs::path Root() {
    const char* s = std::getenv("WREN_LAYERS_SOURCE");
    return s && *s ? fs::path(s) : fs::path(WREN_SOURCE_DIR);
}

fs::path Objects() {
    const char* s = std::getenv("WREN_LAYERS_OBJECTS");
    return s && *s ? fs::path(s) : fs::path(WREN_BINARY_DIR);
}

// A file of the tree by its path from the root ("core/song.h").
struct Unit {
    std::string folder, stem;  // "core", "song"
    std::string path;
};

Unit UnitOf(const std::string& path) {
    fs::path p(path);
    return {p.begin()->string(), p.parent_path().string() + "/" + p.stem().string(), path};
}

std::string FileStem(const std::string& path) { return fs::path(path).stem().string(); }

bool IsFindFile(const std::string& path) { return path == "shell/findfile.h" || path == "shell/findfile.cpp"; }

// Whether a file of folder `from` (path `fromPath`) may use file `to` (a
// path from the root).  The one rule for includes and for symbols.
bool MayUse(const std::string& fromPath, const std::string& toPath) {
    Unit from = UnitOf(fromPath), to = UnitOf(toPath);
    if (toPath == kSongStoreHeader) return MayWriteTheSong(fromPath);
    if (from.folder == to.folder) return true;
    if (from.folder == "drivers") return toPath == "realtime/driverabi.h";
    // Striper talks to its C1 driver; benchmarks and tools may drive a
    // driver's code directly.
    if (to.folder == "drivers")
        return (from.folder == "striper" && toPath == "drivers/capiabi.h") || from.folder == "bench" ||
               from.folder == "tools";
    if (IsFindFile(toPath)) return true;
    if (!kLevel.count(to.folder)) return true;
    if (from.folder == "keyfuse")
        return (to.folder == "macros" && FileStem(toPath) == "macrofile") || to.folder == "core" ||
               to.folder == "platform";
    if (from.folder == "striper")
        return to.folder == "screen" || to.folder == "platform" ||
               (to.folder == "core" && !kSongModules.count(FileStem(toPath)));
    if (from.folder == "screen" && to.folder == "core" && kSongModules.count(FileStem(toPath))) return false;
    if (from.folder == "realtime" && kKernelModules.count(FileStem(fromPath)) && to.folder == "screen")
        return false;
    return kLevel.at(to.folder) >= kLevel.at(from.folder);
}

struct Source {
    std::string path, text;  // path from the root
};

std::vector<Source> Sources() {
    std::vector<Source> out;
    std::vector<std::string> folders;
    for (const auto& [folder, level] : kLevel) folders.push_back(folder);
    folders.push_back("drivers");
    for (const std::string& folder : folders) {
        fs::path dir = Root() / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc")) continue;
            std::ifstream f(e.path());
            std::stringstream ss;
            ss << f.rdbuf();
            out.push_back({fs::relative(e.path(), Root()).generic_string(), ss.str()});
        }
    }
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
    return out;
}

// The files of the tree that a source includes, as paths from the root.
std::vector<std::string> Includes(const Source& s) {
    static const std::regex include(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    std::vector<std::string> out;
    std::istringstream lines(s.text);
    fs::path root = fs::weakly_canonical(Root());
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        std::vector<fs::path> tries;
        if (m[1] == "\"") tries.push_back(root / fs::path(s.path).parent_path() / std::string(m[2]));
        tries.push_back(root / std::string(m[2]));
        for (const fs::path& t : tries) {
            fs::path p = t.lexically_normal();
            std::string rel = p.lexically_relative(root).generic_string();
            if (rel.empty() || rel.rfind("..", 0) == 0 || !fs::is_regular_file(p)) continue;
            out.push_back(rel);
            break;
        }
    }
    return out;
}

TEST(Layers, TheIncludeReaderResolvesEveryForm) {
    // What the reader takes is what the rules see: every form here names a
    // file of the tree, and a system header names none.
    Source s{"realtime/kout.cpp",
             "#include \"realtime/kstate.h\"\n"
             "  #  include <core/song.h>\n"
             "#include \"../screen/screen.h\"\n"
             "#include \"kernel.h\"\n"
             "#include <vector>\n"
             "// #include \"ui/menus.h\" is a comment\n"};
    EXPECT_EQ(Includes(s), (std::vector<std::string>{"realtime/kstate.h", "core/song.h", "screen/screen.h",
                                                     "realtime/kernel.h"}));
}

TEST(Layers, NoFileUsesAFolderItMayNotInclude) {
    std::vector<Source> sources = Sources();
    ASSERT_GT(sources.size(), 50u);
    std::vector<std::string> wrong;
    for (const Source& s : sources)
        for (const std::string& to : Includes(s))
            if (!MayUse(s.path, to)) wrong.push_back(s.path + " includes " + to);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(Layers, FoldersOfOneLevelDoNotIncludeEachOtherBothWays) {
    std::map<std::pair<std::string, std::string>, std::string> sideways;  // first file that does it
    for (const Source& s : Sources()) {
        std::string from = UnitOf(s.path).folder;
        for (const std::string& to : Includes(s)) {
            std::string folder = UnitOf(to).folder;
            if (folder != from && kLevel.count(folder) && kLevel.count(from) && kLevel.at(folder) == kLevel.at(from) &&
                !IsFindFile(to))
                sideways.emplace(std::make_pair(from, folder), s.path);
        }
    }
    std::vector<std::string> wrong;
    for (const auto& [pair, path] : sideways)
        if (pair.first < pair.second && sideways.count({pair.second, pair.first}))
            wrong.push_back(path + " and " + sideways.at({pair.second, pair.first}));
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(Layers, TheScreenReadsNoSongGlobals) {
    std::vector<std::string> wrong;
    for (const Source& s : Sources())
        if (UnitOf(s.path).folder == "screen" && std::regex_search(s.text, std::regex(R"(\bg(Song|TempoMap|MeterMap)\b)")))
            wrong.push_back(s.path + " reads the song's globals");
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// The circles of modules (a file pair: "core/song" for song.h and song.cpp)
// that include each other, each as its sorted members.
std::vector<std::vector<std::string>> Circles(const std::vector<Source>& sources) {
    std::map<std::string, std::set<std::string>> edges;
    for (const Source& s : sources) {
        std::string from = UnitOf(s.path).stem;
        edges[from];
        for (const std::string& to : Includes(s))
            if (UnitOf(to).stem != from) edges[from].insert(UnitOf(to).stem);
    }
    // Tarjan's strongly connected components.
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> out;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        for (const std::string& w : edges[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack.count(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::vector<std::string> circle;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            circle.push_back(w);
        } while (w != v);
        if (circle.size() > 1) {
            std::sort(circle.begin(), circle.end());
            out.push_back(circle);
        }
    };
    std::vector<std::string> nodes;
    for (const auto& [v, to] : edges) nodes.push_back(v);
    for (const std::string& v : nodes)
        if (!index.count(v)) visit(v);
    std::sort(out.begin(), out.end());
    return out;
}

// No two modules include each other, directly or round a longer circle: a
// circle found is printed with its members.
TEST(Layers, NoModulesIncludeEachOtherRoundACircle) {
    EXPECT_EQ(Circles(Sources()), std::vector<std::vector<std::string>>{});
}

TEST(Layers, TheCircleFinderFindsACircle) {
    std::vector<Source> sources = {{"core/a.h", "#include \"core/b.h\"\n"},
                                   {"core/b.cpp", "#include \"c.h\"\n"},
                                   {"core/c.h", "#include <core/a.h>\n"},
                                   {"core/d.h", "#include \"core/a.h\"\n"}};
    // Only files that exist resolve: the finder is run on names of the tree
    // through the rules' own resolver, so the fixture writes them out.
    fs::path dir = fs::temp_directory_path() / ("layers-circle-" + std::to_string(::getpid()));
    fs::create_directories(dir / "core");
    for (const Source& s : sources) std::ofstream(dir / s.path) << s.text;
    std::ofstream(dir / "core/b.h") << "";
    ::setenv("WREN_LAYERS_SOURCE", dir.c_str(), 1);
    auto circles = Circles(sources);
    ::unsetenv("WREN_LAYERS_SOURCE");
    fs::remove_all(dir);
    EXPECT_EQ(circles, (std::vector<std::vector<std::string>>{{"core/a", "core/b", "core/c"}}));
}

// --- symbols ---------------------------------------------------------------

// An object file of the build and the source file it was compiled from.
struct Object {
    fs::path file;
    std::string source;  // path from the root, e.g. "core/song.cpp"
};

// Objects are BUILD/<dir>/CMakeFiles/<target>.dir/<path of the source>.o,
// the path from <dir> when the source lies in the folder of its CMakeLists.
std::vector<Object> ObjectFiles() {
    std::vector<Object> out;
    fs::path build = Objects();
    for (auto it = fs::recursive_directory_iterator(build); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory() && (p.filename() == "tests" || p.filename() == "Testing" ||
                                   p.filename() == "_deps" || p.filename().string().rfind("scratch", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        std::string name = p.filename().string();
        if (!it->is_regular_file() || name.size() < 6 || name.substr(name.size() - 6) != ".cpp.o") continue;
        // Find the <target>.dir component.
        std::vector<std::string> parts;
        for (const auto& c : p.lexically_relative(build)) parts.push_back(c.string());
        size_t at = parts.size();
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].size() > 4 && parts[i].substr(parts[i].size() - 4) == ".dir") at = i;
        if (at == parts.size() || at < 1 || parts[at - 1] != "CMakeFiles") continue;
        std::string source;
        for (size_t i = 0; i + 2 < at; ++i) source += parts[i] + "/";  // the CMakeLists folder
        for (size_t i = at + 1; i < parts.size(); ++i) source += (i > at + 1 ? "/" : "") + parts[i];
        source = source.substr(0, source.size() - 2);  // drop ".o"
        if (source.rfind("__/", 0) == 0 || source.find("/__/") != std::string::npos) continue;  // from elsewhere
        std::string folder = UnitOf(source).folder;
        if (kLevel.count(folder) || folder == "drivers") out.push_back({p, source});
    }
    return out;
}

// nm -P of one object: (name, type) of every symbol.
std::vector<std::pair<std::string, char>> Symbols(const fs::path& object) {
    std::vector<std::pair<std::string, char>> out;
    std::string command = "nm -P '" + object.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream in(line);
        std::string name, type;
        if (in >> name >> type && type.size() == 1) out.emplace_back(name, type[0]);
    }
    return out;
}

TEST(Layers, NoObjectUsesASymbolOfAFolderItMayNotInclude) {
    std::vector<Object> objects = ObjectFiles();
    ASSERT_GT(objects.size(), 50u) << "no object files under " << Objects();
    std::map<std::string, std::vector<std::string>> definedBy;  // symbol -> sources defining it
    std::vector<std::pair<const Object*, std::string>> uses;
    for (const Object& o : objects)
        for (const auto& [name, type] : Symbols(o.file)) {
            // Strong definitions only: inline and template code (weak) is
            // compiled into every user and is checked at its #include.
            if (std::string("TDBR").find(type) != std::string::npos) definedBy[name].push_back(o.source);
            if (type == 'U') uses.emplace_back(&o, name);
        }
    ASSERT_GT(definedBy.size(), 1000u);
    std::set<std::string> wrong;
    for (const auto& [o, name] : uses) {
        auto d = definedBy.find(name);
        if (d == definedBy.end()) continue;  // a library's
        if (name == kSongStoreSymbol && !MayWriteTheSong(o->source)) {
            wrong.insert(o->source + " uses " + name + ", the song's writable object");
            continue;
        }
        if (std::none_of(d->second.begin(), d->second.end(),
                         [&](const std::string& to) { return MayUse(o->source, to); }))
            wrong.insert(o->source + " uses " + name + " of " + d->second.front());
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(Layers, OnlyThePlatformSetsTerminalModes) {
    const std::regex modes(R"re(\btc[gs]etattr\b|<termios\.h>)re");
    std::vector<std::string> wrong;
    for (const Source& s : Sources())
        if (UnitOf(s.path).folder != "platform" && std::regex_search(s.text, modes)) wrong.push_back(s.path);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace

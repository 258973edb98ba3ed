// The file browser on a folder of 5,000 files with the comment previews on:
// from the command to the first drawn list (the list read, sorted and
// previewed, the window drawn), on the headless screen.  The browser is
// closed by an Escape that is ready at once, so each run is one open.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/heapmem.h"
#include "files/browser.h"
#include "files/comments.h"
#include "files/songfile.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "screen/event.h"
#include "screen/keys.h"
#include "screen/screen.h"

namespace {

int KeyReady() { return 1; }
int16_t ReadEscape() { return kKeyEsc; }

std::string Slurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

void Put(const std::string& path, const std::string& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Half work files with comments, a quarter without, a quarter MIDI files.
std::string MakeFolder(int files) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/wrenbrowse.XXXXXX";
    if (!mkdtemp(dir.data())) return "";
    StartSongData();
    SaveSongFile((dir + "/plain.tmp.wrk").c_str());
    SetCommentsText("A song of the five thousand\nsecond line\n", 40);
    SaveSongFile((dir + "/noted.tmp.wrk").c_str());
    std::string plain = Slurp(dir + "/plain.tmp.wrk"), noted = Slurp(dir + "/noted.tmp.wrk");
    unlink((dir + "/plain.tmp.wrk").c_str());
    unlink((dir + "/noted.tmp.wrk").c_str());
    std::string midi("MThd\0\0\0\6\0\1\0\0\0\x60", 14);
    for (int i = 0; i < files; ++i) {
        char name[64];
        int kind = i % 4;
        std::snprintf(name, sizeof name, "/song%05d.%s", i, kind == 3 ? "mid" : "wrk");
        Put(dir + name, kind == 3 ? midi : kind == 2 ? plain : noted);
    }
    return dir;
}

void BM_BrowserFirstDraw(benchmark::State& state) {
    initHeap(1, 1u << 16, 0);
    SetDisplayBackend(HeadlessDisplay());
    ScreenInit();
    std::string dir = MakeFolder(int(state.range(0)));
    char old[4096];
    if (dir.empty() || !getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) {
        state.SkipWithError("no folder");
        return;
    }
    SetKeyReadyHook(KeyReady);
    SetKeyReaderHook(ReadEscape);
    SetBrowserCommentMode(true);
    for (auto _ : state) {
        std::string path;
        benchmark::DoNotOptimize(RunBrowser(&path, "*.WRK", "*.MID"));
    }
    SetKeyReadyHook(nullptr);
    SetKeyReaderHook(nullptr);
    if (chdir(old) != 0) state.SkipWithError("cannot go back");
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) state.SkipWithError("cannot clean up");
    ScreenShutdown();
    SetDisplayBackend(nullptr);
}
BENCHMARK(BM_BrowserFirstDraw)->Arg(5000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

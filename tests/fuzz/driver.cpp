// A small mutation driver for the fuzz targets, so that they run in the
// ordinary test command under gcc and the sanitizers.  It loads every file
// of the corpus folders given on the command line as seeds, then mutates
// them (bit flips, byte changes, inserts, deletes, splices, truncation) and
// feeds the results to LLVMFuzzerTestOneInput until the time is up.
//
//   NAME_fuzz [--seconds=N] [--runs=N] [--seed=N] [CORPUS_DIR_OR_FILE...]
//
// Without --seconds the time comes from WREN_FUZZ_SECONDS as the process
// finds it, so that the test command's time can be changed when the tests
// run; 15 seconds when that is unset too.
//
// A crash or sanitizer report ends the process with a failure; the input
// that caused it is written to ./crash-NAME for reproduction.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Mutate(Bytes& b, const std::vector<Bytes>& pool, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : size_t(0); };
    int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 8) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!b.empty()) b[pick(b.size())] = uint8_t(rng());
            break;
        case 2: {
            static const uint8_t special[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 10, 13, 0x0C, '=', '[', ']'};
            if (!b.empty()) b[pick(b.size())] = special[rng() % sizeof special];
            break;
        }
        case 3:
            b.insert(b.begin() + long(pick(b.size() + 1)), uint8_t(rng()));
            break;
        case 4:
            if (!b.empty()) {
                size_t at = pick(b.size());
                size_t n = 1 + pick(std::min<size_t>(16, b.size() - at));
                b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + n)));
            }
            break;
        case 5:
            if (!b.empty()) b.resize(pick(b.size()));
            break;
        case 6: {
            const Bytes& other = pool[pick(pool.size())];
            if (!other.empty()) {
                size_t from = pick(other.size());
                size_t n = 1 + pick(other.size() - from);
                b.insert(b.begin() + long(pick(b.size() + 1)), other.begin() + long(from),
                         other.begin() + long(from + n));
            }
            break;
        }
        case 7:
            if (b.size() >= 2) {
                // Duplicate a run in place: grows repeated structures.
                size_t at = pick(b.size());
                size_t n = 1 + pick(std::min<size_t>(64, b.size() - at));
                Bytes run(b.begin() + long(at), b.begin() + long(at + n));
                b.insert(b.begin() + long(at), run.begin(), run.end());
            }
            break;
        }
    }
    if (b.size() > (1u << 20)) b.resize(1u << 20);
}

std::vector<uint8_t>* gCurrent = nullptr;
std::string gCrashName;

// Writes the input in flight, so that a failing case can be replayed.
void SaveCurrent() {
    if (!gCurrent) return;
    if (FILE* f = std::fopen(gCrashName.c_str(), "wb")) {
        std::fwrite(gCurrent->data(), 1, gCurrent->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "failing input written to %s\n", gCrashName.c_str());
    }
    gCurrent = nullptr;
}

void OnDeath(int sig) {
    SaveCurrent();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

double SecondsFromEnvironment() {
    const char* env = std::getenv("WREN_FUZZ_SECONDS");
    return env && *env ? std::atof(env) : 15;
}

}  // namespace

extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

int main(int argc, char** argv) {
    double seconds = -1;
    long runs = -1;
    uint64_t seed = 12345;
    std::vector<Bytes> pool;
    const char* name = argv[0];
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) {
            if (a.size() > 10) seconds = std::atof(a.c_str() + 10);
        } else if (a.rfind("--runs=", 0) == 0) {
            runs = std::atol(a.c_str() + 7);
        } else if (a.rfind("--seed=", 0) == 0) {
            seed = std::strtoull(a.c_str() + 7, nullptr, 10);
        } else if (std::filesystem::is_directory(a)) {
            for (auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) pool.push_back(ReadFile(e.path()));
        } else if (std::filesystem::is_regular_file(a)) {
            pool.push_back(ReadFile(a));
        }
    }
    if (seconds < 0) seconds = SecondsFromEnvironment();
    if (pool.empty()) pool.push_back({});
    // Every seed once as it is.
    for (const Bytes& b : pool) LLVMFuzzerTestOneInput(b.data(), b.size());

    std::mt19937_64 rng(seed);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long n = 0;
    Bytes cur;
    gCrashName = std::string("crash-") + std::filesystem::path(name).filename().string();
    std::signal(SIGSEGV, OnDeath);
    std::signal(SIGABRT, OnDeath);
    std::signal(SIGFPE, OnDeath);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);
    while (runs < 0 ? std::chrono::steady_clock::now() < end : n < runs) {
        cur = pool[rng() % pool.size()];
        Mutate(cur, pool, rng);
        gCurrent = &cur;
        LLVMFuzzerTestOneInput(cur.data(), cur.size());
        gCurrent = nullptr;
        // Interesting inputs are not tracked (no coverage here); keep a few
        // mutants so that the search walks away from the seeds.
        if (pool.size() < 256 && (rng() % 64) == 0) pool.push_back(cur);
        ++n;
    }
    if (runs < 0)
        std::printf("%s: %ld inputs in %g s, no crash\n", std::filesystem::path(name).filename().c_str(), n,
                    seconds);
    else
        std::printf("%s: %ld inputs, no crash\n", std::filesystem::path(name).filename().c_str(), n);
    return 0;
}

// The merge (see keyfuse.h).
#include "keyfuse/keyfuse.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "macros/macrofile.h"
#include "platform/onekey.h"
#include "platform/readfile.h"

namespace {

// Merges two macro files through one table in memory. KeyfuseRun checks the arguments and has
// ReadInto pass each file in turn to MacroFileRead, which calls Define back for the macros it
// finds. Define supplies room for the keys and, for a hotkey already in the table, asks the user
// through AskVersion. They share one Merge, where Define leaves the reason for a refusal so that
// ReadInto can word the error. The used slots are written over the second file only after both
// reads succeeded.
constexpr int kSlots = 64;
constexpr const char kTitle[] = "KEYFUSE - macro file merge for WRENPRO, version 4.0 (2026)";
constexpr const char kNotice[] = "Adds the keyboard macros of one macro file to another.";

struct Macro {
    bool used = false;
    int16_t hotkey = 0;
    std::vector<int16_t> keys;
};

enum class Failure { None, TooMany, NoMemory, NoAnswer };

// The state of one run, handed to Define as its context pointer. The file names and streams have
// no defaults and must be set before the first read.
struct Merge {
    Macro table[kSlots];
    const char* file1;
    const char* file2;
    FILE* in;
    FILE* out;
    std::vector<int16_t> skipped;  // the keys of a record whose older version stays
    Failure failure = Failure::None;
};

// '1' or '2', or 0 when the input ended first.
int AskVersion(Merge* m) {
    for (;;) {
        std::fprintf(m->out, "Press 1 or 2: ");
        std::fflush(m->out);
        int c;
        // Line ends are swallowed here without a new prompt. Typing x, Enter, 1 therefore shows
        // the prompt twice: once at the start and once after the x.
        do c = ReadOneKey(m->in);
        while (c == '\n' || c == '\r');
        if (c == EOF) {
            std::fprintf(m->out, "\n");
            return 0;
        }
        std::fprintf(m->out, "%c\n", c);
        if (c == '1' || c == '2') return c;
    }
}

// Returns room for count keys. On a refusal it sets failure before returning null, which is how
// ReadInto tells a full table or a missing answer from a bad file.
int16_t* Define(void* context, int16_t hotkey, uint16_t count) {
    Merge* m = static_cast<Merge*>(context);
    for (Macro& mac : m->table) {
        if (!mac.used || mac.hotkey != hotkey) continue;
        char name[kKeyNameMax];
        std::fprintf(m->out, "Duplicate hotkey `%s'\a\n", KeyName(hotkey, name));
        std::fprintf(m->out, "Use version from (1) %s OR (2) %s?\n", m->file1, m->file2);
        int answer = AskVersion(m);
        if (answer == 0) {
            m->failure = Failure::NoAnswer;
            return nullptr;
        }
        // The table keeps its keys, but the reader still needs somewhere to put the ones from the
        // file, so it gets the scratch vector.
        if (answer == '1') {
            m->skipped.assign(count, 0);
            return m->skipped.data();
        }
        // The newer keys take over the same slot, so the macro keeps its place in the output
        // order.
        mac.keys.assign(count, 0);
        return mac.keys.data();
    }
    for (Macro& mac : m->table) {
        if (mac.used) continue;
        try {
            mac.keys.assign(count, 0);
        } catch (const std::bad_alloc&) {
            m->failure = Failure::NoMemory;
            return nullptr;
        }
        // Marked used only once the keys have their memory, so a failed allocation leaves the slot
        // free.
        mac.used = true;
        mac.hotkey = hotkey;
        return mac.keys.data();
    }
    m->failure = Failure::TooMany;
    return nullptr;
}

void Error(FILE* out, const char* what, const char* detail) { std::fprintf(out, "\nERROR: %s, %s\n", what, detail); }

void Usage(FILE* out) {
    static const char* const lines[] = {
        "\nUsage: KEYFUSE <file1> <file2>",
        " Adds macros from <file1> to <file2>.",
        " (The resulting combination is put in <file2>)",
        " If duplicate hotkeys, asks you which file's version to use.",
        "\n Example:",
        "\tKEYFUSE NEW.MAC WRENFOLD.MAC",
        " adds macros from NEW.MAC to WRENFOLD.MAC.",
    };
    for (const char* l : lines) std::fprintf(out, "%s\n", l);
}

// Reads one file into the table; false after a reported failure.
bool ReadInto(Merge* m, const char* name) {
    MacroFileResult r = MacroFileRead(name, Define, m);
    if (r == MacroFileResult::Ok) return true;
    // A reason left by Define comes first. With None the reader itself turned the file down, and
    // its result picks the text.
    switch (m->failure) {
    case Failure::TooMany:
        Error(m->out, "Too many macros", "");
        break;
    case Failure::NoMemory:
        Error(m->out, "Out of memory", "");
        break;
    case Failure::NoAnswer:
        Error(m->out, "No answer on the input", "nothing changed");
        break;
    case Failure::None:
        Error(m->out,
              r == MacroFileResult::Absent       ? "Cannot open file"
              : r == MacroFileResult::NotRegular ? ReadFileErrorText(kSafeFileNotRegular)
                                                 : "Not a valid macro file",
              name);
        break;
    }
    return false;
}

}  // namespace

int KeyfuseRun(int argc, const char* const* argv, FILE* in, FILE* out) {
    std::fprintf(out, "%s\n%s\n", kTitle, kNotice);
    // The program name is not counted, so two file names give argc 2. Further arguments are
    // ignored.
    if (argc < 2) {
        Usage(out);
        return kKeyfuseUsage;
    }
    auto m = std::make_unique<Merge>();
    m->file1 = argv[0];
    m->file2 = argv[1];
    m->in = in;
    m->out = out;
    // The order matters: file1 must be in the table first for answer 1 to mean its version. If
    // file1 fails, file2 is not read. A missing file2 also ends the merge here, since Absent is
    // not Ok.
    if (!ReadInto(m.get(), m->file1) || !ReadInto(m.get(), m->file2)) return kKeyfuseCannotRead;
    // The views point into the key vectors of the table, so the table must stay untouched until
    // the write is over.
    std::vector<MacroView> views;
    for (const Macro& mac : m->table)
        if (mac.used) views.push_back(MacroView{mac.hotkey, uint16_t(mac.keys.size()), mac.keys.data()});
    std::string error;
    if (!MacroFileWrite(m->file2, views.data(), int(views.size()), &error)) {
        Error(out, "Cannot open file", m->file2);
        return kKeyfuseCannotWrite;
    }
    std::fprintf(out, "Done: Merged %s into %s\n", m->file1, m->file2);
    return kKeyfuseDone;
}

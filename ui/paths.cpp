// The file report of "wrenpro --paths" (see paths.h).
#include "ui/paths.h"

#include <climits>
#include <string>

#include "realtime/drvload.h"
#include "shell/findfile.h"

namespace {

enum class Search { Program, User, Driver };

// One line of the report. The writer text is the start of a sentence that PrintPaths ends with the
// target path or with "nowhere", so it must read well before both.
struct FileRow {
    const char* name;
    Search search;
    const char* writer;   // who writes it, null for files only read
};

const FileRow kRows[] = {
    {"ORBITA.INI", Search::Program, "the setup (-S) saves"},
    {"WRENFOLD.MAC", Search::User, "macro changes are saved at exit"},
    {"WRENFOLD.SXT", Search::Program, nullptr},
    {"wf4pro.hlp", Search::Program, nullptr},
    {"MIDIPORT.DRV", Search::Driver, "the setup saves driver parameters"},
    {"TIMER.DRV", Search::Driver, nullptr},
};

// An empty result means the file was not found. The path is copied into the returned string
// because the buffer ends with this call.
std::string Found(const FileRow& row) {
    char path[PATH_MAX];
    switch (row.search) {
    case Search::Program: return FindProgramFile(row.name, path, sizeof path) ? path : "";
    case Search::User: return FindUserFile(row.name, path, sizeof path) ? path : "";
    case Search::Driver: return FindDriverFile(row.name);
    }
    return "";
}

}  // namespace

void PrintPaths(FILE* out) {
    std::string user = UserConfigFolder();
    std::fprintf(out, "%-13s %s\n", "user folder", user.empty() ? "(none: neither XDG_CONFIG_HOME nor HOME is set)" : user.c_str());
    for (const FileRow& row : kRows) {
        std::string found = Found(row);
        std::fprintf(out, "%-13s %s\n", row.name, found.empty() ? "not found" : found.c_str());
        // A file that is only read has no place for writing to report, so its row ends with where
        // it was found.
        if (!row.writer) continue;
        char target[PATH_MAX];
        if (PlaceForWriting(found.c_str(), row.name, target, sizeof target, false)) {
            // The second line appears when a save goes somewhere other than the copy in use, for
            // example read from the program's folder but written to the user's. A file not found
            // has an empty found path, so its target is printed too.
            if (found != target) std::fprintf(out, "%-13s %s to %s\n", "", row.writer, target);
        } else {
            std::fprintf(out, "%-13s %s nowhere: no user folder\n", "", row.writer);
        }
    }
}

// Finding the program's data files along WREN, PATH, its own folder and
// the installed folders beside it.
#include "shell/findfile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns a file name into an absolute path that survives a change of the current folder.
// FindProgramFile tries its remembered answer first, then takes a name with a slash as it stands
// or walks the folder lists and the installed folders. FindFileInFolder does the matching for each
// of those folders, and Answer copies the result out. A path too long for the caller's buffer
// counts as a miss there, so the walk goes on to the next folder.
std::string gProgramPath;
std::string gProgramDir;
bool gProgramDirKnown = false;
std::string gLastName;
std::string gLastPath;

bool IsRegularFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& dir, const char* name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The size must exceed the length because the terminator is copied too: a 10-character path needs
// 11 bytes. On false the buffer is untouched.
bool Answer(const std::string& found, char* path, size_t size) {
    if (!path || found.size() >= size) return false;
    std::memcpy(path, found.c_str(), found.size() + 1);
    return true;
}

// "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a name without a slash gives "".
std::string DirectoryOf(const std::string& file) {
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Tries each folder of a ":"-separated list in turn.
bool SearchList(const char* list, const char* name, char* path, size_t size) {
    if (!list) return false;
    const char* p = list;
    for (;;) {
        const char* colon = std::strchr(p, ':');
        // "a::b" yields "a", "" and "b". A variable that is set but empty still yields one empty
        // folder, whereas an unset one is skipped above.
        std::string folder(p, colon ? size_t(colon - p) : std::strlen(p));
        if (FindFileInFolder(folder.c_str(), name, path, size)) return true;
        if (!colon) return false;
        p = colon + 1;
    }
}

// The program's own folder, then the installed driver and data folders
// beside it (bin/../lib/wrenpro, bin/../share/wrenpro), so that an installed
// program finds its files without any variable set.
bool SearchInstalledFolders(const char* name, char* path, size_t size) {
    std::string own = ProgramDirectory();
    // An empty folder must stop here, since FindFileInFolder would take it for the current folder.
    if (own.empty()) return false;
    for (const char* sub : {"", "/../lib/wrenpro", "/../share/wrenpro"})
        if (FindFileInFolder((own + sub).c_str(), name, path, size)) return true;
    return false;
}

}  // namespace

void SetProgramPath(const char* argv0) {
    gProgramPath = argv0 ? argv0 : "";
    gProgramDirKnown = false;
}

const char* ProgramPath() { return gProgramPath.c_str(); }

// The result is worked out once and kept, even when empty, until SetProgramPath clears the flag.
const char* ProgramDirectory() {
    if (gProgramDirKnown) return gProgramDir.c_str();
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        // readlink writes no terminator, which is why one byte of the buffer was held back.
        buf[n] = 0;
        gProgramDir = DirectoryOf(buf);
    } else if (gProgramPath.find('/') != std::string::npos && ::realpath(gProgramPath.c_str(), buf)) {
        gProgramDir = DirectoryOf(buf);
    } else {
        gProgramDir.clear();
    }
    gProgramDirKnown = true;
    return gProgramDir.c_str();
}

bool FindFileInFolder(const char* folder, const char* name, char* path, size_t size) {
    char real[PATH_MAX];
    if (!name || !*name || !::realpath(folder && *folder ? folder : ".", real)) return false;
    std::string dir = real;
    if (IsRegularFile(Join(dir, name))) return Answer(Join(dir, name), path, size);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        if (strcasecmp(e->d_name, name) != 0) continue;
        // readdir gives names in no fixed order, so the smallest by byte value is kept:
        // "Orbita.ini" beats "orbita.ini". The file test comes last, so names that cannot win cost
        // no stat.
        if ((best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) && IsRegularFile(Join(dir, e->d_name)))
            best = e->d_name;
    }
    ::closedir(d);
    return !best.empty() && Answer(Join(dir, best.c_str()), path, size);
}

bool FindProgramFile(const char* name, char* path, size_t size) {
    if (!name || !*name || !path || size == 0) return false;
    if (gLastName == name && IsRegularFile(gLastPath))
        return Answer(gLastPath, path, size);
    bool found;
    if (std::strchr(name, '/')) {
        // A name with a folder in it is taken as it stands.
        char real[PATH_MAX];
        found = IsRegularFile(name) && ::realpath(name, real) && Answer(real, path, size);
    } else {
        found = SearchList(std::getenv("WREN"), name, path, size) ||
                SearchList(std::getenv("PATH"), name, path, size) ||
                SearchInstalledFolders(name, path, size);
    }
    if (!found) {
        // A failed search also drops the answer remembered for an earlier name.
        ForgetFoundFile();
        return false;
    }
    gLastName = name;
    gLastPath = path;
    return true;
}

void ForgetFoundFile() {
    gLastName.clear();
    gLastPath.clear();
}

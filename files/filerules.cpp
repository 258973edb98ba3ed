// File names and places (see filerules.h).
#include "files/filerules.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takes paths apart, builds them and finds the drives, asking the host only about existing files,
// the home and current folders and the mount table. The splitting functions look at the last path
// part alone, so a dot in a folder's name is never taken for an extension. HostDrives reads the
// mounts and has ListDrives give them letters; DriveOfPath and SelectDrive then search that list.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for negative values, which bytes above 127 can
    // be in a plain char.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* Home() {
    const char* h = std::getenv("HOME");
    // A home that is not an absolute path is treated as none.
    return h && h[0] == '/' ? h : nullptr;
}

// A mount point of /proc/self/mounts, whose blanks come as octal escapes.
std::string Unescape(const char* s) {
    std::string out;
    for (; *s; ++s) {
        // A first digit of at most 3 keeps the value within a byte: "\040" gives 4 * 8 = 32, a
        // blank. The tests stop at the final zero, so a cut-off escape is copied as it stands.
        if (s[0] == '\\' && s[1] >= '0' && s[1] <= '3' && s[2] >= '0' && s[2] <= '7' && s[3] >= '0' && s[3] <= '7') {
            out += char((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
            s += 3;
        } else {
            out += *s;
        }
    }
    return out;
}

bool Under(const std::string& path, const std::string& dir) {
    // The root needs its own case because its path already ends in the slash that the next test
    // looks for.
    if (dir == "/") return path[0] == '/';
    // The character after the prefix must be a slash, so "/mnt/usb2" is not under "/mnt/usb".
    return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

bool ValidFileName(const char* name) {
    // Blanks and further dots are allowed; only names that would mean a folder or lead into
    // another one are refused.
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strchr(name, '/') == nullptr;
}

std::string FullPath(const std::string& name) {
    if (name.empty()) return name;
    if (name[0] == '/') return name;
    // "~/songs" goes under the home folder, while "~bob" is treated as an ordinary relative name.
    if (name[0] == '~' && (name.size() == 1 || name[1] == '/') && Home()) return std::string(Home()) + name.substr(1);
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return "";
    return JoinPath(cwd, name);
}

std::string DirPart(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BasePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemPart(const std::string& path) {
    std::string base = BasePart(path);
    size_t dot = base.rfind('.');
    // A leading dot starts no extension: ".WRK" is all stem, while "A.B.WRK" splits into "A.B" and
    // "WRK".
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string ExtPart(const std::string& path) {
    std::string base = BasePart(path);
    size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : base.substr(dot + 1);
}

std::string KindExtension(const std::string& path) {
    std::string ext = ExtPart(path);
    if (strcasecmp(ext.c_str(), "BAK") != 0) return ext;
    // "SONG.MID.BAK" gives "MID", the kind of the file that was backed up; "SONG.BAK" has nothing
    // inside and stays "BAK".
    std::string inner = ExtPart(StemPart(path));
    return inner.empty() ? ext : inner;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string AddExtension(const std::string& path, const char* ext) {
    std::string up = path + "." + Upper(ext), low = path + "." + Lower(ext);
    // A file already there in either case wins over the guess from the name's letters, upper case
    // first.
    if (Exists(up)) return up;
    if (Exists(low)) return low;
    std::string base = BasePart(path);
    bool lower = false, upper = false;
    for (char c : base) {
        lower |= std::islower(static_cast<unsigned char>(c)) != 0;
        upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
    }
    // "song" gets the lower-case extension; "Song", "SONG" and "123" get ext as it was passed.
    return lower && !upper ? low : path + "." + ext;
}

bool MatchesPattern(const char* name, const char* pattern) {
    // Also matches names without a dot, which the suffix test below would refuse.
    if (std::strcmp(pattern, "*.*") == 0) return true;
    if (std::strncmp(pattern, "*.", 2) != 0) return std::strcmp(name, pattern) == 0;
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name && strcasecmp(dot + 1, pattern + 2) == 0;
}

std::vector<HostDrive> ListDrives(const char* home, const std::vector<std::string>& mountPoints) {
    std::vector<HostDrive> drives;
    drives.push_back({'/', "/"});
    if (home && home[0] == '/') drives.push_back({'~', home});
    std::vector<std::string> media;
    for (const std::string& m : mountPoints)
        for (const char* root : {"/media", "/run/media", "/mnt"})
            if (Under(m, root) && m != root) {
                media.push_back(m);
                // One entry per mount point is enough, whichever root it lies under.
                break;
            }
    // Sorting brings duplicates together for unique and gives out the letters by path, not by the
    // order of mounting.
    std::sort(media.begin(), media.end());
    media.erase(std::unique(media.begin(), media.end()), media.end());
    // The letters A to O, as many as there were drives to choose from.
    char letter = 'A';
    for (const std::string& m : media) {
        if (letter > 'O') break;
        drives.push_back({letter++, m});
    }
    return drives;
}

std::vector<HostDrive> HostDrives() {
    std::vector<std::string> mounts;
    if (FILE* f = std::fopen("/proc/self/mounts", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            char dev[1024], dir[2048];
            // Unescaped only after the split, since a decoded blank would end the field early.
            if (std::sscanf(line, "%1023s %2047s", dev, dir) == 2) mounts.push_back(Unescape(dir));
        }
        std::fclose(f);
    }
    return ListDrives(Home(), mounts);
}

char DriveOfPath(const std::vector<HostDrive>& drives, const std::string& path) {
    // The longest match wins: "/media/usb/a" lies under "/" and under "/media/usb", and gets the
    // letter of the second.
    char best = '/';
    size_t bestLen = 0;
    for (const HostDrive& d : drives)
        if (Under(path, d.path) && d.path.size() > bestLen) {
            best = d.letter;
            bestLen = d.path.size();
        }
    return best;
}

bool SelectDrive(const std::vector<HostDrive>& drives, char letter) {
    // Case is ignored, and the first entry with the letter decides, even when its folder cannot be
    // entered.
    for (const HostDrive& d : drives)
        if (std::toupper(static_cast<unsigned char>(d.letter)) == std::toupper(static_cast<unsigned char>(letter)))
            return ::chdir(d.path.c_str()) == 0;
    return false;
}

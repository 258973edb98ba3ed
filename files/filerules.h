// File names and places as the file commands use them: the rule for a name
// the user types, the full path made of a typed name, the default extension,
// and the "drives" of the browser and the Drive command.
//
// Names keep the case they were typed in; extensions compare without
// regard to case.  A name is refused when it is empty, "." or "..", or
// holds "/" (the host's rule; NUL cannot be typed).  The drives are the
// places a user expects on this host: "/" the filesystem root, "~" the home
// folder, and the letters A, B, ... for the mounted media found under
// /media, /run/media and /mnt, in the order of their paths.
#pragma once

#include <string>
#include <vector>

// Whether the user may give a file this base name.
bool ValidFileName(const char* name);

// The path made absolute against the current folder ("~" and "~/..." are
// the home folder); "" when the current folder cannot be read.
std::string FullPath(const std::string& name);

// The path's folder ("/" for the root; "." when it has none), its last
// part, and that part without its extension.
std::string DirPart(const std::string& path);
std::string BasePart(const std::string& path);
std::string StemPart(const std::string& path);
// The extension without the dot, "" when the last part has none.
std::string ExtPart(const std::string& path);
// The extension that tells the file's kind: ExtPart, except that a backup
// (NAME.EXT.BAK, in any case) has the kind of NAME.EXT, so "tune.mid.BAK"
// gives "mid"; a plain NAME.BAK gives "BAK".
std::string KindExtension(const std::string& path);
// dir + "/" + name, without doubling the slash.
std::string JoinPath(const std::string& dir, const std::string& name);

// The path with ".ext" added: in the spelling of an existing file when one
// exists (upper, then lower case), otherwise in lower case when the name
// has lower-case letters and no upper-case ones, else as given.
std::string AddExtension(const std::string& path, const char* ext);

// Whether a name matches a browser pattern: "*.*" every name, "*.EXT" the
// names whose extension is EXT in either case.
bool MatchesPattern(const char* name, const char* pattern);

// The drives: a letter (or "/" "~") and the folder it stands for.
struct HostDrive {
    char letter;
    std::string path;
};
// home "" leaves out the home drive; mediaRoots are searched for mounts.
std::vector<HostDrive> ListDrives(const char* home, const std::vector<std::string>& mediaRoots);
std::vector<HostDrive> HostDrives();
// The drive whose folder holds the path most closely ('/' when none other).
char DriveOfPath(const std::vector<HostDrive>& drives, const std::string& path);
// Makes the drive's folder current; false for an unknown letter (either
// case) or a folder that cannot be entered.
bool SelectDrive(const std::vector<HostDrive>& drives, char letter);

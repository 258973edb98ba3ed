// The file browser: a pick list of the current folder's subfolders, the
// files that match one or two patterns, and the drives, from which the user
// chooses a file, walking into folders and drives on the way.
//
// The list is built in three searches (subfolders, first pattern, second
// pattern), the whole list sorted by display name as unsigned bytes after
// each, so subfolders (whose display name begins with a blank) come first;
// the drive entries follow unsorted.  Hidden names (a leading dot) are left
// out, except the folders "." and "..".  The position of the current entry
// and the comment mode are kept between browsers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/filerules.h"

struct BrowserEntry {
    uint16_t time = 0;   // packed: hours in bits 11-15, minutes in bits 5-10
    uint16_t date = 0;   // packed: year - 1980 in bits 9-15, month 5-8, day 0-4
    uint32_t size = 0;   // bytes, held at 0xFFFFFFFF
    std::string name;    // a file's name; " " + a folder's; "  [-X-]..." a drive's
    std::string preview; // the comment preview, in comment mode
    char drive = 0;      // the drive letter of a drive entry, else 0
};

enum class EntryKind { File, Folder, Drive };
EntryKind KindOf(const BrowserEntry& e);

// Builds the list of the folder.  second may be null.  False, with errno's
// value in *err, when the folder cannot be read.
bool BuildBrowserList(const char* dir, const char* first, const char* second, const std::vector<HostDrive>& drives,
                      std::vector<BrowserEntry>* list, int* err);
// Fills the comment previews of the files of the list in the folder.
void BuildPreviews(const char* dir, std::vector<BrowserEntry>* list);

// The packed forms of a host time (local time; years before 1980 are 1980).
void PackDosTime(long long seconds, uint16_t* time, uint16_t* date);

// The width of the file-name column: the longest file name, 12 to 36.
int BrowserNameWidth(const std::vector<BrowserEntry>& list);
// The row text of an entry.
std::string FormatBrowserRow(const BrowserEntry& e, bool commentMode, int nameWidth);

// The entry a typed letter or digit moves to from current, or current when
// none begins with it.
int NextByLetter(const std::vector<BrowserEntry>& list, int current, int ch);

// Comment mode (off at start; C switches it in the browser): the rows show
// each file's comments.
void SetBrowserCommentMode(bool on);

// Runs the browser in the current folder; on a choice the file's full path
// is put into *path.  second may be null.  False when cancelled.
bool RunBrowser(std::string* path, const char* first, const char* second);

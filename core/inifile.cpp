// The configuration file's symbol table: reading, look-up, change, writing.
#include "core/inifile.h"

#include <strings.h>

#include <cerrno>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/readfile.h"
#include "platform/safefile.h"

namespace {

// Parses [section] and key=value text into an array lent by the caller, then serves look-ups and
// changes from it until it is written out. The line parser and IniSet store through the same
// insert-or-replace routine, so a file and a later change obey the same length limits. IniWrite
// formats the entries, saves them and lets the array go whether or not the save succeeded, so
// another read must attach a table before the next IniSet.
IniEntry* gTable = nullptr;
int gCapacity = 0;
int gCount = 0;
bool gReadFailed = false;  // the current table is not the whole of its file
char gError[160] = "";

const char kComment[] = ";";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsComment(const IniEntry& e) { return std::strcmp(e.key, kComment) == 0; }

// Copies at most n bytes of src (stopping at a NUL) into dst of the size,
// shortened to fit.  Returns the stored length.
int Store(char* dst, int size, const char* src, size_t n) {
    // One byte is held back for the NUL, so a size of 32 stores at most 31 characters. Callers
    // pass SIZE_MAX as n when src is a whole string; then only its NUL or the size ends the copy.
    size_t len = 0;
    while (len < n && len < size_t(size - 1) && src[len]) ++len;
    std::memcpy(dst, src, len);
    dst[len] = 0;
    return int(len);
}

void TrimEnd(char* s, bool blanks) {
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == '\r' || (blanks && IsBlank(s[n - 1])))) s[--n] = 0;
}

// Comments are passed over because many entries may share the key ";" and none of them can be
// looked up.
int FindKey(const char* section, const char* key) {
    for (int i = 0; i < gCount; ++i)
        if (!IsComment(gTable[i]) && strcasecmp(gTable[i].section, section) == 0 &&
            strcasecmp(gTable[i].key, key) == 0)
            return i;
    return -1;
}

int LastOfSection(const char* section) {
    for (int i = gCount - 1; i >= 0; --i)
        if (strcasecmp(gTable[i].section, section) == 0) return i;
    return -1;
}

// Sets a key (or adds a comment) in the current table.  The value is
// shortened so that key=value stays within one readable line.
bool Put(const char* section, const char* key, const char* value, size_t valueLen) {
    bool comment = std::strcmp(key, kComment) == 0;
    int room = kIniValueSize;
    if (!comment) {
        int keyLen = int(std::strlen(key));
        // Key, "=" and value may fill 110 characters together. A 31-character key leaves a room of
        // 79, which is 78 characters and the NUL: 31 + 1 + 78 = 110. For shorter keys the value
        // size of 80 is the limit.
        if (kIniLineLength - keyLen < room) room = kIniLineLength - keyLen;
    }
    // A comment is inserted even when its section already has others; only keys are replaced in
    // place.
    int at = comment ? -1 : FindKey(section, key);
    if (at < 0) {
        // Only an insertion can fail here: a full table still accepts new values for keys it
        // already holds.
        if (gCount >= gCapacity) {
            std::snprintf(gError, sizeof gError, "more than %d entries", gCapacity);
            return false;
        }
        int last = LastOfSection(section);
        at = last < 0 ? gCount : last + 1;
        // Opens the gap behind the section's last entry. The entry at last lies below the gap and
        // does not move, so its section name can still be copied from there.
        std::memmove(&gTable[at + 1], &gTable[at], size_t(gCount - at) * sizeof(IniEntry));
        ++gCount;
        IniEntry& e = gTable[at];
        // A section keeps the spelling it was first given.
        Store(e.section, kIniSectionSize, last < 0 ? section : gTable[last].section, SIZE_MAX);
        Store(e.key, kIniKeySize, key, SIZE_MAX);
    }
    Store(gTable[at].value, room, value, valueLen);
    TrimEnd(gTable[at].value, false);
    return true;
}

// The line reader: bytes come in, pieces of at most kIniLineLength
// characters go out, each handled as one line.
struct Parser {
    char piece[kIniLineLength];
    int len = 0;
    int line = 1;
    char section[kIniSectionSize] = "";
    bool failed = false;

    void Error(const char* what) {
        std::snprintf(gError, sizeof gError, "line %d: %s", line, what);
        failed = true;
    }

    void Handle(const char* s, int n) {
        int i = 0;
        while (i < n && IsBlank(s[i])) ++i;
        if (i == n) return;
        if (s[i] == '[') {
            const void* close = std::memchr(s + i + 1, ']', size_t(n - i - 1));
            if (!close) return Error("section name without \"]\"");
            Store(section, kIniSectionSize, s + i + 1, size_t(static_cast<const char*>(close) - (s + i + 1)));
            return;
        }
        if (s[i] == ';') {
            // The whole line, unless its indentation alone would fill the value.
            int from = i < kIniValueSize - 1 ? 0 : i;
            if (!Put(section, kComment, s + from, size_t(n - from))) failed = true;
            return;
        }
        const char* eq = static_cast<const char*>(std::memchr(s, '=', size_t(n)));
        if (!eq) return;
        char key[kIniKeySize];
        Store(key, kIniKeySize, s + i, size_t(eq - (s + i)));
        // Trimmed after the shortening, so that a cut falling among inner blanks leaves none at
        // the end of the key.
        TrimEnd(key, true);
        if (!key[0]) return Error("empty key");
        const char* v = eq + 1;
        const char* end = s + n;
        while (v < end && IsBlank(*v)) ++v;
        if (!Put(section, key, v, size_t(end - v))) failed = true;
    }

    void EndPiece() {
        while (len > 0 && piece[len - 1] == '\r') --len;
        // After a failure the character that follows may still sit in the buffer when Finish runs;
        // skipping it keeps the text and line number of the first error.
        if (!failed) Handle(piece, len);
        len = 0;
    }

    void Feed(const char* data, size_t size) {
        for (size_t k = 0; k < size && !failed; ++k) {
            char c = data[k];
            if (c == '\n') {
                EndPiece();
                // Only line feeds count, so all pieces of one overlong line report the same line
                // number.
                ++line;
                continue;
            }
            // The split waits for the 111th character. A line of exactly 110 characters and its LF
            // therefore makes one piece.
            if (len == kIniLineLength) EndPiece();  // the rest is a further line
            piece[len++] = c;
        }
    }

    bool Finish() {
        // The last line may end without a line feed and is still waiting in the buffer.
        if (len > 0) EndPiece();
        return !failed;
    }
};

void Attach(IniEntry* table, int capacity) {
    gTable = table;
    // A null table gets capacity 0, so Put refuses an insertion before it touches the array.
    gCapacity = table && capacity > 0 ? capacity : 0;
    gCount = 0;
    gReadFailed = false;
    gError[0] = 0;
}

// A failed read drops the entries but keeps the table attached: IniSet still works on it in
// memory, while gReadFailed makes IniWrite refuse to save the result.
bool ReadDone(bool ok) {
    if (!ok) {
        gCount = 0;
        gReadFailed = true;
    }
    return ok;
}

// Leaves gError alone, so that IniErrorText can still explain a failed IniWrite once the table is
// gone.
void Detach() {
    gTable = nullptr;
    gCapacity = 0;
    gCount = 0;
    gReadFailed = false;
}

}  // namespace

bool IniReadText(const char* text, size_t size, IniEntry* table, int capacity) {
    Attach(table, capacity);
    Parser p;
    p.Feed(text, size);
    return ReadDone(p.Finish());
}

bool IniRead(const char* path, IniEntry* table, int capacity) {
    Attach(table, capacity);
    if (!path) return true;
    FILE* f = OpenReadStream(path);
    if (!f) {
        // gReadFailed stays false here, so IniWrite will accept the table that starts out empty.
        if (errno == ENOENT) return true;
        std::snprintf(gError, sizeof gError, "%s", ReadFileErrorText(errno));
        return ReadDone(false);
    }
    Parser p;
    char chunk[4096];
    size_t n;
    while (!p.failed && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) p.Feed(chunk, n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    // Setting failed before Finish keeps a line cut off by the error from being stored.
    if (std::ferror(f)) {
        std::snprintf(gError, sizeof gError, "%s", std::strerror(errno ? errno : EIO));
        p.failed = true;
    }
    std::fclose(f);
    return ReadDone(p.Finish());
}

int IniGetString(const char* section, const char* key, const char* def, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int at = gTable ? FindKey(section, key) : -1;
    const char* src = at >= 0 ? gTable[at].value : (def ? def : "");
    return Store(buffer, size, src, SIZE_MAX);
}

int IniGetInt(const char* section, const char* key, int def) {
    char text[kIniValueSize];
    char defText[16];
    std::snprintf(defText, sizeof defText, "%d", def);
    IniGetString(section, key, defText, text, sizeof text);
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Holding n at 2147483648 also keeps further digits from overflowing it. "-9999999999"
        // thus ends as -2147483648, while the positive number is brought down to 2147483647 below.
        if (n > INT_MAX) n = INT_MAX + 1LL;  // saturate; keeps -INT_MAX-1 reachable
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return int(n);
}

bool IniSet(const char* section, const char* key, const char* value) {
    if (!gTable || !section || !key || !*key) return false;
    char s[kIniSectionSize], k[kIniKeySize];
    // Shortened before the search, as the stored names are. A 40-character key would otherwise
    // never match its 31-character entry and would be inserted again by each call.
    Store(s, kIniSectionSize, section, SIZE_MAX);
    Store(k, kIniKeySize, key, SIZE_MAX);
    const char* v = value ? value : "";
    // A line break in the value would break the file's structure.
    return Put(s, k, v, std::strcspn(v, "\r\n"));
}

std::string IniFormat() {
    std::string out;
    const char* previous = "";
    for (int i = 0; i < gCount; ++i) {
        const IniEntry& e = gTable[i];
        // A header goes out only where the section changes, which relies on Put keeping each
        // section's entries together.
        if (strcasecmp(e.section, previous) != 0) {
            out += "\n[";
            out += e.section;
            out += "]\n";
            previous = e.section;
        }
        if (!IsComment(e)) {
            out += e.key;
            out += '=';
        }
        out += e.value;
        out += '\n';
    }
    out += "\n\n";
    return out;
}

bool IniWrite(const char* path) {
    if (!path) {
        Detach();
        return true;
    }
    bool ok = false;
    if (!gTable) {
        std::snprintf(gError, sizeof gError, "no table to write");
    } else if (gReadFailed) {
        std::snprintf(gError, sizeof gError, "not written: the file could not be read");
    } else {
        std::string text = IniFormat();
        SafeFile f;
        ok = SafeWriteBegin(&f, path) && SafeWrite(&f, text.data(), text.size()) && SafeWriteCommit(&f);
        if (ok) {
            gError[0] = 0;
        } else {
            std::snprintf(gError, sizeof gError, "%s", SafeWriteErrorText(&f));
            // Set after the formatting calls, which may change errno themselves, so that the
            // caller sees the cause of the failure.
            errno = f.error;
        }
    }
    Detach();
    return ok;
}

int IniCount() { return gCount; }
const IniEntry* IniEntries() { return gTable; }
const char* IniErrorText() { return gError; }

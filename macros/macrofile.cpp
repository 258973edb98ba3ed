// The macro file and the key names (see macrofile.h).
#include "macros/macrofile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "platform/readfile.h"
#include "platform/safefile.h"

namespace {

// Turns macros into the bytes of a macro file and back, and key codes into editable text and back.
// Writing builds the whole file in memory before the safe-file calls see it; reading loads all
// bytes first, then walks the records and asks the caller's define function for room before
// copying each macro's keys. On the text side, KeysToText joins what KeyName gives, and TextToKeys
// cuts out braced names for KeyFromName. Both directions share the name table and the Alt row.
constexpr char kMagic[] = "ORBITA-MACRO";
constexpr int kMagicLength = 12;
constexpr uint16_t kVersion = 0x0100;

struct NamedKey {
    int16_t code;
    const char* name;
};
const NamedKey kNames[] = {
    {13, "{ENTER}"},        {10, "{CTRL-ENTER}"},  {27, "{ESCAPE}"},       {9, "{TAB}"},
    {8, "{BACKSPACE}"},     {331, "{LEFT}"},       {333, "{RIGHT}"},       {328, "{UP}"},
    {336, "{DOWN}"},        {327, "{HOME}"},       {335, "{END}"},         {329, "{PGUP}"},
    {337, "{PGDN}"},        {338, "{INSERT}"},     {339, "{DELETE}"},      {271, "{SHIFT-TAB}"},
    {371, "{CTRL-LEFT}"},   {372, "{CTRL-RIGHT}"}, {375, "{CTRL-HOME}"},   {373, "{CTRL-END}"},
    {388, "{CTRL-PGUP}"},   {374, "{CTRL-PGDN}"},  {20011, "{GREYPLUS}"}, {18989, "{GREYMINUS}"},
};

// Indexed by code - kAltFirst: Q is 272, A at index 14 is 286 and M at index 34 is 306. An
// underscore marks a code without a letter. Each of the 26 letters occurs once, so the search in
// KeyFromName cannot come back empty.
constexpr char kAltRow[] = "QWERTYUIOP____ASDFGHJKL_____ZXCVBNM";
constexpr int kAltFirst = 272;
constexpr int kAltLast = 306;

// Low byte first, whatever the host's byte order: 0x0100 goes out as 00 01.
void PutWord(std::vector<uint8_t>* out, uint16_t w) {
    out->push_back(uint8_t(w & 0xFF));
    out->push_back(uint8_t(w >> 8));
}

uint16_t GetWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// "F1" to "F10" as 1 to 10, else 0.
int FunctionKeyNumber(const char* s) {
    if (s[0] != 'F' || !std::isdigit(uint8_t(s[1]))) return 0;
    if (s[2] == '\0') return s[1] == '0' ? 0 : s[1] - '0';
    if (s[1] == '1' && s[2] == '0' && s[3] == '\0') return 10;
    return 0;
}

}  // namespace

void MacroFileEncode(const MacroView* macros, int n, std::vector<uint8_t>* out) {
    out->clear();
    for (int i = 0; i < kMagicLength; ++i) out->push_back(uint8_t(kMagic[i]));
    out->push_back(0x1A);
    PutWord(out, kVersion);
    PutWord(out, kVersion);
    for (int i = 0; i < n; ++i) {
        PutWord(out, uint16_t(macros[i].hotkey));
        PutWord(out, macros[i].count);
        for (int k = 0; k < macros[i].count; ++k) PutWord(out, uint16_t(macros[i].keys[k]));
    }
}

MacroFileResult MacroFileParse(const uint8_t* data, size_t size, MacroDefineFn define, void* context) {
    // This comes first because the header bytes may be read only when they exist; an empty file,
    // whose data pointer may be null, ends here too.
    if (size < size_t(kMacroFileHeader)) return MacroFileResult::Invalid;
    if (std::memcmp(data, kMagic, kMagicLength) != 0 || data[12] != 0x1A) return MacroFileResult::Invalid;
    if (data[14] != 1) return MacroFileResult::Invalid;  // the version's high byte
    size_t at = kMacroFileHeader;
    // A record whose hotkey and count are cut short ends the file, as the
    // end itself does.
    while (size - at >= 4) {
        int16_t hotkey = int16_t(GetWord(data + at));
        uint16_t count = GetWord(data + at + 2) & kMacroCountMask;
        // at never passes size, so the unsigned size - at cannot wrap. With 5 bytes left, (size -
        // at) / 2 is 2, and a count of 3 is refused.
        at += 4;
        if (count == 0) continue;
        // Keys cut short would be a macro that plays what was never
        // recorded: the file is damaged.
        if ((size - at) / 2 < count) return MacroFileResult::Invalid;
        // Macros defined from earlier records stay with the caller when a later record makes the
        // result Invalid; nothing is undone here.
        int16_t* keys = define(context, hotkey, count);
        if (!keys) return MacroFileResult::Invalid;
        for (int k = 0; k < count; ++k, at += 2) keys[k] = int16_t(GetWord(data + at));
    }
    return MacroFileResult::Ok;
}

MacroFileResult MacroFileRead(const char* name, MacroDefineFn define, void* context) {
    FILE* f = OpenReadStream(name);
    if (!f) return errno == kSafeFileNotRegular || errno == EISDIR ? MacroFileResult::NotRegular : MacroFileResult::Absent;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    // The error flag belongs to the stream and must be read before fclose; without it, a read that
    // failed midway would look like a shorter file.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return MacroFileResult::Invalid;
    return MacroFileParse(bytes.data(), bytes.size(), define, context);
}

bool MacroFileWrite(const char* name, const MacroView* macros, int n, std::string* error) {
    std::vector<uint8_t> bytes;
    MacroFileEncode(macros, n, &bytes);
    SafeFile f;
    bool ok = SafeWriteBegin(&f, name) && SafeWrite(&f, bytes.data(), bytes.size()) && SafeWriteCommit(&f);
    if (!ok) {
        if (error) *error = SafeWriteErrorText(&f);
        // Set last, so that building the error text cannot overwrite it; EIO is used when the
        // safe-file record holds no number.
        errno = f.error ? f.error : EIO;
    }
    return ok;
}

// ---- key names ----

const char* KeyName(int16_t code, char* buffer) {
    // The table goes first because some of its codes also lie in the ranges below: 13 must give
    // {ENTER}, not {CTRL-M}.
    for (const NamedKey& k : kNames)
        if (k.code == code) return std::strcpy(buffer, k.name);
    if (code >= 1 && code <= 26) {
        std::snprintf(buffer, kKeyNameMax, "{CTRL-%c}", code + 64);
    } else if (code >= 0 && code < 128) {
        // "{" would open a name when the text is read back: it is written
        // as its number, as are the characters that are no text at all.
        if (std::isprint(code) && code != '{') {
            buffer[0] = char(code);
            buffer[1] = '\0';
        } else if (code == '{') {
            std::strcpy(buffer, "{123}");
        } else {
            std::strcpy(buffer, "{?}");
        }
    } else if (code >= 315 && code <= 324) {
        std::snprintf(buffer, kKeyNameMax, "{F%d}", code - 314);
    } else if (code >= 340 && code <= 349) {
        std::snprintf(buffer, kKeyNameMax, "{SHIFT-F%d}", code - 339);
    } else if (code >= 350 && code <= 359) {
        std::snprintf(buffer, kKeyNameMax, "{CTRL-F%d}", code - 349);
    } else if (code >= 360 && code <= 369) {
        std::snprintf(buffer, kKeyNameMax, "{ALT-F%d}", code - 359);
    } else if (code >= kAltFirst && code <= kAltLast && kAltRow[code - kAltFirst] != '_') {
        // The gaps of the row are no letters: they are written as numbers,
        // which read back, where "{ALT-_}" would not.
        std::snprintf(buffer, kKeyNameMax, "{ALT-%c}", kAltRow[code - kAltFirst]);
    } else if (code >= 376 && code <= 384) {
        std::snprintf(buffer, kKeyNameMax, "{ALT-%d}", code - 375);
    } else if (code == 385) {
        std::strcpy(buffer, "{ALT-0}");
    } else {
        std::snprintf(buffer, kKeyNameMax, "{%d}", code);
    }
    return buffer;
}

int16_t KeyFromName(const char* text) {
    size_t len = std::strlen(text);
    if (len == 0) return 0;
    // Taken before the change to upper case, so 'a' and 'A' stay different keys; the unsigned cast
    // keeps characters above 127 positive.
    if (len == 1) return int16_t(uint8_t(text[0]));
    char up[32];
    if (len >= sizeof up) return 0;
    for (size_t i = 0; i <= len; ++i) up[i] = char(std::toupper(uint8_t(text[i])));
    for (const NamedKey& k : kNames)
        if (std::strcmp(up, k.name) == 0) return k.code;
    if (up[0] != '{' || up[len - 1] != '}') return 0;
    up[len - 1] = '\0';
    const char* body = up + 1;
    if (std::isdigit(uint8_t(body[0]))) {
        long v = 0;
        for (const char* p = body; *p; ++p) {
            if (!std::isdigit(uint8_t(*p))) return 0;
            v = v * 10 + (*p - '0');
            // Checked after each digit, so v cannot overflow however many digits come; {32768} is
            // refused. {0} gives 0, which TextToKeys takes for a bad name.
            if (v > 32767) return 0;
        }
        return int16_t(v);
    }
    if (int f = FunctionKeyNumber(body)) return int16_t(314 + f);
    const char* dash = std::strchr(body, '-');
    if (!dash) return 0;
    std::string prefix(body, dash);
    const char* suffix = dash + 1;
    int f = FunctionKeyNumber(suffix);
    // Tells {CTRL-F}, a letter, from {CTRL-F3}, a function key, since both suffixes begin with F.
    bool one = suffix[0] && !suffix[1];
    if (prefix == "CTRL") {
        // {CTRL-M} gives 13 and so comes back from KeyName as {ENTER}.
        if (one && std::isupper(uint8_t(suffix[0]))) return int16_t(suffix[0] - 64);
        if (f) return int16_t(349 + f);
    } else if (prefix == "ALT") {
        if (one && std::isdigit(uint8_t(suffix[0]))) return int16_t(suffix[0] == '0' ? 385 : 375 + suffix[0] - '0');
        if (one && std::isupper(uint8_t(suffix[0]))) {
            const char* at = std::strchr(kAltRow, suffix[0]);
            return int16_t(kAltFirst + (at - kAltRow));
        }
        if (f) return int16_t(359 + f);
    } else if (prefix == "SHIFT") {
        if (f) return int16_t(339 + f);
    }
    return 0;
}

int KeysToText(const int16_t* keys, int n, char* buffer, int size) {
    int used = 0, line = 0;
    char name[kKeyNameMax];
    for (int i = 0; i < n; ++i) {
        KeyName(keys[i], name);
        int len = int(std::strlen(name));
        // The name and a possible line feed, leaving room for the ending.
        if (used + len + 1 > size - 3) return 0;
        std::memcpy(buffer + used, name, size_t(len));
        used += len;
        line += len;
        // The break follows a whole name, so a line may pass 60: 58 characters and {ENTER} make
        // 65.
        if (line >= 60) {
            buffer[used++] = '\n';
            line = 0;
        }
    }
    // The check in the loop already leaves this room after each key; this one matters for an empty
    // key list.
    if (used + 3 > size) return 0;
    buffer[used++] = '\n';
    buffer[used++] = '\n';
    buffer[used] = '\0';
    return used;
}

int TextToKeys(const char* text, int length, int16_t* keys, int capacity, TextToKeysError* err) {
    *err = TextToKeysError{};
    int n = 0;
    for (int i = 0; i < length;) {
        char c = text[i];
        // A raw line feed is only layout, as KeysToText adds it; the key with code 10 is spelled
        // {CTRL-ENTER}.
        if (c == '\n') {
            ++i;
            continue;
        }
        int16_t code;
        if (c == '{') {
            // The closing brace must be among the first 19 characters.
            int end = i;
            while (end < length && end - i < 19 && text[end] != '}') ++end;
            bool closed = end < length && text[end] == '}';
            int rest = length - i;
            // For {ENTER}, end - i is 6 and the length 7. An unclosed name is cut to 20 characters
            // for the message, which with the NUL fits the 24 bytes of name.
            int nameLength = closed ? end - i + 1 : (rest < 20 ? rest : 20);
            std::memcpy(err->name, text + i, size_t(nameLength));
            err->name[nameLength] = '\0';
            code = closed ? KeyFromName(err->name) : 0;
            if (code == 0) {
                err->badName = true;
                return 0;
            }
            err->name[0] = '\0';
            i += nameLength;
        } else {
            code = int16_t(uint8_t(c));
            ++i;
        }
        if (n >= capacity) {
            err->tooMany = true;
            return 0;
        }
        keys[n++] = code;
    }
    return n;
}

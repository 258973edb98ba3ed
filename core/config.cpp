// The installation's settings: defaults, the key table and its rules, the
// start-up reading of ORBITA.INI or WRENFOLD.INI, and the setup's save.
#include "core/config.h"

#include "core/timebase.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/inifile.h"
#include "platform/readfile.h"
#include "platform/terminal.h"
#include "shell/findfile.h"

// Fills a Config from built-in values and then from a settings file, and writes the few settings
// that the setup changes back to one. Reading is driven by kConfigKeys: once the INI module holds
// a parsed table, ApplyConfigKeys calls each row's function, which looks its key up, checks the
// value and stores it. LoadConfig prefers ORBITA.INI, takes the binary WRENFOLD.INI only when the
// first is not found, and otherwise leaves the Config as it was given. The INI module works on a
// table that the caller owns, so it has to be made to drop it before that memory goes.
const char* const kColorSetKeys[kConfigColorSets] = {"PullDown", "Dialog",   "ViewBody", "PosWin",
                                               "Frame",    "StatLine", "Error",    "Help"};

// Rows are picked by ColorSetId when reading and matched by position with kColorSetKeys when
// saving, so the enum and both lists must keep one order.
const uint8_t kDefaultColorSets[kConfigColorSets][3] = {
    {9, 7, 0},    // PullDown
    {14, 7, 0},   // Dialog
    {15, 3, 0},   // ViewBody
    {15, 0, 5},   // PosWin
    {0, 0, 5},    // Frame
    {15, 3, 0},   // StatLine
    {15, 15, 4},  // Error
    {10, 15, 1},  // Help
};

namespace {

const char kOrbita[] = "ORBITA.INI";
const char kLegacy[] = "WRENFOLD.INI";
const char kDefaultShrinkFile[] = "$SHRINK$.TMP";
constexpr int kDefaultTypematicDelay = 12;
constexpr int kDefaultTypematicRate = 1;
constexpr int kDefaultZolMaxToks = 64;
constexpr int kDefaultZolMaxEvalStack = 16;

// May be null, in which case MessageAndWait prints its text and goes on at once.
KeyWaitHook gKeyWait = TerminalWaitKey;

void MessageAndWait(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
    if (gKeyWait) gKeyWait();
    std::fputs("\n", stderr);
}

int Clamp(int n, int lo, int hi) { return n < lo ? lo : n > hi ? hi : n; }
// The default goes through atoi, so this must not be used for the colour rows, whose default is
// null.
int Int(const ConfigKey& k) { return IniGetInt(k.section, k.key, std::atoi(k.def)); }
bool Flag(const ConfigKey& k) { return Int(k) != 0; }

// A text key copied whole, or left at the default when it does not fit:
// a path cut short would name some other file or folder.
void Text(const ConfigKey& k, char* dst, int max) {
    char value[kIniValueSize];
    int n = IniGetString(k.section, k.key, k.def, value, sizeof value);
    // dst needs room for max + 1 bytes, since the copy takes the terminator along.
    if (n <= max) std::memcpy(dst, value, size_t(n) + 1);
    else std::snprintf(dst, size_t(max) + 1, "%s", k.def);
}

// -128 counts as no offset and gives 0, while other values are held to -127..127: -200 gives -127
// and 200 gives 127.
int8_t Offset(const ConfigKey& k) {
    int n = Int(k);
    return int8_t(n == -128 ? 0 : Clamp(n, -127, 127));
}

// Zero and negative sizes fall back to the row's default, but one that is too large is only cut: 0
// gives 64 for ZolMaxToks, 40000 gives 32767.
int ZolSize(const ConfigKey& k) {
    int n = Int(k);
    return n <= 0 ? std::atoi(k.def) : Clamp(n, 1, 32767);
}

// The built-in set is stored first, so a missing or unreadable key gives the built-in colours and
// not whatever cfg held before.
void ColorKey(Config* c, const ConfigKey& k, ColorSetId id) {
    uint8_t* set = c->colors[int(id)];
    const uint8_t* builtIn = kDefaultColorSets[int(id)];
    std::memcpy(set, builtIn, 3);
    char value[kIniValueSize];
    if (IniGetString(k.section, k.key, "", value, sizeof value) == 0) return;
    // %d skips blanks in front of a number but %c does not, so "14 7 0", "14,7,0" and "14, 7, 0"
    // all read alike, while "14 7" yields three items and is refused.
    int a, b, d;
    char s1, s2;
    // Three numbers split by any single characters; anything less keeps the built-in set.
    if (std::sscanf(value, "%d%c%d%c%d", &a, &s1, &b, &s2, &d) != 5) return;
    set[0] = uint8_t(a);
    set[1] = uint8_t(b);
    set[2] = uint8_t(d);
}

// The apply pointer in the table carries no set number, so each set gets its own instance with the
// number built in.
template <ColorSetId id>
void ApplyColor(Config* c, const ConfigKey& k) {
    ColorKey(c, k, id);
}

void ApplyWorkFiles(Config* c, const ConfigKey& k) { Text(k, c->workFiles, kWorkFilesMax); }
void ApplySysxDelay(Config* c, const ConfigKey& k) { c->sysxDelay = Clamp(Int(k), 0, 65535); }
void ApplyShrinkForShell(Config* c, const ConfigKey& k) { c->shrinkForShell = Flag(k); }
void ApplyShrinkFile(Config* c, const ConfigKey& k) { Text(k, c->shrinkFile, kShrinkFileMax); }
void ApplyTypematicDelay(Config* c, const ConfigKey& k) { c->typematicDelay = Int(k); }
// Also works out setTypematic, from both values. The delay must already be stored by then, so the
// TypematicDelay row has to stay ahead of this one in kConfigKeys.
void ApplyTypematicRate(Config* c, const ConfigKey& k) {
    c->typematicRate = Int(k);
    c->setTypematic = c->typematicDelay != kDefaultTypematicDelay || c->typematicRate != kDefaultTypematicRate;
}
void ApplyRewindAtEnd(Config* c, const ConfigKey& k) { c->rewindAtEnd = Flag(k); }

// Looks for the word anywhere in the value and in any case, "none" before "manual". Everything
// else, an empty value included, means automatic.
void ApplyThruMode(Config* c, const ConfigKey& k) {
    char value[kIniValueSize];
    IniGetString(k.section, k.key, k.def, value, sizeof value);
    for (char* p = value; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
    if (std::strstr(value, "none")) c->thru.mode = kThruModeNone;
    else if (std::strstr(value, "manual")) c->thru.mode = kThruModeManual;
    else c->thru.mode = kThruModeAuto;
}

// The file counts ports from 1 and the field from 0: 1 gives 0, 128 gives 127, and 0 or 129 fall
// back to 0. The subtraction is done in long long because the smallest int less 1 would overflow.
void ApplyThruPort(Config* c, const ConfigKey& k) {
    long long port = (long long)Int(k) - 1;
    c->thru.port = int16_t(port < 0 || port > 127 ? 0 : port);
}

// 1..16 become 0..15; 0, the default, and other values outside that range become -1.
void ApplyThruChannel(Config* c, const ConfigKey& k) {
    int n = Int(k);
    c->thru.channel = int8_t(n >= 1 && n <= 16 ? n - 1 : -1);
}

void ApplyThruKeyPlus(Config* c, const ConfigKey& k) { c->thru.keyPlus = Offset(k); }
void ApplyThruVelPlus(Config* c, const ConfigKey& k) { c->thru.velPlus = Offset(k); }

// 1..128 become 0..127. Unlike ThruPort, a value out of range gives -1 here and not the first
// port.
void ApplyLocalOnPort(Config* c, const ConfigKey& k) {
    int n = Int(k);
    c->thru.localOnPort = int16_t(n >= 1 && n <= 128 ? n - 1 : -1);
}

void ApplySendLocalOff(Config* c, const ConfigKey& k) { c->sendLocalOff = Flag(k); }
void ApplyMetroBeep(Config* c, const ConfigKey& k) { c->metroBeep = Flag(k); }

void ApplyTimebase(Config* c, const ConfigKey& k) {
    int n = Int(k);
    // Only the multiples of 24 that the clock can run at.
    c->timebase = TimebaseAllowed(n) ? n : kDefaultTimebase;
}

void ApplyScreenLines(Config* c, const ConfigKey& k) {
    // Without the key the screen fits the terminal (0); any value chooses.
    char probe[2];
    // The empty default stands in for the row's own "25", which would hide that the key is
    // missing. Two bytes are enough, as only empty or not matters; Int reads the value again.
    if (IniGetString(k.section, k.key, "", probe, sizeof probe) == 0) {
        c->screenLines = 0;
        return;
    }
    int n = Int(k);
    // Only 43 and 50 are taken as they are, so 60 gives 25 and not the nearest size.
    c->screenLines = n == 43 || n == 50 ? n : 25;
}

void ApplyZolMaxToks(Config* c, const ConfigKey& k) { c->zolMaxToks = ZolSize(k); }
void ApplyZolMaxEvalStack(Config* c, const ConfigKey& k) { c->zolMaxEvalStack = ZolSize(k); }
void ApplyFlywheelAmt(Config* c, const ConfigKey& k) { c->flywheelAmt = Int(k); }

}  // namespace

// The rows run from top to bottom. The colour rows have no default text because ColorKey takes
// theirs from kDefaultColorSets. A new key needs a row here and, to hold without a settings file,
// a matching value in ConfigDefaults.
const ConfigKey kConfigKeys[] = {
    {"WRENFOLD", "WorkFiles", "", ApplyWorkFiles},
    {"WRENFOLD", "SysxDelay", "0", ApplySysxDelay},
    {"WRENFOLD", "PullDown", nullptr, ApplyColor<ColorSetId::PullDown>},
    {"WRENFOLD", "Dialog", nullptr, ApplyColor<ColorSetId::Dialog>},
    {"WRENFOLD", "ViewBody", nullptr, ApplyColor<ColorSetId::ViewBody>},
    {"WRENFOLD", "PosWin", nullptr, ApplyColor<ColorSetId::PosWin>},
    {"WRENFOLD", "Frame", nullptr, ApplyColor<ColorSetId::Frame>},
    {"WRENFOLD", "StatLine", nullptr, ApplyColor<ColorSetId::StatLine>},
    {"WRENFOLD", "Error", nullptr, ApplyColor<ColorSetId::Error>},
    {"WRENFOLD", "Help", nullptr, ApplyColor<ColorSetId::Help>},
    {"WRENFOLD", "ShrinkForShell", "1", ApplyShrinkForShell},
    {"WRENFOLD", "ShrinkFile", kDefaultShrinkFile, ApplyShrinkFile},
    {"WRENFOLD", "TypematicDelay", "12", ApplyTypematicDelay},
    {"WRENFOLD", "TypematicRate", "1", ApplyTypematicRate},
    {"WRENFOLD", "RewindAtEnd", "1", ApplyRewindAtEnd},
    {"WRENFOLD", "ThruMode", "", ApplyThruMode},
    {"WRENFOLD", "ThruPort", "1", ApplyThruPort},
    {"WRENFOLD", "ThruChannel", "0", ApplyThruChannel},
    {"WRENFOLD", "ThruKeyPlus", "0", ApplyThruKeyPlus},
    {"WRENFOLD", "ThruVelPlus", "0", ApplyThruVelPlus},
    {"WRENFOLD", "LocalOnPort", "0", ApplyLocalOnPort},
    {"WRENFOLD", "SendLocalOff", "1", ApplySendLocalOff},
    {"WRENFOLD", "MetroBeep", "1", ApplyMetroBeep},
    {"PRO", "Timebase", "120", ApplyTimebase},
    {"PRO", "ScreenLines", "25", ApplyScreenLines},
    {"PRO", "ZolMaxToks", "64", ApplyZolMaxToks},
    {"PRO", "ZolMaxEvalStack", "16", ApplyZolMaxEvalStack},
    {"PRO", "FlywheelAmt", "5", ApplyFlywheelAmt},
};
const int kConfigKeyCount = int(sizeof kConfigKeys / sizeof kConfigKeys[0]);

// Filled during static initialisation, whose order between source files the language leaves open.
// Code that runs that early has to build its own Config with ConfigDefaults, as gStartup does.
Config gConfig = [] {
    Config c;
    ConfigDefaults(&c);
    return c;
}();

void ConfigDefaults(Config* cfg) {
    // Fields not set below rely on this: the work folder is empty, sysxDelay is 0 and setTypematic
    // is false.
    std::memset(cfg, 0, sizeof *cfg);
    std::memcpy(cfg->colors, kDefaultColorSets, sizeof cfg->colors);
    cfg->shrinkForShell = true;
    std::snprintf(cfg->shrinkFile, sizeof cfg->shrinkFile, "%s", kDefaultShrinkFile);
    cfg->typematicDelay = kDefaultTypematicDelay;
    cfg->typematicRate = kDefaultTypematicRate;
    cfg->rewindAtEnd = true;
    cfg->thru = kDefaultThru;
    cfg->sendLocalOff = true;
    cfg->metroBeep = true;
    cfg->timebase = kDefaultTimebase;
    // The same result as a settings file without the key, where ApplyScreenLines also gives 0.
    cfg->screenLines = 0;
    cfg->zolMaxToks = kDefaultZolMaxToks;
    cfg->zolMaxEvalStack = kDefaultZolMaxEvalStack;
    cfg->flywheelAmt = 5;
}

// Needs a table that was read successfully and not yet dropped. A key missing from the file is not
// skipped: its function stores the default, replacing what cfg held, except that a missing
// ScreenLines gives 0.
void ApplyConfigKeys(Config* cfg) {
    for (int i = 0; i < kConfigKeyCount; ++i) kConfigKeys[i].apply(cfg, kConfigKeys[i]);
}

namespace {

// Applies the table just read when the read succeeded, then drops it.
bool ApplyRead(bool ok, Config* cfg) {
    if (ok) ApplyConfigKeys(cfg);
    // With a null path this only releases the table. It is done after a failed read too, because
    // the callers' tables are local arrays or freed memory soon afterwards.
    IniWrite(nullptr);
    return ok;
}

}  // namespace

bool ReadConfigFile(const char* path, Config* cfg) {
    IniEntry table[kIniEntries];
    return ApplyRead(IniRead(path, table, kIniEntries), cfg);
}

bool ReadConfigText(const char* text, unsigned size, Config* cfg) {
    IniEntry table[kIniEntries];
    return ApplyRead(IniReadText(text, size, table, kIniEntries), cfg);
}

// The whole block is read before cfg is touched, so a missing or short file returns false and
// changes nothing.
bool ReadLegacyConfig(const char* path, Config* cfg) {
    FILE* f = OpenReadStream(path);
    if (!f) return false;
    unsigned char data[kLegacyConfigSize];
    size_t n = std::fread(data, 1, sizeof data, f);
    std::fclose(f);
    if (n < sizeof data) return false;
    // Two values of no further use, the folder (66 bytes), the colour sets.
    const char* dir = reinterpret_cast<const char*>(data + 3);
    // The folder field starts at byte 3 and the colours at byte 69. strnlen stops at 66 because a
    // folder that fills its field has no terminator. One longer than kWorkFilesMax is passed over
    // and the folder in cfg stays.
    size_t len = strnlen(dir, 66);
    if (len <= size_t(kWorkFilesMax)) {
        std::memcpy(cfg->workFiles, dir, len);
        cfg->workFiles[len] = 0;
    }
    std::memcpy(cfg->colors, data + 3 + 66, sizeof cfg->colors);
    return true;
}

// BuiltIn means that cfg was left alone, so the caller must pass one that already holds the
// defaults. An ORBITA.INI that is found but cannot be read ends the search; WRENFOLD.INI is not
// tried after it.
ConfigSource LoadConfig(Config* cfg) {
    char path[PATH_MAX];
    if (!FindProgramFile(kOrbita, path, sizeof path)) {
        if (!FindProgramFile(kLegacy, path, sizeof path)) return ConfigSource::BuiltIn;
        if (ReadLegacyConfig(path, cfg)) return ConfigSource::Legacy;
        MessageAndWait("Error reading WRENFOLD.INI.  Press a key...\a");
        return ConfigSource::BuiltIn;
    }
    auto* table = static_cast<IniEntry*>(std::malloc(sizeof(IniEntry) * kIniEntries));
    if (!table) {
        MessageAndWait("Out of memory allocating .INI file symbol table -- Press a key");
        return ConfigSource::BuiltIn;
    }
    bool ok = ApplyRead(IniRead(path, table, kIniEntries), cfg);
    // ApplyRead has made the INI module drop the table by now, whether the read worked or not, so
    // nothing there still points into it.
    std::free(table);
    if (!ok) {
        // Said once, without a wait: the program goes on with its own settings.
        std::fprintf(stderr, "%s: %s; built-in settings used\n", path, IniErrorText());
        return ConfigSource::BuiltIn;
    }
    return ConfigSource::Orbita;
}

// Changes only the work folder and the colour sets in the table it read. When target is given it
// gets the path chosen for writing or, if no place was found, the user's configuration folder, so
// that the caller can name it in a message.
bool SaveConfigSettings(const Config& cfg, std::string* target) {
    char found[PATH_MAX], path[PATH_MAX];
    bool have = FindProgramFile(kOrbita, found, sizeof found);
    if (!PlaceForWriting(have ? found : nullptr, kOrbita, path, sizeof path, true)) {
        if (target) *target = UserConfigFolder();
        return false;
    }
    if (target) *target = path;
    IniEntry table[kIniEntries];
    // The file found is the base even when the changes go elsewhere (an
    // installed sample that the user may not replace).
    bool ok = IniRead(have ? found : path, table, kIniEntries) && IniSet("WRENFOLD", "WorkFiles", cfg.workFiles);
    // Stops at the first key that cannot be set. The longest value, "255 255 255", takes 12 bytes
    // with its terminator and fits the buffer.
    for (int i = 0; ok && i < kConfigColorSets; ++i) {
        char value[16];
        std::snprintf(value, sizeof value, "%d %d %d", cfg.colors[i][0], cfg.colors[i][1], cfg.colors[i][2]);
        ok = IniSet("WRENFOLD", kColorSetKeys[i], value);
    }
    if (!ok) {
        // Drops the table without writing, as it is a local array that ends with this call.
        IniWrite(nullptr);
        return false;
    }
    // Reached only when every key was set, so an earlier failure leaves the file on disk as it
    // was.
    return IniWrite(path);
}

// Returns the hook it replaces so that the caller can put it back; null turns the waiting off.
KeyWaitHook SetConfigKeyWait(KeyWaitHook hook) {
    KeyWaitHook old = gKeyWait;
    gKeyWait = hook;
    return old;
}

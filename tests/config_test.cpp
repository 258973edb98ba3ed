// The installation's settings: key rules, start-up reading, the legacy
// file, the setup's save and the sample configuration.
#include "core/config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "core/inifile.h"
#include "shell/findfile.h"
#include "support/scratch.h"

namespace {

// Every field, so that a test sees any setting that changed unasked.
std::string Describe(const Config& c) {
    // Configurations are compared through this text, so a failed expectation prints the settings
    // by name, and bytes behind the end of a path do not count.
    std::string s = "workFiles=" + std::string(c.workFiles) + " sysxDelay=" + std::to_string(c.sysxDelay) + " colors=";
    for (const auto& set : c.colors)
        s += std::to_string(set[0]) + "," + std::to_string(set[1]) + "," + std::to_string(set[2]) + ";";
    // Taking a long lets flags, numbers and the mode share one form; a flag shows as 0 or 1.
    auto add = [&](const char* name, long v) { s += std::string(" ") + name + "=" + std::to_string(v); };
    s += " shrinkFile=" + std::string(c.shrinkFile);
    add("shrinkForShell", c.shrinkForShell);
    add("typematicDelay", c.typematicDelay);
    add("typematicRate", c.typematicRate);
    add("setTypematic", c.setTypematic);
    add("rewindAtEnd", c.rewindAtEnd);
    add("thruMode", c.thru.mode);
    add("thruPort", c.thru.port);
    add("thruChannel", c.thru.channel);
    add("thruKeyPlus", c.thru.keyPlus);
    add("thruVelPlus", c.thru.velPlus);
    add("localOnPort", c.thru.localOnPort);
    add("sendLocalOff", c.sendLocalOff);
    add("metroBeep", c.metroBeep);
    add("timebase", c.timebase);
    add("screenLines", c.screenLines);
    add("zolMaxToks", c.zolMaxToks);
    add("zolMaxEvalStack", c.zolMaxEvalStack);
    add("flywheelAmt", c.flywheelAmt);
    return s;
}

Config Defaults() {
    Config c;
    ConfigDefaults(&c);
    return c;
}

int gKeyWaits = 0;
// Takes the place of the wait for a key, so no test blocks, and counts how often a wait was asked
// for.
void CountKeyWait() { ++gKeyWaits; }

// Puts the search on a scratch folder (WREN) and nothing else.
class ConfigFiles : public ::testing::Test {
protected:
    // The search remembers the file it found. Forgetting it before and after each test keeps a
    // path in a deleted scratch folder from reaching the next test.
    void SetUp() override {
        ForgetFoundFile();
        gKeyWaits = 0;
        previousWait_ = SetConfigKeyWait(CountKeyWait);
    }
    void TearDown() override {
        SetConfigKeyWait(previousWait_);
        ForgetFoundFile();
    }
    // The folders are declared before the guards because members are built in this order: the
    // guards need the paths, and they put the environment back before the folders go.
    ScratchDir dir, empty;
    EnvGuard wren{"WREN", dir.path().c_str()};
    // An empty folder as PATH keeps the search from finding a settings file that belongs to the
    // machine running the test.
    EnvGuard path{"PATH", empty.path().c_str()};
    KeyWaitHook previousWait_ = nullptr;
};

TEST(Config, DefaultsAreWhatAnEmptyFileGives) {
    Config fromFile = Defaults();
    std::memset(&fromFile, 0x5A, sizeof fromFile);  // every field must be set by its key
    ASSERT_TRUE(ReadConfigText("", 0, &fromFile));
    EXPECT_EQ(Describe(fromFile), Describe(Defaults()));
    EXPECT_EQ(Describe(gConfig), Describe(Defaults()));
    const Config d = Defaults();
    EXPECT_EQ(d.timebase, 120);
    EXPECT_EQ(d.thru.mode, kThruModeAuto);
    // Ports and channels are stored one below the number in the file, so an accepted 1 becomes 0
    // and -1 stays free to mean that none is set.
    EXPECT_EQ(d.thru.channel, -1);
    EXPECT_EQ(d.thru.localOnPort, -1);
    EXPECT_STREQ(d.shrinkFile, "$SHRINK$.TMP");
    EXPECT_EQ(std::memcmp(d.colors, kDefaultColorSets, sizeof d.colors), 0);
    EXPECT_EQ(d.colors[int(ColorSetId::Help)][2], 1);  // help: 10, 15 on blue
}

// One text and its effect. The function edits a fresh copy of the defaults, so a case names just
// what differs; an empty body means the text is refused or repeats a default.
struct KeyCase {
    const char* text;
    std::function<void(Config&)> expect;  // what the text changes in the defaults
};

// Section and key names match in either case. Some values out of range are refused and leave the
// default (ThruPort=129), others are limited to the nearest bound (ThruKeyPlus=300 gives 127,
// ZolMaxEvalStack=100000 gives 32767). Numbers counted from 1 in the file are stored from 0, so
// ThruPort=5 gives 4. ThruMode looks for a word inside the value, and "none" wins over "manual"
// when both occur.
const KeyCase kKeyCases[] = {
    {"[pro]\ntimebase=96", [](Config& c) { c.timebase = 96; }},
    {"[PRO]\nTimebase=960", [](Config&) {}},
    {"[PRO]\nTimebase=47", [](Config&) {}},
    {"[PRO]\nTimebase=100", [](Config&) {}},  // not a multiple of 24
    {"[PRO]\nTimebase=48", [](Config& c) { c.timebase = 48; }},
    {"[PRO]\nTimebase=480", [](Config& c) { c.timebase = 480; }},
    {"[WRENFOLD]\nTimebase=96", [](Config&) {}},  // wrong section
    {"[WRENFOLD]\nThruMode=Manual", [](Config& c) { c.thru.mode = kThruModeManual; }},
    {"[WRENFOLD]\nThruMode=off", [](Config& c) { c.thru.mode = kThruModeAuto; }},
    {"[WRENFOLD]\nThruMode=auto", [](Config& c) { c.thru.mode = kThruModeAuto; }},
    {"[WRENFOLD]\nThruMode=NONE", [](Config& c) { c.thru.mode = kThruModeNone; }},
    {"[WRENFOLD]\nThruMode=manual, or none", [](Config& c) { c.thru.mode = kThruModeNone; }},
    {"[WRENFOLD]\nThruChannel=17", [](Config&) {}},
    {"[WRENFOLD]\nThruChannel=-2", [](Config&) {}},
    {"[WRENFOLD]\nThruChannel=1", [](Config& c) { c.thru.channel = 0; }},
    {"[WRENFOLD]\nThruChannel=16", [](Config& c) { c.thru.channel = 15; }},
    {"[WRENFOLD]\nThruPort=5", [](Config& c) { c.thru.port = 4; }},
    {"[WRENFOLD]\nThruPort=128", [](Config& c) { c.thru.port = 127; }},
    {"[WRENFOLD]\nThruPort=129", [](Config&) {}},
    {"[WRENFOLD]\nThruPort=0", [](Config&) {}},
    {"[WRENFOLD]\nThruKeyPlus=-128\nThruVelPlus=-12", [](Config& c) { c.thru.velPlus = -12; }},
    {"[WRENFOLD]\nThruKeyPlus=300\nThruVelPlus=-300", [](Config& c) { c.thru.keyPlus = 127, c.thru.velPlus = -127; }},
    {"[WRENFOLD]\nLocalOnPort=3", [](Config& c) { c.thru.localOnPort = 2; }},
    {"[WRENFOLD]\nLocalOnPort=0", [](Config&) {}},
    {"[WRENFOLD]\nLocalOnPort=129", [](Config&) {}},
    {"[WRENFOLD]\nSendLocalOff=0\nMetroBeep=0\nRewindAtEnd=0\nShrinkForShell=0",
     [](Config& c) { c.sendLocalOff = c.metroBeep = c.rewindAtEnd = c.shrinkForShell = false; }},
    {"[WRENFOLD]\nMetroBeep=yes", [](Config& c) { c.metroBeep = false; }},  // not a number: 0
    {"[WRENFOLD]\nTypematicDelay=12\nTypematicRate=1", [](Config&) {}},
    {"[WRENFOLD]\nTypematicRate=4", [](Config& c) { c.typematicRate = 4, c.setTypematic = true; }},
    {"[WRENFOLD]\nTypematicDelay=2", [](Config& c) { c.typematicDelay = 2, c.setTypematic = true; }},
    {"[WRENFOLD]\nSysxDelay=256", [](Config& c) { c.sysxDelay = 256; }},
    {"[WRENFOLD]\nSysxDelay=-5", [](Config&) {}},
    {"[WRENFOLD]\nPullDown=1 2 3\nHelp=4,5,6\nError=7-8-9",
     [](Config& c) {
         // Blanks, commas and dashes all separate the three numbers; the dash is not taken as a
         // sign, so "7-8-9" gives 7, 8 and 9.
         c.colors[int(ColorSetId::PullDown)][0] = 1, c.colors[int(ColorSetId::PullDown)][1] = 2;
         c.colors[int(ColorSetId::PullDown)][2] = 3;
         c.colors[int(ColorSetId::Help)][0] = 4, c.colors[int(ColorSetId::Help)][1] = 5;
         c.colors[int(ColorSetId::Help)][2] = 6;
         c.colors[int(ColorSetId::Error)][0] = 7, c.colors[int(ColorSetId::Error)][1] = 8;
         c.colors[int(ColorSetId::Error)][2] = 9;
     }},
    {"[WRENFOLD]\nFrame=1 2\nDialog=x y z", [](Config&) {}},  // incomplete sets keep the built-in
    {"[WRENFOLD]\nPosWin=300 1 2",
     [](Config& c) {
         // A colour is kept in one byte, so 300 wraps to 300 - 256 = 44 and is not refused.
         c.colors[int(ColorSetId::PosWin)][0] = 44, c.colors[int(ColorSetId::PosWin)][1] = 1;
         c.colors[int(ColorSetId::PosWin)][2] = 2;
     }},
    {"[WRENFOLD]\nWorkFiles=/home/me/songs", [](Config& c) { std::strcpy(c.workFiles, "/home/me/songs"); }},
    {"[WRENFOLD]\nShrinkFile=/tmp/shrink.tmp", [](Config& c) { std::strcpy(c.shrinkFile, "/tmp/shrink.tmp"); }},
    {"[PRO]\nScreenLines=43", [](Config& c) { c.screenLines = 43; }},
    {"[PRO]\nScreenLines=50", [](Config& c) { c.screenLines = 50; }},
    {"[PRO]\nScreenLines=44", [](Config& c) { c.screenLines = 25; }},  // a choice, of 25 lines
    {"[PRO]\nZolMaxToks=128\nZolMaxEvalStack=32", [](Config& c) { c.zolMaxToks = 128, c.zolMaxEvalStack = 32; }},
    {"[PRO]\nZolMaxToks=0\nZolMaxEvalStack=100000", [](Config& c) { c.zolMaxEvalStack = 32767; }},
    {"[PRO]\nFlywheelAmt=99", [](Config& c) { c.flywheelAmt = 99; }},
};

TEST(Config, EachKeyFollowsItsRule) {
    for (const KeyCase& k : kKeyCases) {
        // Names the failing text, since all cases share the same expectations.
        SCOPED_TRACE(k.text);
        Config got = Defaults();
        ASSERT_TRUE(ReadConfigText(k.text, unsigned(std::strlen(k.text)), &got)) << IniErrorText();
        Config want = Defaults();
        k.expect(want);
        EXPECT_EQ(Describe(got), Describe(want));
    }
}

TEST(Config, APathThatDoesNotFitIsNotCutShort) {
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string fits = "/" + std::string(62, 'd');  // 63 characters
#pragma GCC diagnostic pop
    // WorkFiles gets 63 characters, the most it takes; ShrinkFile gets 1 + 66 = 67, which is too
    // long, so its default name stays.
    const std::string text = "[WRENFOLD]\nWorkFiles=" + fits + "\nShrinkFile=/" + std::string(66, 's') + "\n";
    Config c = Defaults();
    ASSERT_TRUE(ReadConfigText(text.data(), unsigned(text.size()), &c));
    EXPECT_EQ(std::string(c.workFiles), fits);
    EXPECT_STREQ(c.shrinkFile, "$SHRINK$.TMP");
    const std::string longer = "[WRENFOLD]\nWorkFiles=" + fits + "x\n";
    // Read into the same c, which still holds the 63-character folder. With 64 characters the
    // result is the empty default, not the former folder: a key that is refused falls back to the
    // built-in value.
    ASSERT_TRUE(ReadConfigText(longer.data(), unsigned(longer.size()), &c));
    EXPECT_STREQ(c.workFiles, "");
}

TEST(Config, AFailedReadAppliesNoKeyAtAll) {
    std::string text = "[PRO]\nTimebase=96\n[WRENFOLD]\nThruChannel=3\n";
    // Two settings and 39 extras make 41 entries, one more than the table holds; the section lines
    // are not counted.
    for (int i = 0; i < 39; ++i) text += "Extra" + std::to_string(i) + "=1\n";  // the 41st entry
    Config c = Defaults();
    EXPECT_FALSE(ReadConfigText(text.data(), unsigned(text.size()), &c));
    EXPECT_EQ(Describe(c), Describe(Defaults()));
    // The valid Timebase comes before the broken line, so this fails if keys are applied while the
    // text is still being parsed.
    const char bad[] = "[PRO]\nTimebase=96\n[WRENFOLD\n";
    EXPECT_FALSE(ReadConfigText(bad, sizeof bad - 1, &c));
    EXPECT_EQ(Describe(c), Describe(Defaults()));
}

TEST_F(ConfigFiles, StartupReadsOrbitaFoundAlongTheSearch) {
    // The lower-case name shows that the search finds the file whatever the case of its name.
    dir.write("orbita.ini", "[PRO]\nTimebase=96\n");
    // It has the full legacy size, so it would be accepted if it were tried; the result below
    // therefore shows which file comes first.
    dir.write("WRENFOLD.INI", std::string(kLegacyConfigSize, '\0'));  // not used when ORBITA.INI exists
    Config c = Defaults();
    EXPECT_EQ(LoadConfig(&c), ConfigSource::Orbita);
    Config want = Defaults();
    want.timebase = 96;
    EXPECT_EQ(Describe(c), Describe(want));
    EXPECT_EQ(gKeyWaits, 0);
}

TEST_F(ConfigFiles, CommentsOnlyKeepTheDefaultsAndWriteBackInPlace) {
    const std::string text = "; my settings\n[WRENFOLD]\n; nothing yet\n";
    dir.write("ORBITA.INI", text);
    Config c = Defaults();
    EXPECT_EQ(LoadConfig(&c), ConfigSource::Orbita);
    EXPECT_EQ(Describe(c), Describe(Defaults()));
    // IniRead fills this table and IniWrite writes the same entries back, so it must stay alive
    // between the two calls.
    IniEntry table[kIniEntries];
    ASSERT_TRUE(IniRead(dir.file("ORBITA.INI").c_str(), table, kIniEntries));
    ASSERT_TRUE(IniWrite(dir.file("ORBITA.INI").c_str()));
    // Writing puts a blank line before each section and two at the end of the file; the comments
    // keep their places.
    EXPECT_EQ(dir.read("ORBITA.INI"), "; my settings\n\n[WRENFOLD]\n; nothing yet\n\n\n");
}

TEST_F(ConfigFiles, AMalformedFileKeepsTheBuiltInSettingsWithAWarning) {
    dir.write("ORBITA.INI", "[PRO]\nTimebase=96\n[WRENFOLD\n");
    Config c = Defaults();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadConfig(&c), ConfigSource::BuiltIn);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, dir.file("ORBITA.INI") + ": line 3: section name without \"]\"; built-in settings used\n");
    EXPECT_EQ(Describe(c), Describe(Defaults()));
    // A broken ORBITA.INI only warns; it is a legacy file of the wrong size that makes the start
    // wait for a key.
    EXPECT_EQ(gKeyWaits, 0);
}

// Builds a legacy file: 3 leading bytes, a folder field of 66 bytes padded with zeros, then 24
// colour bytes from offset 3 + 66 = 69. The folder may have at most 66 characters, or it would run
// into the colours.
std::string LegacyFile(const std::string& folder, const uint8_t colors[24]) {
    std::string data(kLegacyConfigSize, '\0');
    data[0] = 0x34, data[1] = 0x12, data[2] = 7;  // read and not used
    // As many bytes are replaced as are put in, so the fields behind the folder do not shift.
    data.replace(3, folder.size(), folder);
    data.replace(3 + 66, 24, reinterpret_cast<const char*>(colors), 24);
    return data;
}

TEST_F(ConfigFiles, TheLegacyFileGivesFolderAndColours) {
    uint8_t colors[24];
    // Neighbouring bytes differ, so colours read from a shifted offset would not match.
    for (int i = 0; i < 24; ++i) colors[i] = uint8_t(i % 16);
    dir.write("WRENFOLD.INI", LegacyFile("/music/songs", colors));
    Config c = Defaults();
    EXPECT_EQ(LoadConfig(&c), ConfigSource::Legacy);
    Config want = Defaults();
    std::strcpy(want.workFiles, "/music/songs");
    // 24 bytes are eight colour sets of three numbers each, in the order of the file.
    std::memcpy(want.colors, colors, 24);
    EXPECT_EQ(Describe(c), Describe(want));
    EXPECT_EQ(gKeyWaits, 0);

    // A folder that fills all 66 bytes is not taken (it would not fit).
    dir.write("WRENFOLD.INI", LegacyFile(std::string(66, 'x'), colors));
    c = Defaults();
    // Read by its path, without the search. The read still succeeds when the folder is refused;
    // the folder is then left at its empty default.
    EXPECT_TRUE(ReadLegacyConfig(dir.file("WRENFOLD.INI").c_str(), &c));
    EXPECT_STREQ(c.workFiles, "");
}

TEST_F(ConfigFiles, AShortLegacyFileShowsTheMessageAndWaitsForAKey) {
    // One byte short, and filled with ones so that any part of it taken over would show against
    // the defaults.
    dir.write("WRENFOLD.INI", std::string(kLegacyConfigSize - 1, '\1'));
    Config c = Defaults();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadConfig(&c), ConfigSource::BuiltIn);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error reading WRENFOLD.INI.  Press a key...\a\n");
    EXPECT_EQ(gKeyWaits, 1);
    EXPECT_EQ(Describe(c), Describe(Defaults()));
}

TEST_F(ConfigFiles, NoFileAtAllKeepsTheBuiltInSettings) {
    Config c = Defaults();
    EXPECT_EQ(LoadConfig(&c), ConfigSource::BuiltIn);
    EXPECT_EQ(Describe(c), Describe(Defaults()));
    EXPECT_EQ(gKeyWaits, 0);
}

TEST_F(ConfigFiles, TheSetupsSaveKeepsEverythingElse) {
    dir.write("ORBITA.INI",
              "; my settings\n[WRENFOLD]\nPullDown=1 1 1\nMyOwnKey=stays\n; colours end\n[PRO]\nTimebase=96\n");
    // Not loaded from the file, so its timebase is the default 120. The 96 that survives in the
    // file shows that the save writes the folder and the colours and nothing else.
    Config c = Defaults();
    std::strcpy(c.workFiles, "/songs");
    c.colors[int(ColorSetId::PullDown)][0] = 12;
    ASSERT_TRUE(SaveConfigSettings(c)) << IniErrorText();
    // A key already there is changed in its place, PullDown here. The missing ones go to the end
    // of their own section, behind its last comment and before [PRO]. The unknown key and the
    // comments do not move.
    EXPECT_EQ(dir.read("ORBITA.INI"),
              "; my settings\n"
              "\n[WRENFOLD]\n"
              "PullDown=12 7 0\n"
              "MyOwnKey=stays\n"
              "; colours end\n"
              "WorkFiles=/songs\n"
              "Dialog=14 7 0\n"
              "ViewBody=15 3 0\n"
              "PosWin=15 0 5\n"
              "Frame=0 0 5\n"
              "StatLine=15 3 0\n"
              "Error=15 15 4\n"
              "Help=10 15 1\n"
              "\n[PRO]\n"
              "Timebase=96\n"
              "\n\n");
    Config back = Defaults();
    // Makes the load search again instead of using the file remembered from the save.
    ForgetFoundFile();
    EXPECT_EQ(LoadConfig(&back), ConfigSource::Orbita);
    // The one setting where the file and c differed: 96 comes from the untouched [PRO] section.
    c.timebase = 96;
    EXPECT_EQ(Describe(back), Describe(c));
}

TEST_F(ConfigFiles, TheSetupsSaveNeverReplacesAFileItCouldNotRead) {
    const std::string broken = "[WRENFOLD]\nPullDown=1 1 1\n[PRO\n";
    dir.write("ORBITA.INI", broken);
    // The save has to read the file before it can merge into it; when that fails it stops before
    // writing, and the user's text survives.
    EXPECT_FALSE(SaveConfigSettings(Defaults()));
    EXPECT_EQ(dir.read("ORBITA.INI"), broken);

    // A full table cannot take the new keys: nothing is written either.
    std::string full = "[WRENFOLD]\n";
    // Comment lines take entries too: 39 of the 40 are used, while the save needs nine new ones,
    // the folder and eight colour sets.
    for (int i = 0; i < 39; ++i) full += "; line " + std::to_string(i) + "\n";
    dir.write("ORBITA.INI", full);
    ForgetFoundFile();
    EXPECT_FALSE(SaveConfigSettings(Defaults()));
    EXPECT_STREQ(IniErrorText(), "more than 40 entries");
    EXPECT_EQ(dir.read("ORBITA.INI"), full);
}

// A new file goes to the user's folder (made when missing), never the
// current folder; a file found where the user may not replace it (an
// installed sample) is the base of the new file and stays as it is.  The
// next start finds the user's file first.
TEST_F(ConfigFiles, TheSetupsSaveGoesToTheUsersFolder) {
    ScratchDir here, home;
    CwdGuard cwd(here.path());
    // Neither this folder nor wrenpro below it exists yet, so the save has to create both.
    EnvGuard xdg("XDG_CONFIG_HOME", (home.path() + "/config").c_str());
    std::string target;
    ASSERT_TRUE(SaveConfigSettings(Defaults(), &target)) << IniErrorText();
    EXPECT_EQ(target, home.path() + "/config/wrenpro/ORBITA.INI");
    EXPECT_EQ(here.names(), std::vector<std::string>{});
    std::string text = home.read("config/wrenpro/ORBITA.INI");
    // Searching backwards from position 0 can match only at the start, so this tests how the file
    // begins. The blank first line is the one written before every section.
    EXPECT_EQ(text.rfind("\n[WRENFOLD]\nWorkFiles=\nPullDown=9 7 0\n", 0), 0u) << text;

    // A sample the user may not replace: read, kept, and shadowed.
    ForgetFoundFile();
    dir.write("ORBITA.INI", "; installed sample\n[PRO]\nTimebase=96\n");
    chmod((dir.path() + "/ORBITA.INI").c_str(), 0444);
    // The folder is closed as well as the file, because a file in a writable folder can be
    // replaced even when it is read-only itself.
    chmod(dir.path().c_str(), 0555);
    // Applies again once the inner guard below has gone, so the last search passes over the
    // sample's folder.
    EnvGuard wrenAfter("WREN", "");
    {
        // The sample lies in the installed data folder's place: WREN names
        // it here, so the search order is WREN's; what counts is where the
        // save goes.
        EnvGuard wrenSample("WREN", dir.path().c_str());
        // Permission bits do not stop root, who could replace the sample, so this part is left out
        // for that user.
        if (geteuid() != 0) {
            Config c = Defaults();
            std::strcpy(c.workFiles, "/songs");
            ASSERT_TRUE(SaveConfigSettings(c, &target)) << IniErrorText();
            EXPECT_EQ(target, home.path() + "/config/wrenpro/ORBITA.INI");
            EXPECT_EQ(dir.read("ORBITA.INI"), "; installed sample\n[PRO]\nTimebase=96\n");
            text = home.read("config/wrenpro/ORBITA.INI");
            // The sample's comment and Timebase come first and the new section follows, so the
            // sample was the base. It also replaces what the first save put in the user's file.
            EXPECT_EQ(text.rfind("; installed sample\n\n[PRO]\nTimebase=96\n\n[WRENFOLD]\nWorkFiles=/songs\n", 0), 0u)
                << text;
        }
    }
    // Write access is given back so that the scratch folder can be removed.
    chmod(dir.path().c_str(), 0755);
    chmod((dir.path() + "/ORBITA.INI").c_str(), 0644);
    // Without this the search could answer with the sample it found before.
    ForgetFoundFile();
    char found[PATH_MAX];
    ASSERT_TRUE(FindProgramFile("ORBITA.INI", found, sizeof found));
    EXPECT_EQ(std::string(found), home.path() + "/config/wrenpro/ORBITA.INI");
}

TEST(Config, TheSampleFileNamesEveryKeyWithItsDefault) {
    const std::string sample = std::string(WREN_SOURCE_DIR) + "/data/ORBITA.INI";
    IniEntry table[kIniEntries];
    ASSERT_TRUE(IniRead(sample.c_str(), table, kIniEntries)) << IniErrorText();
    EXPECT_LE(IniCount(), kIniEntries - 4) << "leave room for a user's own lines";
    for (int i = 0; i < kConfigKeyCount; ++i) {
        char value[kIniValueSize];
        // "<absent>" is what the lookup returns for a missing key, which tells it apart from a key
        // whose value is empty, such as a folder not set.
        EXPECT_GE(IniGetString(kConfigKeys[i].section, kConfigKeys[i].key, "<absent>", value, sizeof value), 0);
        EXPECT_STRNE(value, "<absent>") << kConfigKeys[i].key;
    }
    int keys = 0;
    // A comment line is stored as an entry with the key ";", so it is left out of the count.
    for (int i = 0; i < IniCount(); ++i) keys += std::strcmp(IniEntries()[i].key, ";") != 0;
    // Every known key was found above, so an equal count leaves no room for an unknown or a
    // repeated one.
    EXPECT_EQ(keys, kConfigKeyCount) << "a key the program does not read";
    IniWrite(nullptr);
    Config c = Defaults();
    ASSERT_TRUE(ReadConfigFile(sample.c_str(), &c));
    // The sample's values must equal the built-in ones, so that installing it changes no setting.
    EXPECT_EQ(Describe(c), Describe(Defaults()));
}

}  // namespace

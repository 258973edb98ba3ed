// The start-up settings and the command line.
#include "core/cmdline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/exits.h"

namespace {

// Every setting the options can change, so that a test sees any change
// that was not asked for.
std::string Describe(const StartupSettings& s) {
    // All the settings go into one string, so a failed comparison prints every value by name. A
    // setting without a line here could change unnoticed; startDirectory is not included.
    std::string out;
    auto add = [&](const char* name, long v) { out += std::string(name) + "=" + std::to_string(v) + " "; };
    add("timebase", s.timebase);
    add("sysxPacing", s.sysxPacing);
    add("heapReserve", s.heapReserve);
    add("runningStatus", s.runningStatus);
    add("screenLines", s.screenLines);
    add("spaceToViews", s.spaceToViews);
    add("noteOffAsNoteOff", s.noteOffAsNoteOff);
    add("breakHandlers", s.breakHandlers);
    add("mouseWanted", s.mouseWanted);
    add("syncOutput", s.syncOutput);
    add("runSetup", s.runSetup);
    add("skipDumpRequests", s.skipDumpRequests);
    return out;
}

// The configuration the cases start from: a Timebase of 100 shows that a
// refused -Q keeps the configured value.
StartupSettings Base() {
    // The delay of 7 differs both from the default of 0 and from the 128 that a bare -d gives, so
    // a pacing changed by accident shows.
    Config cfg;
    ConfigDefaults(&cfg);
    cfg.timebase = 100;
    cfg.sysxDelay = 7;
    StartupSettings s;
    InitStartupSettings(&s, cfg);
    return s;
}

struct Parsed {
    StartupSettings settings;
    std::string file;  // "<none>" when no file was named
    std::string err;
};

// Runs the parser on a fresh Base() and collects everything it gives back. The program name goes
// in first because options start at argv[1], and the closing null pointer is not counted in argc,
// as for main.
Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "wrenpro");
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    Parsed p{Base(), "", ""};
    // Starts as null so that a command line without a file can be told from one that names a file.
    const char* file = nullptr;
    ::testing::internal::CaptureStderr();
    ParseCommandLine(int(args.size()), argv.data(), &p.settings, &file);
    // Only the parser call lies between the start and end of the capture, so err holds exactly its
    // messages.
    p.err = ::testing::internal::GetCapturedStderr();
    p.file = file ? file : "<none>";
    return p;
}

// One command line and its whole expected outcome. The err text must equal all of the standard
// error output, including the bell character, so an empty string demands silence.
struct Case {
    std::vector<const char*> args;
    std::function<void(StartupSettings&)> change;  // expected change to Base()
    const char* file;
    const char* err;
};

// The edges matter most. A -q value too big for an int is reported as 2147483647, and a -d value
// is held to 65535. In -4350 the later choice of 50 wins over 43. -H0 after -H40 brings back the
// configured reserve. Options after the file name have no effect, not even an unknown letter.
// -r200 is stored as typed here, because the limit on that count is applied later by
// ApplyRunningStatusCount.
const Case kCases[] = {
    {{}, [](StartupSettings&) {}, "<none>", ""},
    {{"-q96", "song.wrk"}, [](StartupSettings& s) { s.timebase = 96; }, "song.wrk", ""},
    {{"-q1000"}, [](StartupSettings&) {}, "<none>", "Bad timebase value 1000 ignored\a\n"},
    {{"-q47"}, [](StartupSettings&) {}, "<none>", "Bad timebase value 47 ignored\a\n"},
    {{"-q100"}, [](StartupSettings&) {}, "<none>", "Bad timebase value 100 ignored\a\n"},  // no multiple of 24
    {{"-q480"}, [](StartupSettings& s) { s.timebase = 480; }, "<none>", ""},
    {{"-Q48"}, [](StartupSettings& s) { s.timebase = 48; }, "<none>", ""},
    {{"-q480"}, [](StartupSettings& s) { s.timebase = 480; }, "<none>", ""},
    {{"-q"}, [](StartupSettings&) {}, "<none>", ""},
    {{"-qx", "-b"}, [](StartupSettings& s) { s.spaceToViews = true; }, "<none>", ""},
    // The value ends the group: the b after it is skipped.
    {{"-q96b"}, [](StartupSettings& s) { s.timebase = 96; }, "<none>", ""},
    {{"-q999999999999"}, [](StartupSettings&) {}, "<none>", "Bad timebase value 2147483647 ignored\a\n"},
    {{"-x"}, [](StartupSettings& s) { s.skipDumpRequests = true; }, "<none>", ""},
    {{"/X"}, [](StartupSettings& s) { s.skipDumpRequests = true; }, "<none>", ""},
    {{"-45"}, [](StartupSettings&) {}, "<none>", ""},
    {{"-43"}, [](StartupSettings& s) { s.screenLines = 43; }, "<none>", ""},
    {{"-50"}, [](StartupSettings& s) { s.screenLines = 50; }, "<none>", ""},
    {{"-4350"}, [](StartupSettings& s) { s.screenLines = 50; }, "<none>", ""},
    {{"-4b"}, [](StartupSettings& s) { s.spaceToViews = true; }, "<none>", ""},
    {{"-d"}, [](StartupSettings& s) { s.sysxPacing = 128; }, "<none>", ""},
    {{"-d0"}, [](StartupSettings& s) { s.sysxPacing = 128; }, "<none>", ""},
    {{"-D64"}, [](StartupSettings& s) { s.sysxPacing = 64; }, "<none>", ""},
    {{"-d9999999"}, [](StartupSettings& s) { s.sysxPacing = 65535; }, "<none>", ""},
    {{"-r"}, [](StartupSettings& s) { s.runningStatus = 1; }, "<none>", ""},
    {{"-r0"}, [](StartupSettings& s) { s.runningStatus = 1; }, "<none>", ""},
    {{"-r200"}, [](StartupSettings& s) { s.runningStatus = 200; }, "<none>", ""},
    {{"-R16"}, [](StartupSettings& s) { s.runningStatus = 16; }, "<none>", ""},
    {{"-H40"}, [](StartupSettings& s) { s.heapReserve = 40; }, "<none>", ""},
    {{"-H40", "-H0"}, [](StartupSettings&) {}, "<none>", ""},
    {{"-h"}, [](StartupSettings&) {}, "<none>", ""},
    {{"song.wrk", "-q96"}, [](StartupSettings&) {}, "song.wrk", ""},
    {{"song.wrk", "-z"}, [](StartupSettings&) {}, "song.wrk", ""},
    {{"-mc"}, [](StartupSettings& s) { s.mouseWanted = s.breakHandlers = false; }, "<none>", ""},
    {{"-M", "/c"}, [](StartupSettings& s) { s.mouseWanted = s.breakHandlers = false; }, "<none>", ""},
    {{"-bOe", "-S", "-k"},
     [](StartupSettings& s) {
         // These letters arrive in one group and in separate arguments, in both cases, and their
         // effects must add up.
         s.spaceToViews = s.noteOffAsNoteOff = s.runSetup = true;
         // Set apart from the chain above because this setting is on by default and the options
         // turn it off.
         s.syncOutput = false;
     },
     "<none>", ""},
    {{"-", "song.wrk"}, [](StartupSettings&) {}, "song.wrk", ""},
    // Absolute paths are files, not option groups.
    {{"/tmp/songs/song.wrk", "-x"}, [](StartupSettings&) {}, "/tmp/songs/song.wrk", ""},
    {{"/tmp"}, [](StartupSettings&) {}, "/tmp", ""},
};

TEST(CommandLine, OptionsChangeOnlyTheirSettings) {
    for (const Case& c : kCases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        // Adds the arguments to each failure message, since the checks below are the same for
        // every case.
        SCOPED_TRACE(line);
        Parsed p = Parse(c.args);
        // The expected settings start from the same base as the parsed ones, so a setting that the
        // case does not mention must come out unchanged.
        StartupSettings want = Base();
        c.change(want);
        EXPECT_EQ(Describe(p.settings), Describe(want));
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.err, c.err);
    }
}

TEST(CommandLine, DefaultsComeFromTheConfiguration) {
    Config cfg;
    ConfigDefaults(&cfg);
    StartupSettings s;
    InitStartupSettings(&s, cfg);
    EXPECT_EQ(s.timebase, 120);
    EXPECT_EQ(s.sysxPacing, 0);
    EXPECT_EQ(s.heapReserve, 1);
    EXPECT_EQ(s.runningStatus, 32);
    EXPECT_EQ(s.screenLines, 0);  // no choice: the screen fits the terminal
    EXPECT_TRUE(s.breakHandlers && s.mouseWanted && s.syncOutput);
    EXPECT_FALSE(s.spaceToViews || s.noteOffAsNoteOff || s.runSetup || s.skipDumpRequests);
    // Checked separately because Describe leaves it out; the path depends on where the test runs,
    // so only its being non-empty is tested.
    EXPECT_NE(s.startDirectory[0], 0);
    // The global settings must already equal the defaults although this test has not initialised
    // them. The tests parse into copies of their own.
    EXPECT_EQ(Describe(gStartup), Describe(s));
    cfg.screenLines = 43;
    InitStartupSettings(&s, cfg);
    EXPECT_EQ(s.screenLines, 43);
}

// Writes to standard error because that is the stream the death tests match against.
void SayExitHandlerRan() { std::fputs("exit handler ran\n", stderr); }

// Runs in the child process of a death test. If the parser returns instead of ending the program,
// the death test fails.
void ParseOrExit(std::vector<const char*> args) {
    AtExit(SayExitHandlerRan);
    args.insert(args.begin(), "wrenpro");
    StartupSettings s = Base();
    const char* file = nullptr;
    ParseCommandLine(int(args.size()), const_cast<char**>(args.data()), &s, &file);
}

TEST(CommandLineDeathTest, AnUnknownLetterEndsTheProgramWithStatus1) {
    // In this style the child starts the test program afresh and runs only up to the death test,
    // instead of continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The letter as typed, then the exit handlers (ExitProgram), status 1.
    EXPECT_EXIT(ParseOrExit({"-z"}), ::testing::ExitedWithCode(1), "Unknown option: z\a\nexit handler ran");
    // The m is a valid option, so this shows that an unknown letter later in a group is still
    // found and is reported in the case it was typed.
    EXPECT_EXIT(ParseOrExit({"-mZ", "song.wrk"}), ::testing::ExitedWithCode(1), "Unknown option: Z");
    // A 3 counts only after a 4, as in -43; alone it is unknown.
    EXPECT_EXIT(ParseOrExit({"-3"}), ::testing::ExitedWithCode(1), "Unknown option: 3");
}

TEST(CommandLine, TheDriverLayerRefusesRunningStatusCountsFrom128) {
    // Static so that the lambda can set it without a capture.
    static int given = -1;
    auto setter = [](int count) { given = count; };
    // Counts from 1 to 127 pass unchanged; anything outside that range becomes 1, not the nearest
    // limit, so 128 gives 1 and not 127.
    const struct {
        int requested, inForce;
    } cases[] = {{32, 32}, {1, 1}, {127, 127}, {128, 1}, {200, 1}, {0, 1}, {-5, 1}};
    for (const auto& c : cases) {
        // No case expects -1, so a setter that was not called is noticed.
        given = -1;
        EXPECT_EQ(ApplyRunningStatusCount(c.requested, setter), c.inForce) << c.requested;
        EXPECT_EQ(given, c.inForce);
    }
    // With no setter the count in force is still worked out and returned. The parser let 200
    // through, and it becomes 1 only here.
    EXPECT_EQ(ApplyRunningStatusCount(Parse({"-r200"}).settings.runningStatus, nullptr), 1);
    EXPECT_EQ(ApplyRunningStatusCount(Parse({}).settings.runningStatus, nullptr), 32);
}

}  // namespace

// The File menu's commands on the headless screen: the save-changes guard,
// the name rules of the "File Name" dialog, the browser's list and rows,
// auto-save with a clock the test moves, backups, Rename and Erase.
#include "files/filecmd.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "core/song.h"
#include "core/songstore.h"
#include "core/timebase.h"
#include "edit/clipboard.h"
#include "files/comments.h"
#include "files/browser.h"
#include "files/filename.h"
#include "files/filerules.h"
#include "files/songfile.h"
#include "platform/safefile.h"
#include "realtime/settings.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "support/capture.h"
#include "support/scratch.h"
#include "support/songfix.h"
#include "support/screenfix.h"
#include "support/uifix.h"

namespace {

// Runs each File menu command to its end and checks what it leaves behind: the return value, the
// global song and its name, the files in a scratch folder and the captured reports. The commands
// block while they wait for keys, so a test queues its keystrokes and AtIdle callbacks first and
// calls the command afterwards. Callbacks are used up in the order queued, one per prompt, and
// check the screen before they type the answer. Song, clipboard, settings and the injected file
// fault are global state, which the fixture resets around each test. The Browser tests need none
// of this and call the list and row functions directly.
constexpr int kEnter = 13, kEsc = 27;
constexpr const char* kQuestion = "Work has changed since last saved.  Save it now?";

class FileCommands : public UiTest {
protected:
    void SetUp() override {
        // The base fixture comes first and the song data after it. Auto-save starts switched off,
        // so a test that wants it sets the minutes itself.
        UiTest::SetUp();
        ForgetComments();  // the block of an earlier test's heap
        StartSongData();
        AutoSaveReset();
        gSettings.autoSaveMinutes = 0;
    }
    void TearDown() override {
        // The fault is disarmed before anything else, so one armed by a test cannot reach the
        // next. The base class is torn down last, the reverse of SetUp.
        SafeFileInjectFault(SafeFileStep::None, 0);
        SetSongFileName("");
        ClearClipboard();
        DropSong();
        UiTest::TearDown();
    }
    // One more note on track 1, and the song marked modified.
    void SomeEdit() {
        // The new event goes in at the end with a time taken from the count, so times keep rising:
        // 10 for the first edit, 20 for the second. ASSERT_TRUE leaves only this helper when it
        // fails, and the song is then not marked modified.
        Stream& s = gSongStore.tracks[0].events;
        ASSERT_TRUE(InsertEvent(s, s.count, MakeEvent(10 + 10 * s.count, 0x90, 60, 100, 30)));
        gSongModified = true;
    }
};

// A relative name is looked up in the current directory, so a test that passes one must have
// changed into its scratch folder first.
bool Exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// ---- the guard ----

TEST_F(FileCommands, GuardAnswersForNewAndLoad) {
    ScratchDir dir;
    // Declared after the folder and so destroyed before it; the other tests keep the same order.
    CwdGuard cwd(dir.path());
    dir.write("other.wrk", "");  // not a work file: a Load of it fails
    struct Case {
        const char* what;
        int key;
        // False for both "n" cases: New leaves an empty song, and so does the Load, because it
        // fails after the edit has been given up.
        bool songKept;  // the edit is still in memory afterwards
    } cases[] = {
        {"new", kEsc, true}, {"new", 'n', false}, {"load", kEsc, true}, {"load", 'n', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + char(c.key));
        // Cases share the global song, so each one starts again from exactly one event and a set
        // modified flag.
        ClearSongData();
        SomeEdit();
        std::string topic;
        // The callback holds references to topic and to the case, and runs inside the command
        // below. The help topic can be null, and a std::string must not be built from null, hence
        // the empty string.
        AtIdle([&] {
            EXPECT_TRUE(ScreenShows(kQuestion));
            topic = HelpCurrentTopic() ? HelpCurrentTopic() : "";
            TypeKeys({c.key});
        });
        ReportCapture cap;
        if (std::strcmp(c.what, "new") == 0)
            NewCommand();
        else
            LoadCommand("other.wrk");
        EXPECT_EQ(topic, "SAVING CHANGES");
        EXPECT_EQ(gSong.tracks[0].events.count == 1, c.songKept);
        EXPECT_EQ(gSongModified, c.songKept);
    }
}

TEST_F(FileCommands, GuardYesSavesAndAFailedSaveCancels) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    SomeEdit();
    SetSongFileName(dir.file("kept.wrk").c_str());
    // The answer is queued before the call, because the guard waits for it and returns only once
    // it has been given.
    TypeKeys({'y'});
    EXPECT_TRUE(SaveChangesGuard());
    EXPECT_FALSE(gSongModified);
    EXPECT_TRUE(Exists(dir.file("kept.wrk")));

    // Yes with a save that fails: the guard says cancel, the song stays.
    gSongModified = true;
    // The fault strikes at the sync step with "disk full", so the save has already begun when it
    // fails. The report must then give the full path and the system's text for that error.
    SafeFileInjectFault(SafeFileStep::Sync, ENOSPC);
    ReportCapture cap;
    TypeKeys({'y'});
    EXPECT_FALSE(SaveChangesGuard());
    EXPECT_TRUE(cap.saw("ERROR|Cannot save:|" + dir.file("kept.wrk") + ": " + std::strerror(ENOSPC)));
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(gSong.tracks[0].events.count, 1);
    EXPECT_STREQ(gSongFileName, "");  // unnamed, so the next Save asks

    // An unmodified song is never asked about.
    gSongModified = false;
    // No key is queued for this call, since no question may come up.
    EXPECT_TRUE(SaveChangesGuard());
}

// ---- names ----

TEST_F(FileCommands, DialogNameRules) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    dir.write("Old.wrk", "");
    struct Case {
        const char* name;
        // Empty stands for the current directory; otherwise a folder relative to it.
        const char* path;
        const char* ext;
        const char* want;  // relative to the folder; null: refused
    } cases[] = {
        {"song", "", "WRK", "song.wrk"},          // lower case stays lower
        {"Song", "", "WRK", "Song.WRK"},
        {"  tune  ", "", "MID", "tune.mid"},      // blanks around are dropped
        {"Old", "", "WRK", "Old.wrk"},            // the spelling of the file there
        {"my song.v2", "", "WRK", "my song.v2"},  // a name with an extension keeps it
        {"song.wrk", "", "WRK", "song.wrk"},
        {"Song.Wrk", "", "WRK", "Song.Wrk"},
        {"take.MID", "", "WRK", "take.MID"},      // the name's kind, not the radio's
        {"old.wrk", "", "MID", "old.wrk"},
        {"x", "sub", "WRK", "sub/x.wrk"},
        {"", "", "WRK", nullptr},
        {"   ", "", "WRK", nullptr},
        {".", "", "WRK", nullptr},
        {"..", "", "WRK", nullptr},
        {"a/b", "", "WRK", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture cap;
        std::string got;
        bool ok = BuildDialogName(c.name, c.path, c.ext, &got);
        EXPECT_EQ(ok, c.want != nullptr);
        if (c.want) {
            // The result is a full path, even when the folder given was empty or relative.
            EXPECT_EQ(got, dir.file(c.want));
            EXPECT_TRUE(cap.reports().empty());
        } else {
            // A report is captured as its kind and its lines, joined by bars. Comparing the whole
            // list also proves that a refusal is reported just once.
            EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Invalid DOS filename.|Try again."});
        }
    }
}

TEST_F(FileCommands, FileNameDialogAsksAgainAfterABadName) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    ReportCapture cap;
    std::string name;
    // "a/b" is refused (the capture shows no box); the dialog comes back.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("File Name"));
        EXPECT_TRUE(ScreenShows("Wrenfold (.WRK)"));
        TypeText("a/b");
        TypeKeys({kEnter});
    });
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("File Name"));
        // 8 is Backspace. The refused "a/b" is still in the field, so three of them empty it
        // before the new name is typed; the "\r" at the end of the text is Enter.
        TypeKeys({8, 8, 8});
        TypeText("ab\r");
    });
    ASSERT_TRUE(FileNameDialog(&name, nullptr));
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Invalid DOS filename.|Try again."});
    EXPECT_EQ(name, dir.file("ab.wrk"));
}

TEST_F(FileCommands, SaveAsAddsTheExtensionOnlyToANameWithout) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    SomeEdit();
    // Typed with its extension: written under that name, nothing added.
    AtIdle([] { TypeText("song.wrk\r"); });
    ASSERT_TRUE(SaveAsCommand());
    EXPECT_EQ(std::string(gSongFileName), dir.file("song.wrk"));
    EXPECT_TRUE(Exists(dir.file("song.wrk")));
    EXPECT_FALSE(Exists(dir.file("song.wrk.wrk")));
    // A name whose stem has a dot comes back whole, so OK keeps the file.
    SetSongFileName(dir.file("my.v2.wrk").c_str());
    // The field is filled from the current song name, so Enter alone accepts it. No file of that
    // name exists yet, so no replace question follows and no answer is queued for one.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("my.v2.wrk"));
        TypeKeys({kEnter});
    });
    ASSERT_TRUE(SaveAsCommand());
    EXPECT_EQ(std::string(gSongFileName), dir.file("my.v2.wrk"));
    EXPECT_TRUE(Exists(dir.file("my.v2.wrk")));
}

TEST_F(FileCommands, LoadByNameAddsTheExtensionAndKeepsTheCase) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    SomeEdit();
    ASSERT_TRUE(SaveSongFile(dir.file("tune.wrk").c_str()));
    // Emptied first, so that the one event found afterwards must have come from the file.
    ClearSongData();
    ASSERT_TRUE(LoadCommand("tune"));
    EXPECT_EQ(std::string(gSongFileName), dir.file("tune.wrk"));
    EXPECT_EQ(gSong.tracks[0].events.count, 1);
    EXPECT_FALSE(gSongModified);
    // A failed load: an empty, unnamed song.
    ReportCapture cap;
    EXPECT_FALSE(LoadCommand("missing"));
    EXPECT_STREQ(gSongFileName, "");
    EXPECT_EQ(gSong.tracks[0].events.count, 0);
    EXPECT_FALSE(cap.reports().empty());
}

TEST_F(FileCommands, NewLoadsTheTemplateAndStaysUnnamed) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    // Two events for the template against one in the song edited later, so a count of 2 after New
    // can only be the template's.
    SomeEdit();
    SomeEdit();
    ASSERT_TRUE(SaveSongFile("$DEFAULT.WRK"));
    ClearSongData();
    SomeEdit();
    SetSongFileName(dir.file("mine.wrk").c_str());
    TypeKeys({'n'});  // drop the edit
    ASSERT_TRUE(NewCommand());
    EXPECT_EQ(gSong.tracks[0].events.count, 2);  // the template's
    EXPECT_STREQ(gSongFileName, "");
    EXPECT_FALSE(gSongModified);
    ::unlink("$DEFAULT.WRK");
    // New left the song unmodified. Another edit is needed to bring the question up again, and it
    // makes the count 3, so 0 afterwards shows that the template's events went too.
    SomeEdit();
    TypeKeys({'n'});
    ASSERT_TRUE(NewCommand());
    EXPECT_EQ(gSong.tracks[0].events.count, 0);  // no template: an empty song
}

TEST_F(FileCommands, MergeChecksTheTimebaseAndKeepsTheName) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    SomeEdit();
    // The same song is saved under two timebases and stays at 120, so at120.wrk matches it and
    // at96.wrk does not.
    SetTimebase(96, false);
    ASSERT_TRUE(SaveSongFile(dir.file("at96.wrk").c_str()));
    SetTimebase(120, false);
    ASSERT_TRUE(SaveSongFile(dir.file("at120.wrk").c_str()));
    SetSongFileName(dir.file("mine.wrk").c_str());
    gSongModified = true;
    // The order matters. The good merge leaves one event on the clipboard and nothing clears it
    // between the rounds, so the 0 expected next shows that a refused merge leaves the clipboard
    // empty.
    for (const char* name : {"at120.wrk", "at96.wrk"}) {
        SCOPED_TRACE(name);
        ReportCapture cap;
        // "N" chooses to type a name in the browser, and "\r" ends it. The song is modified, yet
        // no answer to a save question is queued: Merge does not ask one.
        TypeText(std::string("N") + name + "\r");
        bool ok = MergeCommand();
        // The third character tells the names apart: '1' in "at120.wrk", '9' in "at96.wrk".
        EXPECT_EQ(ok, name[2] == '1');
        EXPECT_EQ(ClipboardEventCount(), ok ? 1u : 0u);
        EXPECT_EQ(cap.saw("ERROR|Timebase of merge file doesn't match.|Cannot merge."), !ok);
        EXPECT_EQ(std::string(gSongFileName), dir.file("mine.wrk"));
        EXPECT_TRUE(gSongModified);  // the song is not touched
        EXPECT_EQ(gSong.tracks[0].events.count, 1);
    }
}

// ---- the browser's list ----

void Touch(const std::string& path, int year, int mon, int day, int hour, int min) {
    // Writes one byte, which is the size 1 seen in the rows. The temporary stream closes at the
    // end of this statement; a later flush would set the file's time again after utimes.
    std::ofstream(path) << "x";
    struct tm tm{};
    // struct tm counts years from 1900 and months from 0. The fields are local time, and -1 for
    // tm_isdst lets mktime work out whether daylight saving applies.
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_isdst = -1;
    struct timeval tv[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
    utimes(path.c_str(), tv);
}

std::vector<std::string> Names(const std::vector<BrowserEntry>& list) {
    std::vector<std::string> n;
    for (const BrowserEntry& e : list) n.push_back(e.name);
    return n;
}

TEST(Browser, FoldersThenFilesThenDrives) {
    ScratchDir dir;
    for (const char* d : {"zeta", "Alpha", ".hidden"}) ::mkdir(dir.file(d).c_str(), 0755);
    for (const char* f : {"b.wrk", "a.MID", "C.WRK", "notes.txt", ".secret.wrk", "song.mid.BAK"}) dir.write(f, "x");
    ::mkdir(dir.file("dir.wrk").c_str(), 0755);  // a folder is never listed as a file
    // The root gets '-', the home folder '~', and the other two get letters in path order, not in
    // the order given: /media/u/CARD is A and /mnt/usb is B. /proc is left out.
    std::vector<HostDrive> drives = ListDrives("/home/u", {"/", "/mnt/usb", "/media/u/CARD", "/proc"});
    std::vector<BrowserEntry> list;
    int err = 0;
    ASSERT_TRUE(BuildBrowserList(dir.path().c_str(), "*.WRK", "*.MID", drives, &list, &err));
    // Folder names carry one leading blank and drive names two. Within the files, capitals come
    // before small letters, so C.WRK precedes a.MID. The patterns ignore case, names with a
    // leading dot are dropped, and song.mid.BAK fits neither pattern.
    EXPECT_EQ(Names(list), (std::vector<std::string>{" .", " ..", " Alpha", " dir.wrk", " zeta", "C.WRK", "a.MID",
                                                     "b.wrk", "  [-/-]", "  [-~-] /home/u",
                                                     "  [-A-] /media/u/CARD", "  [-B-] /mnt/usb"}));
    // The single pattern "*.*" takes every file.
    ASSERT_TRUE(BuildBrowserList(dir.path().c_str(), "*.*", nullptr, {}, &list, &err));
    EXPECT_EQ(Names(list), (std::vector<std::string>{" .", " ..", " Alpha", " dir.wrk", " zeta", "C.WRK", "a.MID",
                                                     "b.wrk", "notes.txt", "song.mid.BAK"}));
    EXPECT_FALSE(BuildBrowserList(dir.file("none").c_str(), "*.*", nullptr, {}, &list, &err));
    EXPECT_EQ(err, ENOENT);
}

TEST(Browser, RowFormats) {
    ScratchDir dir;
    Touch(dir.file("song.wrk"), 2024, 3, 7, 0, 5);
    Touch(dir.file("b.mid"), 1999, 12, 31, 13, 45);
    Touch(dir.file("a-rather-long-name.wrk"), 2024, 3, 7, 12, 0);
    ::mkdir(dir.file("sub").c_str(), 0755);
    std::vector<BrowserEntry> list;
    int err;
    ASSERT_TRUE(BuildBrowserList(dir.path().c_str(), "*.WRK", "*.MID", {{'~', "/home/u"}}, &list, &err));
    ASSERT_EQ(list.size(), 7u);  // . .. sub, three files, the home drive
    EXPECT_EQ(FormatBrowserRow(list[2], false, 12), " sub           <DIR>   ");
    // Hours are shown on a 12-hour clock: 13:45 is 1:45p, 0:05 is 12:05a and 12:00 is 12:00p. The
    // year keeps its last two digits.
    EXPECT_EQ(FormatBrowserRow(list[4], false, 12), "b.mid              1 12-31-99  1:45p");
    EXPECT_EQ(FormatBrowserRow(list[5], false, 12), "song.wrk           1  3-07-24 12:05a");
    EXPECT_EQ(FormatBrowserRow(list[6], false, 12), "[-~-] /home/u");
    // A long name widens the column for every row.
    int w = BrowserNameWidth(list);
    EXPECT_EQ(w, 22);
    EXPECT_EQ(FormatBrowserRow(list[3], false, w), "a-rather-long-name.wrk       1  3-07-24 12:00p");
    EXPECT_EQ(FormatBrowserRow(list[4], false, w), "b.mid                        1 12-31-99  1:45p");
}

TEST(Browser, CommentPreviews) {
    ScratchDir dir;
    dir.write("x.mid", "MThd");
    dir.write("bad.wrk", "WRENFOLD");
    std::vector<BrowserEntry> list;
    int err;
    ASSERT_TRUE(BuildBrowserList(dir.path().c_str(), "*.WRK", "*.MID", {}, &list, &err));
    // The entries hold bare names, so the folder is passed again for the files to be found. The
    // list must be built before its previews can be filled in.
    BuildPreviews(dir.path().c_str(), &list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].preview, "");  // a folder has none
    EXPECT_EQ(FormatBrowserRow(list[2], true, 12), "bad.wrk      <Not a workfile>");
    EXPECT_EQ(FormatBrowserRow(list[3], true, 12), "x.mid        <Not a workfile>");
}

TEST_F(FileCommands, CommentPreviewsOfWorkFiles) {
    ScratchDir dir;
    ASSERT_TRUE(SaveSongFile(dir.file("plain.wrk").c_str()));
    // 58 is the length of the text: 50 characters, a newline, "second" and a newline. plain.wrk
    // was saved before this call and so has no comments.
    ASSERT_TRUE(SetCommentsText("A first line that is longer than thirty characters\nsecond\n", 58));
    ASSERT_TRUE(SaveSongFile(dir.file("noted.wrk").c_str()));
    std::vector<BrowserEntry> list;
    int err;
    ASSERT_TRUE(BuildBrowserList(dir.path().c_str(), "*.WRK", nullptr, {}, &list, &err));
    BuildPreviews(dir.path().c_str(), &list);
    ASSERT_EQ(list.size(), 4u);
    // The preview is the first line cut to 30 characters, which ends it inside "than".
    EXPECT_EQ(list[2].preview, "A first line that is longer th");
    EXPECT_EQ(list[3].preview, "<No comments>");
}

TEST(Browser, LetterJumpWraps) {
    std::vector<BrowserEntry> list(6);
    const char* names[] = {" .", " banjo", "Bass.wrk", "drum.wrk", "bells.mid", "  [-B-] /mnt/b"};
    for (int i = 0; i < 6; ++i) list[size_t(i)].name = names[i];
    list[5].drive = 'B';
    struct Case {
        int from, ch, want;
    } cases[] = {
        {0, 'b', 1}, {1, 'b', 2}, {2, 'B', 4}, {4, 'b', 1},  // past the last one back to the top
        {3, 'd', 3},                                          // only itself
        {1, 'z', 1},                                          // none: stays
        {0, '.', 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NextByLetter(list, c.from, c.ch), c.want) << c.from << " " << char(c.ch);
}

// ---- auto-save ----

TEST_F(FileCommands, AutoSaveTiming) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    gSettings.autoSaveMinutes = 1;
    SetSongFileName(dir.file("mine.wrk").c_str());
    // Times here are in seconds, and one minute is set, so 1100 would already be late enough for a
    // save if the song were modified.
    AutoSaveCheck(1000);  // the first call only notes the time
    AutoSaveCheck(1100);
    AutoSaveCheck(5000);
    EXPECT_FALSE(Exists("AUTOSAVE.WRK"));  // unmodified: never
    SomeEdit();
    // 4000 seconds after the reference, so the save is due at once. It moves the reference to
    // 5000, which makes 5060 the next moment and 5059 one second too early.
    AutoSaveCheck(5000);  // the reference stayed at 1000
    ASSERT_TRUE(Exists("AUTOSAVE.WRK"));
    // An auto-save is a copy on the side: the song still counts as unsaved and keeps its own name.
    // Because the flag stays set, the later checks save again without a new edit.
    EXPECT_TRUE(gSongModified);
    EXPECT_EQ(std::string(gSongFileName), dir.file("mine.wrk"));
    ::unlink("AUTOSAVE.WRK");
    AutoSaveCheck(5059);
    EXPECT_FALSE(Exists("AUTOSAVE.WRK"));
    AutoSaveCheck(5060);
    EXPECT_TRUE(Exists("AUTOSAVE.WRK"));
    ::unlink("AUTOSAVE.WRK");
    gSettings.autoSaveMinutes = 3;
    // Three minutes from the save at 5060 make 5240, so 5200 is too early. The new interval
    // applies to the wait already running.
    AutoSaveCheck(5200);
    EXPECT_FALSE(Exists("AUTOSAVE.WRK"));
    AutoSaveCheck(5240);
    EXPECT_TRUE(Exists("AUTOSAVE.WRK"));
    // What was written is the song.
    ClearSongData();
    ASSERT_TRUE(LoadSongFile("AUTOSAVE.WRK"));
    EXPECT_EQ(gSong.tracks[0].events.count, 1);
}

TEST_F(FileCommands, AutoSaveSaysWhenItsMomentComes) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    // The wait is asked for in milliseconds, while AutoSaveCheck takes seconds. -1 means there is
    // no moment to wait for, 0 that the check is due now.
    EXPECT_EQ(AutoSaveWaitMs(0), -1);  // off
    gSettings.autoSaveMinutes = 1;
    EXPECT_EQ(AutoSaveWaitMs(123456), 0);  // the first check is due at once
    AutoSaveCheck(1000);
    EXPECT_EQ(AutoSaveWaitMs(1000500), -1);  // unchanged: no moment at all
    SomeEdit();
    // Changed: the whole second at which a minute has passed, and the
    // check then saves.
    EXPECT_EQ(AutoSaveWaitMs(1000500), 59500);
    EXPECT_EQ(AutoSaveWaitMs(1059999), 1);
    EXPECT_EQ(AutoSaveWaitMs(1060000), 0);
    EXPECT_EQ(AutoSaveWaitMs(1200000), 0);
    AutoSaveCheck(1059);
    EXPECT_FALSE(Exists("AUTOSAVE.WRK"));
    AutoSaveCheck(1060);
    EXPECT_TRUE(Exists("AUTOSAVE.WRK"));
    // The next moment counts from that save, at the interval now set.
    gSettings.autoSaveMinutes = 3;
    EXPECT_EQ(AutoSaveWaitMs(1060000), 180000);
    gSettings.autoSaveMinutes = 0;
    EXPECT_EQ(AutoSaveWaitMs(1060000), -1);
}

TEST_F(FileCommands, AutoSaveFailuresTurnItOff) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    struct Case {
        SafeFileStep step;
        int err;
        std::string report;
    } cases[] = {
        // The command's line, then the file and the reason; an I/O error
        // keeps its disk-error text.
        {SafeFileStep::Open, EACCES, "Permission denied"},
        {SafeFileStep::Open, EROFS, "Read-only file system"},
        {SafeFileStep::Open, ENAMETOOLONG, "File name too long"},
        {SafeFileStep::Sync, ENOSPC, "No space left on device"},
        {SafeFileStep::Sync, EIO, "Write fault"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        SomeEdit();
        // The previous round's failure set this to 0, so it is set again for each case. After the
        // reset, the check at 0 notes the time, and 120 is exactly the two minutes at which the
        // save is tried and meets the fault.
        gSettings.autoSaveMinutes = 2;
        AutoSaveReset();
        AutoSaveCheck(0);
        SafeFileInjectFault(c.step, c.err);
        ReportCapture cap;
        AutoSaveCheck(120);
        const std::string file = dir.file("AUTOSAVE.WRK");
        EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Disabling auto-save|" + file + ": " + c.report});
        EXPECT_EQ(gSettings.autoSaveMinutes, 0);
        EXPECT_TRUE(gSongModified);
        EXPECT_EQ(dir.names(), std::vector<std::string>{});  // no AUTOSAVE.WRK, no temporary file
    }
}

// ---- saving keeps a backup ----

TEST_F(FileCommands, SaveKeepsOneBackupAndAFailedSaveKeepsTheFile) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    SomeEdit();
    SetSongFileName(dir.file("s.wrk").c_str());
    ASSERT_TRUE(SaveCommand());
    std::string first = dir.read("s.wrk");
    EXPECT_FALSE(Exists(dir.file("s.wrk.BAK")));  // nothing to keep the first time
    SomeEdit();
    ASSERT_TRUE(SaveCommand());
    std::string second = dir.read("s.wrk");
    // If the two saves were equal, the backup checks below would prove nothing.
    ASSERT_NE(first, second);
    EXPECT_EQ(dir.read("s.wrk.BAK"), first);
    SomeEdit();
    ASSERT_TRUE(SaveCommand());
    EXPECT_EQ(dir.read("s.wrk.BAK"), second);  // one level only
    std::string third = dir.read("s.wrk");

    ReportCapture cap;
    SomeEdit();
    // A failure at the sync step comes before anything is replaced: the file, its backup and the
    // folder's list of names must all be as they were, with no temporary file left over.
    SafeFileInjectFault(SafeFileStep::Sync, EIO);
    EXPECT_FALSE(SaveCommand());
    EXPECT_EQ(dir.read("s.wrk"), third);
    EXPECT_EQ(dir.read("s.wrk.BAK"), second);
    EXPECT_STREQ(gSongFileName, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"s.wrk", "s.wrk.BAK"}));
}

TEST_F(FileCommands, SaveAsAsksBeforeReplacing) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    dir.write("taken.wrk", "old");
    SomeEdit();
    SetSongFileName(dir.file("taken.wrk").c_str());
    // One callback for each prompt: the first accepts the name already in the dialog, the second
    // answers the replace question.
    AtIdle([] { TypeKeys({kEnter}); });  // the dialog as filled
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("File with that name already exists -- replace it?"));
        TypeKeys({'n'});
    });
    EXPECT_FALSE(SaveAsCommand());
    EXPECT_EQ(dir.read("taken.wrk"), "old");
    // Answering no also takes away the name the song had before the command, just as a failed save
    // does.
    EXPECT_STREQ(gSongFileName, "");
    EXPECT_TRUE(gSongModified);
}

// ---- rename and erase through the browser ("N" names the file) ----

TEST_F(FileCommands, RenameRefusesBadAndTakenNames) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    dir.write("one.mid", "1");
    dir.write("two.mid", "2");
    ReportCapture cap;
    // The small letter works like the "N" used further down.
    TypeText("n");
    TypeText("one.mid");
    TypeKeys({kEnter});
    // The new name: "a/b" is refused and asked again; "two" exists.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Enter new name:"));
        // The field starts with the old name without its extension, so three backspaces remove
        // "one". In the next round three more remove the refused "a/b".
        TypeKeys({8, 8, 8});
        TypeText("a/b");
        TypeKeys({kEnter});
    });
    AtIdle([] {
        TypeKeys({8, 8, 8});
        TypeText("two");
        TypeKeys({kEnter});
    });
    EXPECT_FALSE(RenameCommand());
    // "two" takes over the extension .mid from the old file and so meets two.mid. The report names
    // the file that was to be renamed, not the one in the way.
    EXPECT_EQ(cap.reports(), (std::vector<std::string>{"ERROR|Invalid DOS filename.|Try again.",
                                                        "ERROR|Cannot rename.|" + dir.file("one.mid") + ": " + std::strerror(EEXIST)}));
    EXPECT_EQ(dir.read("two.mid"), "2");
    EXPECT_EQ(dir.read("one.mid"), "1");

    // Esc in the browser ends the command with nothing renamed.
    TypeKeys({kEsc});
    EXPECT_FALSE(RenameCommand());
    TypeText("N");
    TypeText("one.mid");
    TypeKeys({kEnter});
    AtIdle([] {
        TypeKeys({8, 8, 8});
        TypeText("Three");
        TypeKeys({kEnter});
    });
    EXPECT_TRUE(RenameCommand());
    // The old extension is kept as it was spelled: "Three" has a capital, but still gets ".mid".
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Three.mid", "two.mid"}));
}

TEST_F(FileCommands, EraseAsksFirst) {
    ScratchDir dir;
    CwdGuard cwd(dir.path());
    dir.write("gone.wrk", "x");
    std::string question = "Sure you want to delete " + dir.file("gone.wrk") + "?";
    // 'n' comes first, so the file is still there for 'y' to delete.
    for (int key : {'n', 'y'}) {
        TypeText("N");
        TypeText("gone.wrk");
        TypeKeys({kEnter});
        AtIdle([&] {
            // Only the first 60 characters are looked for, so the check does not hang on how the
            // end of a long path is shown.
            EXPECT_TRUE(ScreenShows(question.substr(0, 60)));
            TypeKeys({key});
        });
        EXPECT_EQ(EraseCommand(), key == 'y');
        EXPECT_EQ(Exists(dir.file("gone.wrk")), key == 'n');
    }
    ReportCapture cap;
    TypeText("N");
    TypeText("gone.wrk");
    // The file was deleted by the 'y' round. After the report the browser is still waiting, so Esc
    // is queued to leave it.
    TypeKeys({kEnter, kEsc});
    EXPECT_FALSE(EraseCommand());
    EXPECT_TRUE(cap.saw("ERROR|File does not exist|gone.wrk"));
}

}  // namespace

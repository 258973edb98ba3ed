// Song files by name: format by extension, saving through a temporary file
// (a failed write leaves the old file and nothing else), the messages of
// failed opens and loads, the steps after a load, Extract and Merge.
#include "files/songfile.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "core/song.h"
#include "core/songstore.h"
#include "core/timebase.h"
#include "files/comments.h"
#include "support/capture.h"
#include "support/songfix.h"

namespace {

class SongFileTest : public NewSongTest {};

// The names in the directory without "." and "..". They are sorted because readdir promises no
// order. Comparing the whole list shows up a temporary file left behind. A directory that cannot
// be opened gives an empty list.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Puts 200 events at times 0, 10, ... 1990 on track 0, with keys wrapping after 127. They go in at
// indexes 0 to 199, ahead of events already there, so a test that counts on exactly 200 must start
// from an empty track.
void SomeMusic() {
    for (int k = 0; k < 200; ++k)
        InsertEvent(gSongStore.tracks[0].events, uint32_t(k),
                    MakeEvent(uint32_t(k * 10), 0x90, uint8_t(k % 128), 100, 5));
    // A reset track is muted, so the bit is taken off to make track 0 an audible one.
    gSongStore.tracks[0].flags &= uint8_t(~kTrackMuted);
    SetTrackString(&gSongStore.tracks[0].name, "Tune");
}

// While alive, files of this process may not grow past a few bytes.
struct SizeLimit {
    rlimit old;
    void (*oldHandler)(int);
    explicit SizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with EFBIG instead, and that is the error the save has
        // to report.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old;
        // Only the soft limit is lowered. An ordinary process cannot raise its hard limit again,
        // so the destructor could not undo that.
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // The limit goes back before the handler does, so at no point is the low limit in force with
    // the signal able to end the process.
    ~SizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

TEST(SongFileName, MidiByTheFirstLetterOfTheExtension) {
    EXPECT_TRUE(IsMidiFileName("a.mid"));
    EXPECT_TRUE(IsMidiFileName("dir/SONG.MID"));
    EXPECT_TRUE(IsMidiFileName("x.midi"));
    EXPECT_FALSE(IsMidiFileName("song.wrk"));
    // The dot belongs to a directory, and only the last part of the path is looked at for an
    // extension.
    EXPECT_FALSE(IsMidiFileName("m.dir/song"));
    EXPECT_FALSE(IsMidiFileName("noext"));
    // A backup, NAME.EXT.BAK, is of the kind of the file it was.
    EXPECT_TRUE(IsMidiFileName("tune.mid.BAK"));
    EXPECT_TRUE(IsMidiFileName("dir/TUNE.MID.bak"));
    EXPECT_FALSE(IsMidiFileName("song.wrk.BAK"));
    // Without .BAK the name is just m, which has no extension left to judge by.
    EXPECT_FALSE(IsMidiFileName("m.BAK"));
    EXPECT_FALSE(IsMidiFileName("m.mid/x.BAK"));
}

TEST_F(SongFileTest, TheBackupOfASaveLoadsAsTheFileItWas) {
    ReportCapture cap;
    TempDir dir;
    for (const char* name : {"song.wrk", "tune.mid"}) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        ClearSongData();
        SomeMusic();
        ASSERT_TRUE(SaveSongFile(path.c_str()));
        ASSERT_TRUE(SaveSongFile(path.c_str(), true));  // the first one becomes NAME.BAK
        // The song is emptied first, so the events and the name checked below can have come only
        // from the backup file.
        ClearSongData();
        ASSERT_TRUE(LoadSongFile((path + ".BAK").c_str()));
        EXPECT_EQ(gSong.tracks[0].events.count, 200);
        EXPECT_STREQ(gSong.tracks[0].name, "Tune");
    }
    EXPECT_EQ(cap.reports(), std::vector<std::string>{});
}

TEST_F(SongFileTest, SaveReplacesTheFileKeepingItsPermissions) {
    TempDir dir;
    for (const char* name : {"song.wrk", "song.MID"}) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        // The old file's content is junk on purpose: saving replaces it without needing it to be a
        // song.
        WriteAll(path, {1, 2, 3});
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ClearSongData();
        SomeMusic();
        MarkSongModified();
        ASSERT_TRUE(SaveSongFile(path.c_str()));
        EXPECT_FALSE(gSongModified);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits. The new file takes the place of the old one, so its
        // 0640 has to be carried over deliberately.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        std::vector<uint8_t> bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 14u);
        // Character 5 is the first letter of the extension, 'w' or 'M', and tells the two rounds
        // apart here and below.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string(name[5] == 'w' ? "WREN" : "MThd"));
        std::string before = SongSnapshot();
        ASSERT_TRUE(LoadSongFile(path.c_str()));
        // A .wrk file must bring back the whole snapshot. For MIDI just the number of events on
        // track 0 is compared.
        if (name[5] == 'w') {
            EXPECT_EQ(SongSnapshot(), before);
        }
        EXPECT_EQ(gSong.tracks[0].events.count, 200);
    }
    // Capitals sort before small letters. The list also shows that a save without the second
    // argument leaves no .BAK file.
    EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"song.MID", "song.wrk"}));
}

TEST_F(SongFileTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    ReportCapture cap;
    TempDir dir;
    SomeMusic();
    for (const char* name : {"old.wrk", "old.mid"}) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        WriteAll(path, {9, 8, 7, 6});
        cap.clear();
        // Declared outside the block so that the limit is lifted before the checks run. It holds
        // for the whole process, and a test log written to a file would run into it too.
        bool ok;
        {
            // 512 bytes are too few for the 200 events in either format, so the write breaks off
            // partway.
            SizeLimit limit(512);
            ok = SaveSongFile(path.c_str());
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Cannot save:|" + path + ": " + std::strerror(EFBIG)});
        EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{9, 8, 7, 6}));
    }
    EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"old.mid", "old.wrk"}));
    // A new file that cannot be written is not created at all.
    {
        SizeLimit limit(512);
        EXPECT_FALSE(SaveSongFile((dir / "new.wrk").c_str()));
    }
    EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"old.mid", "old.wrk"}));
}

TEST_F(SongFileTest, FilesThatCannotBeCreatedAreReportedWithTheirName) {
    ReportCapture cap;
    TempDir dir;
    // The directory "no" does not exist, which gives ENOENT. A directory in the file's own place,
    // below, gives EISDIR.
    std::string missing = dir / "no/such.wrk";
    EXPECT_FALSE(SaveSongFile(missing.c_str()));
    ::mkdir((dir / "adir.wrk").c_str(), 0755);
    EXPECT_FALSE(SaveSongFile((dir / "adir.wrk").c_str()));
    // The command's words over the file and the reason; a path too long for
    // the box loses its start, never the reason.
    ASSERT_EQ(cap.reports().size(), 2u);
    std::string line = "ERROR|Cannot save file|" + missing + ": " + std::strerror(ENOENT);
    // The prefix "ERROR|Cannot save file|" is 23 characters long. A message text over 58 is cut to
    // "..." and its last 55, again 58 in all: a text of 70 loses its first 15.
    if (line.size() - 23 > 58) line = "ERROR|Cannot save file|..." + line.substr(line.size() - 55);
    EXPECT_EQ(cap.reports()[0], line);
    EXPECT_EQ(cap.reports()[1], "ERROR|Cannot save file|" + (dir / "adir.wrk") + ": " + std::strerror(EISDIR));
    if (geteuid() != 0) {  // the superuser may write anything
        std::string ro = dir / "ro.wrk";
        WriteAll(ro, {1});
        ::chmod(ro.c_str(), 0444);
        cap.clear();
        // Replacing a file by renaming needs write permission on the directory, not on the file,
        // so a read-only file would be replaced without complaint unless the save checks for it.
        EXPECT_FALSE(SaveSongFile(ro.c_str()));
        EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Cannot save file|" + ro + ": " + std::strerror(EACCES)});
        EXPECT_EQ(ReadAll(ro), std::vector<uint8_t>{1});
    }
}

TEST_F(SongFileTest, SavingThroughALinkReplacesTheFileItNames) {
    TempDir dir;
    std::string real = dir / "real.wrk", link = dir / "link.wrk";
    WriteAll(real, {1});
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(SaveSongFile(link.c_str()));
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Renaming a new file onto the
    // link's own name would have turned the link into a regular file and left real.wrk at its one
    // byte.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_GT(ReadAll(real).size(), 100u);
}

TEST_F(SongFileTest, FailedLoadsLeaveANewSong) {
    ReportCapture cap;
    TempDir dir;
    SomeMusic();
    std::string good = dir / "good.wrk";
    ASSERT_TRUE(SaveSongFile(good.c_str()));
    std::vector<uint8_t> bytes = ReadAll(good);
    bytes.pop_back();  // no end chunk
    WriteAll(dir / "cut.wrk", bytes);
    // Gives the song something to lose, so the empty track and the missing name below are the work
    // of the failed load.
    SomeMusic();
    // The fault shows only at the very end of the file, after the tracks have gone by, and still
    // nothing of them may remain.
    EXPECT_FALSE(LoadSongFile((dir / "cut.wrk").c_str()));
    EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Cannot load|Unexpected end-of-file"});
    EXPECT_EQ(gSong.tracks[0].events.count, 0);
    EXPECT_EQ(gSong.tracks[0].name, nullptr);
    EXPECT_FALSE(gSongModified);

    cap.clear();
    std::string none = dir / "none.wrk";
    EXPECT_FALSE(LoadSongFile(none.c_str()));
    // A failed open puts the reason on the first line and the name on the second, unlike a failed
    // save, which joins them.
    EXPECT_EQ(cap.reports(),
              std::vector<std::string>{std::string("ERROR|Cannot open file: ") + std::strerror(ENOENT) + "|" + none});
}

TEST_F(SongFileTest, AFifoIsRefusedAndNeverWaitedFor) {
    ReportCapture cap;
    TempDir dir;
    Stream clip[kTracks] = {};
    for (const char* name : {"pipe.wrk", "pipe.mid"}) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        std::vector<std::string> want{"ERROR|Cannot open file: Not a regular file|" + path};
        cap.clear();
        SomeMusic();
        // A plain open of a FIFO for reading waits until some process opens it for writing. None
        // does here, so a load that opened it that way would hang the test rather than fail it.
        EXPECT_FALSE(LoadSongFile(path.c_str()));
        EXPECT_EQ(cap.reports(), want);
        // The refused load has still cleared the song that SomeMusic filled just before.
        EXPECT_EQ(gSong.tracks[0].events.count, 0);
        cap.clear();
        EXPECT_FALSE(MergeFileIntoClipboard(path.c_str(), clip));
        EXPECT_EQ(cap.reports(), want);
    }
}

TEST_F(SongFileTest, AfterALoadTheSelectionCountAndEndAreUpToDate) {
    TempDir dir;
    SomeMusic();
    for (int t : {3, 9}) {
        // Sets the flag without going through SetSelected, so the count of 2 below has to come
        // from a recount after the load.
        gSongStore.tracks[t].flags |= kTrackSelected;
        SetTrackString(&gSongStore.tracks[t].name, "kept");  // a track without a name or events is not stored
    }
    std::string path = dir / "sel.wrk";
    ASSERT_TRUE(SaveSongFile(path.c_str()));
    ClearSongData();
    // Marked as changed beforehand, so that the false at the end shows the load clearing the mark.
    MarkSongModified();
    ASSERT_TRUE(LoadSongFile(path.c_str()));
    EXPECT_EQ(SelectedCount(), 2);
    // SomeMusic's last event is number 199, at 199 * 10 = 1990.
    EXPECT_EQ(gSong.endTime, 1990u);
    EXPECT_FALSE(gSongModified);
}

// A format 1 MIDI file: a conductor chunk and n track chunks of one note.
std::vector<uint8_t> ManyTrackMidi(int n) {
    // Header length 6, format 1, n + 1 tracks and 120 ticks to the quarter note, high bytes first.
    // For n = 258 the count is 259, stored as 1, 3.
    std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, uint8_t((n + 1) >> 8), uint8_t(n + 1), 0, 120};
    auto chunk = [&b](std::vector<uint8_t> body) {
        // A track chunk must close with the end-of-track event, and the length is taken after it
        // is added: a one-note body of 8 bytes gives 12.
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        uint32_t len = uint32_t(body.size());
        b.insert(b.end(), {'M', 'T', 'r', 'k', uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
        b.insert(b.end(), body.begin(), body.end());
    };
    chunk({});
    // Key 60 goes on at time 0 and off 0x60 = 96 ticks later.
    for (int i = 0; i < n; ++i) chunk({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0});
    return b;
}

TEST_F(SongFileTest, AMergeWhoseStreamsFindNoHandlesIsRefusedFirst) {
    ReportCapture cap;
    TempDir dir;
    // 258 note tracks are more than the 256 streams the clipboard has, so the merge that succeeds
    // further down fills them all.
    WriteAll(dir / "many.mid", ManyTrackMidi(258));
    for (int t = 0; t < kTracks; ++t)
        ASSERT_TRUE(InsertEvent(gSongStore.tracks[t].events, 0, MakeEvent(uint32_t(t), 0x90, 60, 100, 10)));
    ASSERT_TRUE(SaveSongFile((dir / "full.wrk").c_str()));
    Stream clip[kTracks] = {};
    // One known event that has to survive both refusals, in its place and with its time.
    ASSERT_TRUE(InsertEvent(clip[7], 0, MakeEvent(5, 0xB0, 7, 100, 1)));
    std::string song = SongSnapshot();
    for (const char* name : {"many.mid", "full.wrk"}) {
        SCOPED_TRACE(name);
        cap.clear();
        // A song of 256 full tracks leaves too few handles for 256 more
        // streams: refused before anything changes.
        EXPECT_FALSE(MergeFileIntoClipboard((dir / name).c_str(), clip));
        EXPECT_EQ(cap.reports(), std::vector<std::string>{"ERROR|Not enough memory|"});
        EXPECT_EQ(SongSnapshot(), song);
        // The sum over all streams must stay 1, which rules out events left in other streams by a
        // merge given up halfway.
        int held = 0;
        for (const Stream& s : clip) held += s.count;
        EXPECT_EQ(held, 1);
        ASSERT_EQ(clip[7].count, 1);
        EXPECT_EQ(StreamEvents(clip[7])[0].Time(), 5u);
    }
    // With the handles of most tracks given back, the same files fit.
    for (int t = 8; t < kTracks; ++t) FreeStream(gSongStore.tracks[t].events);
    for (const char* name : {"many.mid", "full.wrk"}) {
        SCOPED_TRACE(name);
        cap.clear();
        ASSERT_TRUE(MergeFileIntoClipboard((dir / name).c_str(), clip));
        int streams = 0;
        for (const Stream& s : clip) streams += s.count > 0;
        EXPECT_EQ(streams, kTracks);
        // Other messages may appear here, but none that reports an internal error.
        for (const std::string& r : cap.reports()) EXPECT_EQ(r.find("INTERNAL"), std::string::npos) << r;
    }
    for (Stream& s : clip) FreeStream(s);
}

TEST_F(SongFileTest, ExtractAndMergeGoThroughTheClipboard) {
    ReportCapture cap;
    TempDir dir;
    Stream clip[kTracks] = {};
    InsertEvent(clip[4], 0, MakeEvent(0, 0x90, 60, 100, 30));
    InsertEvent(clip[4], 1, MakeEvent(60, 0xB0, 1, 2, 1));
    for (const char* name : {"clip.wrk", "clip.mid"}) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        // The streams are passed in by the caller, so the test works on local arrays and leaves
        // the song alone.
        ASSERT_TRUE(ExtractClipboardFile(path.c_str(), clip));
        Stream back[kTracks] = {};
        ASSERT_TRUE(MergeFileIntoClipboard(path.c_str(), back));
        int where = name[5] == 'w' ? 4 : 0;  // a MIDI file numbers its tracks afresh
        ASSERT_EQ(back[where].count, 2);
        // The raw bytes are compared, so the MIDI round must rebuild the note's last value, 30, as
        // well as its time and data.
        EXPECT_EQ(std::memcmp(StreamEvents(back[where]), StreamEvents(clip[4]), 16), 0);
        for (Stream& s : back) FreeStream(s);
    }
    // A failed merge leaves an empty clipboard.
    Stream back[kTracks] = {};
    // Something is put in before each of the first two failures, so the zero count proves the
    // stream was emptied. Running out of handles, tested above, is different: there the old
    // clipboard is kept.
    InsertEvent(back[1], 0, MakeEvent(0, 0x90, 1, 1, 1));
    EXPECT_FALSE(MergeFileIntoClipboard((dir / "none.wrk").c_str(), back));
    EXPECT_EQ(back[1].count, 0);
    // The header promises 6 bytes but only 4 follow, so the file ends inside it.
    WriteAll(dir / "bad.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1});
    InsertEvent(back[1], 0, MakeEvent(0, 0x90, 1, 1, 1));
    EXPECT_FALSE(MergeFileIntoClipboard((dir / "bad.mid").c_str(), back));
    EXPECT_EQ(back[1].count, 0);
    // The extension decides the format, so a MIDI header under a .wrk name is refused and not read
    // as MIDI.
    WriteAll(dir / "song.wrk", {'M', 'T', 'h', 'd'});
    EXPECT_FALSE(MergeFileIntoClipboard((dir / "song.wrk").c_str(), back));
    EXPECT_TRUE(cap.saw("ERROR|Not a Wrenfold 2.0+ file...|"));
    FreeStream(clip[4]);
}

}  // namespace

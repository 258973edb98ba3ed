// Song files by name (see songfile.h).
#include "files/songfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/heapmem.h"
#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/tempo.h"
#include "core/timebase.h"
#include "edit/region.h"
#include "files/comments.h"
#include "files/filemsg.h"
#include "files/filerules.h"
#include "files/midifile.h"
#include "platform/readfile.h"
#include "platform/safefile.h"
#include "files/workfile.h"
#include "realtime/markers.h"
#include "realtime/record.h"
#include "realtime/settings.h"
#include "screen/message.h"
#include "sysx/sysx.h"

namespace {

// Writes a work file through a temporary file; clip null writes the song.
bool SaveWorkFile(const char* path, const Stream* clip, const char* criticalLine) {
    int err = 0;
    // The caller's wording is used just for a file that could not be opened; later failures share
    // one message.
    switch (WriteWorkFile(path, clip, &err)) {
    case kWriteOk: return true;
    case kWriteCannotOpen: ReportFileError(criticalLine, path, err); return false;
    // A failure that brought no system error is reported as EIO rather than as error 0.
    default: ReportFileError("Cannot save:", path, err ? err : EIO); return false;
    }
}

}  // namespace

WriteResult WriteWorkFile(const char* path, const Stream* clip, int* err) {
    SafeFile f;
    OutFile out;
    // If this fails nothing has been written yet, and the caller can tell it from a later failure
    // by the result.
    if (!BeginSafeOutput(&f, path, &out, err)) return kWriteCannotOpen;
    if (clip)
        SaveClipboardAsSong(out, clip);
    else
        SaveSong(out);
    // The writers' own return values are not used; the outcome is decided here, from the file and
    // the output together.
    return CommitSafeOutput(&f, &out, err) ? kWriteOk : kWriteFailed;
}

bool IsMidiFileName(const char* path) {
    std::string ext = KindExtension(path);
    // One letter decides, so MID, mid and MUS all count as MIDI.
    return !ext.empty() && (ext[0] == 'M' || ext[0] == 'm');
}

bool LoadSongFile(const char* path) { return LoadSongFileAs(path, IsMidiFileName(path)); }

bool LoadSongFileAs(const char* path, bool midi) {
    bool ok;
    if (midi) {
        // The MIDI reader fills an already cleared song. On the other branch LoadSong does its own
        // clearing.
        ClearSongData();
        int timebase = gTimebase;
        std::string warning;
        ok = ReadMidiFile(path, MidiTracks{TrackTable(), nullptr}, &gTempoMap, &gMeterMap, &timebase, &warning);
        if (ok && !warning.empty()) FileWarning(warning.c_str());
    } else {
        int fd = OpenReadFile(path);
        if (fd < 0) {
            ReportOpenFailure(errno, path);
            ok = false;
        } else {
            InFile in;
            in.OpenFd(fd);
            int r = LoadSong(in, path);
            ::close(fd);
            ReportLoadFailure(r, in.sysErr);
            ok = r == 0;
        }
    }
    // A file that could not be opened also ends in the clearing below, so the song held before is
    // gone in that case too.
    if (ok)
        gSongModified = false;
    else
        ClearSongData();
    // While a work file is read its timebase is set without rescaling; the call with true follows
    // once everything is loaded.
    SetTimebase(gTimebase, true);
    RecalcMeterMap(gMeterMap, 0);
    RecountSelected();
    ComputeEndTime();
    return ok;
}

bool SaveSongFile(const char* path, bool keepBackup) { return SaveSongFileAs(path, IsMidiFileName(path), keepBackup); }

bool SaveSongFileAs(const char* path, bool midi, bool keepBackup) {
    bool ok;
    {
        // The inner block ends the life of this object as soon as the write is over.
        KeepBackupWhileSaving backup(keepBackup);
        ok = midi ? WriteMidiFile(path, MidiTracks{TrackTable(), nullptr}, &gTempoMap, &gMeterMap, gTimebase)
                  : SaveWorkFile(path, nullptr, "Cannot save file");
    }
    // After a failed save the flag stays as it was, so unsaved changes still count as unsaved.
    if (ok) gSongModified = false;
    return ok;
}

bool ExtractClipboardFile(const char* path, const Stream* clip, bool keepBackup) {
    KeepBackupWhileSaving backup(keepBackup);
    // MidiTracks takes streams that are not const, hence the cast. The song's modified flag is
    // left alone, since the clipboard was written and not the song.
    return IsMidiFileName(path)
               ? WriteMidiFile(path, MidiTracks{nullptr, const_cast<Stream*>(clip)}, nullptr, nullptr, gTimebase)
               : SaveWorkFile(path, clip, "Cannot save file.");
}

bool MergeFileFits(const char* path, const Stream* clip) {
    int fd = OpenReadFile(path);
    if (fd < 0) return true;  // the reader says why
    InFile in;
    in.OpenFd(fd);
    // CountClipboardStreams gives -1 for a file it cannot walk, which passes the comparison below.
    int need = IsMidiFileName(path) ? CountMidiStreams(in) : CountClipboardStreams(in);
    ::close(fd);
    // The clipboard's own streams are given back before the read.
    int room = heapFreeHandles();
    // With 3 free handles and 2 held by the clipboard there is room for 5 streams: a file needing
    // 5 passes, one needing 6 is refused.
    for (int i = 0; i < kTracks; ++i) room += clip[i].handle != kNoHandle;
    if (need <= room) return true;
    ReportError(gMessages[kMsgNoMemory], "");
    return false;
}

bool MergeFileIntoClipboard(const char* path, Stream* clip) {
    // Must come before the streams are freed, or a refusal would already have cost the user the
    // clipboard.
    if (!MergeFileFits(path, clip)) return false;
    for (int i = 0; i < kTracks; ++i) FreeStream(clip[i]);
    bool ok;
    if (IsMidiFileName(path)) {
        std::string warning;
        ok = ReadMidiFile(path, MidiTracks{nullptr, clip}, nullptr, nullptr, nullptr, &warning);
        if (ok && !warning.empty()) FileWarning(warning.c_str());
    } else {
        int fd = OpenReadFile(path);
        if (fd < 0) {
            ReportOpenFailure(errno, path);
            // The clipboard was emptied above, so nothing is left to free here.
            return false;
        }
        InFile in;
        in.OpenFd(fd);
        int r = ReadClipboardFromWorkFile(in, clip);
        ::close(fd);
        ReportLoadFailure(r, in.sysErr);
        ok = r == 0;
    }
    // Drops the streams that were filled before the reader failed.
    if (!ok)
        for (int i = 0; i < kTracks; ++i) FreeStream(clip[i]);
    return ok;
}

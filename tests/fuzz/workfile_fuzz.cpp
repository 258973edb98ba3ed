// Fuzz target for the work-file reader (both releases): any bytes either
// load, and then save and load again to the same bytes, or fail with a
// message and leave a new song.  The clipboard read and the comment preview
// run on the same bytes and leave nothing behind when they fail.
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/binfile.h"
#include "files/workfile.h"
#include "fuzz/songcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Start();
    static uint32_t newSongFree = fuzz::CompactFree();
    fuzz::gReports = 0;
    InFile in;
    in.OpenMemory(data, size);
    int r = LoadSong(in, "");
    if (r != 0) {
        ReportLoadFailure(r, in.sysErr);
        FUZZ_CHECK(fuzz::gReports > 0);
        FUZZ_CHECK(fuzz::IsNewSong());
    } else {
        std::vector<uint8_t> first, second;
        OutFile out;
        out.OpenMemory(&first);
        FUZZ_CHECK(SaveSong(out) == 0);
        ClearSongData();
        InFile again;
        again.OpenMemory(first.data(), first.size());
        FUZZ_CHECK(LoadSong(again, "") == 0);
        out.OpenMemory(&second);
        FUZZ_CHECK(SaveSong(out) == 0);
        FUZZ_CHECK(first == second);
    }
    ClearSongData();

    Stream clip[kTracks] = {};
    in.OpenMemory(data, size);
    if (ReadClipboardFromWorkFile(in, clip) != 0)
        for (const Stream& s : clip) FUZZ_CHECK(s.count == 0 && s.handle == kNoHandle);
    for (Stream& s : clip) FreeStream(s);

    char preview[31];
    in.OpenMemory(data, size);
    ReadCommentPreview(in, preview);
    FUZZ_CHECK(std::strlen(preview) <= 30 && !std::strchr(preview, '\n'));

    fuzz::CheckHeapIsANewSongs(newSongFree);
    return 0;
}

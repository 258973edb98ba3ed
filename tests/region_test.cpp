// Region memory: Memorize and Recall through the window's keys, names,
// and the regions kept with the song in its work file.
#include "edit/region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/song.h"
#include "core/songstore.h"
#include "files/binfile.h"
#include "files/workfile.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "support/capture.h"
#include "support/songfix.h"
#include "support/uifix.h"

namespace {

constexpr int kEsc = 27, kEnter = 13;

using RegionMemory = UiTest;
class RegionFile : public NewSongTest {};

// Reads the flags themselves in ascending track order, so expected lists must be sorted, and
// SelectedCount() is checked separately from them.
std::vector<int> Selected() {
    std::vector<int> v;
    for (int t = 0; t < kTracks; ++t)
        if (gSong.tracks[t].flags & kTrackSelected) v.push_back(t);
    return v;
}

// Clears everything first, so the selection becomes exactly the given tracks and nothing carries
// over from an earlier step.
void Select(const std::vector<int>& tracks) {
    SelectAll(false);
    for (int t : tracks) SetSelected(t, true);
}

}  // namespace

TEST_F(RegionMemory, MemorizeThenRecallByDigit) {
    ReportCapture cap;
    ClearRegions();
    // The markers are written through gSongStore and read back through gSong, two views of the
    // same song.
    gSongStore.from = 480;
    gSongStore.thru = 1920;
    Select({1, 17});
    // Region 3: three rows down, M stays in the window, X closes.
    TypeKeys({kKeyHome, kKeyDown, kKeyDown, kKeyDown, 'M'});
    // Must be set up before RegionMemoryWindow(), which does not return until a key closes the
    // window; the 'x' typed here does that.
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("Num From         Thru         Name"));
        // A bar is 480 ticks here and counting starts at 1: 480 / 480 = 1 gives bar 2, 1920 / 480
        // = 4 gives bar 5. The 35 dashes fill the name column of a region without a name.
        EXPECT_TRUE(ScreenShows("3\x10     2:01:000     5:01:000 " + std::string(35, '-')));
        TypeKeys({'x'});
    });
    RegionMemoryWindow();
    EXPECT_TRUE(cap.reports().empty());
    EXPECT_TRUE(gSongModified);

    // None of these tracks is in region 3, so a recall that only added tracks would leave 0, 2 and
    // 200 selected.
    Select({0, 2, 200});
    gSongStore.from = 5;
    gSongStore.thru = 7;
    TypeKeys({'3'});
    RegionMemoryWindow();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 17}));
    EXPECT_EQ(SelectedCount(), 2);
    EXPECT_EQ(gSong.from, 480u);
    EXPECT_EQ(gSong.thru, 1920u);

    // A region never memorized: From = Thru = 0 and no track selected.
    TypeKeys({'7'});
    RegionMemoryWindow();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_EQ(gSong.from, 0u);
    EXPECT_EQ(gSong.thru, 0u);

    // The window opens on the region it closed on: Enter recalls region 7 again.
    Select({4});
    TypeKeys({kEnter});
    RegionMemoryWindow();
    EXPECT_TRUE(Selected().empty());
    // Escape closes without recalling.
    Select({4});
    TypeKeys({kEsc});
    RegionMemoryWindow();
    EXPECT_EQ(Selected(), std::vector<int>{4});
}

TEST_F(RegionMemory, RecallPutsBackMarkersOutOfOrderAsStored) {
    ClearRegions();
    // Set directly in gRegions, so the recall alone decides whether From 900 and Thru 100 come
    // back unswapped.
    gRegions[2].from = 900;
    gRegions[2].thru = 100;
    RegionSetTrack(gRegions[2], 255, true);
    TypeKeys({kKeyHome, kKeyDown, kKeyDown, 'R'});
    RegionMemoryWindow();
    EXPECT_EQ(gSong.from, 900u);
    EXPECT_EQ(gSong.thru, 100u);
    EXPECT_EQ(Selected(), std::vector<int>{255});
}

TEST_F(RegionMemory, NamesAreEditedInPlace) {
    ClearRegions();
    TypeKeys({kKeyHome, kKeyDown, 'N'});
    // The leading blanks are dropped from the stored name; "Verse two" is 9 characters, padded
    // with 26 blanks to the 35 of the column.
    TypeText("   Verse two\r");
    AtIdle([] {
        EXPECT_TRUE(ScreenShows("1\x10     1:01:000     1:01:000 Verse two" + std::string(26, ' ')));
        TypeKeys({'N'});
        // Moves behind the existing text, so that "!" is appended to the name.
        TypeKeys({kKeyEnd});
        TypeText("!\r");
        TypeKeys({'X'});
    });
    RegionMemoryWindow();
    ASSERT_NE(gRegions[1].name, nullptr);
    EXPECT_STREQ(gRegions[1].name, "Verse two!");
    // An empty name is none.
    NameRegion(1, "   ");
    EXPECT_EQ(gRegions[1].name, nullptr);
}

TEST_F(RegionFile, RegionsSurviveSavingAndLoading) {
    ClearRegions();
    gSongStore.from = 240;
    gSongStore.thru = 3000;
    // 0, 15, 16 and 31 lie on the edges of 16-track groups, where a track number off by one on
    // either side of the file would show.
    Select({0, 15, 16, 31, 128, 255});
    MemorizeRegion(9);
    NameRegion(9, "Chorus");
    gSongStore.from = 10;
    gSongStore.thru = 20;
    Select({3});
    MemorizeRegion(0);

    std::vector<uint8_t> file;
    OutFile out;
    out.OpenMemory(&file);
    ASSERT_EQ(SaveSong(out), 0);
    // Wipes the regions and changes the selection, so what is recalled below can only come from
    // the file.
    ClearRegions();
    Select({7, 8});
    InFile in;
    in.OpenMemory(file.data(), file.size());
    ASSERT_EQ(LoadSong(in, ""), 0);

    SelectAll(false);
    RecallRegion(9);
    // The recall is called directly here, not through the window, so the count is brought up to
    // date before SelectedCount() is read.
    RecountSelected();
    EXPECT_EQ(gSong.from, 240u);
    EXPECT_EQ(gSong.thru, 3000u);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 15, 16, 31, 128, 255}));
    EXPECT_EQ(SelectedCount(), 6);
    ASSERT_NE(gRegions[9].name, nullptr);
    EXPECT_STREQ(gRegions[9].name, "Chorus");
    RecallRegion(0);
    EXPECT_EQ(Selected(), std::vector<int>{3});
    EXPECT_EQ(gSong.from, 10u);
    EXPECT_EQ(gSong.thru, 20u);
}

/*
 * Backs the editing tests with a fixture, event lists and a scripted question hook. SetTrack
 * writes a track from E literals, and after a command the streams are read back as E values to
 * compare. SetUpWith installs Ask, which shares gAnswer and gAsked with Answer and Asked.
 */
#include "support/editfix.h"

#include <tuple>

#include "core/song.h"
#include "core/songstore.h"
#include "core/undo.h"
#include "edit/clipboard.h"
#include "edit/editask.h"
#include "edit/filter.h"
#include "edit/transform.h"
#include "screen/message.h"
#include "support/songfix.h"

namespace {

int gAnswer = 1;
std::vector<std::string> gAsked;

int Ask(const char* question, int) {
    gAsked.push_back(question);
    return gAnswer;
}

}  // namespace

bool E::operator<(const E& o) const {
    return std::tie(t, status, d1, d2, dur) < std::tie(o.t, o.status, o.d1, o.d2, o.dur);
}

std::ostream& operator<<(std::ostream& os, const E& e) {
    // std::hex sticks to the stream, so without std::dec a d1 of 60 would print as 3c.
    return os << "{" << e.t << ", 0x" << std::hex << e.status << std::dec << ", " << e.d1 << ", " << e.d2 << ", "
              << e.dur << "}";
}

E FromEvent(const Event& e) { return {e.Time(), e.status, e.data1, e.data2, e.dur}; }

void SetTrack(int track, const std::vector<E>& events) {
    Stream& s = gSongStore.tracks[track].events;
    FreeStream(s);
    if (events.empty()) return;
    ASSERT_NE(AllocStream(s, uint32_t(events.size())), nullptr);
    // Taken only after AllocStream, since an allocation may move heap blocks.
    Event* p = StreamEvents(s);
    for (size_t i = 0; i < events.size(); ++i) p[i] = events[i].ev();
    ComputeEndTime();
}

std::vector<E> Events(const Stream& s) {
    std::vector<E> out;
    const Event* p = StreamEvents(s);
    for (uint32_t i = 0; i < s.count; ++i) out.push_back(FromEvent(p[i]));
    return out;
}

std::vector<E> TrackEvs(int track) { return Events(gSong.tracks[track].events); }
std::vector<E> ClipEvs(int track) { return Events(gClipboard[track]); }

// Equal times pass: 0, 10, 10 is sorted, 0, 10, 5 is not.
bool Sorted(const Stream& s) {
    const Event* p = StreamEvents(s);
    for (uint32_t i = 1; i < s.count; ++i)
        if (p[i].Time() < p[i - 1].Time()) return false;
    // A stream must also hold a handle exactly when it has events.
    return (s.count == 0) == (s.handle == kNoHandle);
}

TransformRange Range(uint32_t from, uint32_t thru) { return TransformRange{from, thru, false, "Test"}; }

// Also empties the log, so Asked() lists only the questions put since the latest call.
void Answer(int answer) {
    gAnswer = answer;
    gAsked.clear();
}

const std::vector<std::string>& Asked() { return gAsked; }

void EditTest::SetUpWith(uint32_t paras, bool debugMove) {
    FreshSong(paras, debugMove);
    gCurrentTrack = 0;
    SelectAll(false);
    ClearUndo();
    ClearClipboard();
    FilterReset(gEditFilter);
    SetKeySignature(0);
    Answer(1);
    SetEditQuestion(Ask);
}

void EditTest::TearDown() {
    SetEditQuestion(nullptr);
    SelectAll(false);
    DropSong();
}

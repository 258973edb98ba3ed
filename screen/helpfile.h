// The help file: reading it and building it.
//
// The file is text: an index, then pages.  The index runs from the start of
// the file to the first line that begins with a form feed and is made of
// pairs of lines, a topic in capitals and the decimal byte offset at which
// that topic's first page starts; the first pair is the default topic.
// Each page begins with a line whose first character is a form feed, the
// rest of that line being the page title, and runs to the next such line or
// the end of the file.  Page text is stored with every byte other than form
// feed, line feed and carriage return complemented; a "|" in the decoded
// text switches between the highlighted and the normal colour.  The whole
// file is at most 65000 bytes.
//
// The reader works on the file's bytes in memory and never reads outside
// them: every offset and every line is checked against the size, so a
// damaged file can only give "not readable", never a wrong read.  The
// builder turns the readable source kept in data/ into that form.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kHelpMaxFile = 65000;
constexpr int kHelpLineMax = 75;    // characters of a line that are shown
constexpr int kHelpPageLines = 19;  // body lines below the title in the window
constexpr int kHelpTopicMax = 31;

struct HelpText {
    const uint8_t* data;
    uint32_t size;
};

// Finds the topic in the index.  A topic line that begins with the topic
// text selects it; when none does, the longest topic line that the topic
// itself begins with (ending at a blank) is taken, so that "EDIT UNDO 'CUT'"
// finds "EDIT UNDO".  *offset is the topic's offset or the default's when
// the topic is unknown.  False when the index has no pair at all.
bool HelpLookup(const HelpText& f, const char* topic, uint32_t* offset, uint32_t* defaultOffset);

// The start (the form-feed line) of page `page`, counted from 0, of the
// pages that follow `offset`.  False when the file ends first.
bool HelpFindPage(const HelpText& f, uint32_t offset, int page, uint32_t* start);

// One page, decoded.  Lines keep their "|" marks (which take no room);
// lines longer than the window are cut, and lines beyond the window are
// counted in `dropped`.
constexpr int kHelpLineBytes = 2 * kHelpLineMax + 2;
struct HelpPage {
    char title[kHelpLineBytes];
    int count;
    char lines[kHelpPageLines][kHelpLineBytes];
    int dropped;
};

// Decodes the page whose form-feed line starts at `start`.  False when no
// page starts there.
bool HelpReadPage(const HelpText& f, uint32_t start, HelpPage* page);

// Paging through the file as the viewer does it.
struct HelpPosition {
    uint32_t topic;         // offset of the topic shown
    uint32_t defaultTopic;  // offset of the default topic
    int page;               // from 0
};

// Moves for one key of the viewer (help keys: Home, PgUp, Up, Backspace,
// Ctrl-Home, anything else goes on).  Returns false for Esc (leave).
// Moving past the file's last page shows the default topic.
bool HelpMove(const HelpText& f, HelpPosition* pos, int key);

// Builds the encoded file from the readable source (see data/wf4pro.txt
// for its rules).  False with a message naming the source line on error.
bool HelpBuild(const std::string& source, std::string* out, std::string* error);

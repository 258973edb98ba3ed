// The help file reader and builder; see helpfile.h for the format.
#include "screen/helpfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "screen/keys.h"

namespace {

// Reads a paged, indexed text held in memory and builds such a text from a readable source. For
// reading, HelpLookup turns a topic into a byte offset, HelpFindPage turns that offset and a page
// number into the start of a form-feed line, and HelpReadPage decodes from there; HelpMove uses
// the same search to keep a position on an existing page. HelpBuild goes the other way, parsing
// and checking the source before it encodes the pages and works out the index. The functions share
// no state: the caller holds the bytes and the position.
constexpr uint8_t kFormFeed = 0x0C;

// One line of the file: [begin, end) without its line feed (and without a
// carriage return before it); next is where the following line starts.
struct Line {
    uint32_t begin, end, next;
};

// For "AB\r\nC" at position 0 this gives begin 0, end 2 and next 4. A last line without a line
// feed sets next to the size, so the following call returns false and loops over lines end.
bool NextLine(const HelpText& f, uint32_t pos, Line* line) {
    if (pos >= f.size) return false;
    uint32_t e = pos;
    while (e < f.size && f.data[e] != '\n') ++e;
    line->begin = pos;
    line->next = e < f.size ? e + 1 : e;
    if (e > pos && f.data[e - 1] == '\r') --e;
    line->end = e;
    return true;
}

bool IsFormFeedLine(const HelpText& f, const Line& l) { return l.end > l.begin && f.data[l.begin] == kFormFeed; }

// Copies at most kHelpLineMax shown characters of the line (a "|" of page
// text is not shown), decoding page text.
void CopyLine(const HelpText& f, uint32_t begin, uint32_t end, bool decode, char* out) {
    // Two limits apply: n keeps the bytes, marks included, within the buffer with room for the
    // zero, and shown stops the copy at the 76th visible character.
    int n = 0, shown = 0;
    for (uint32_t i = begin; i < end && n < kHelpLineBytes - 1; ++i) {
        uint8_t c = f.data[i];
        // Form feed, line feed and carriage return are stored plain; other bytes are flipped, so a
        // stored 0xBE becomes 0x41, "A".
        if (decode && c != kFormFeed && c != '\n' && c != '\r') c = uint8_t(~c);
        if (c != '|' && shown++ == kHelpLineMax) break;
        // A stray control byte would act on the window as output; show a dot.
        out[n++] = (c < 0x20 || c == 0x7F) ? '.' : char(c);
    }
    out[n] = 0;
}

// The topic as it is compared: blanks trimmed, upper case, at most 31.
std::string NormalTopic(const char* topic) {
    std::string t = topic ? topic : "";
    size_t a = t.find_first_not_of(" \t");
    size_t b = t.find_last_not_of(" \t");
    // A topic of blanks only becomes empty; substr with npos as its start would throw.
    t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    if (t.size() > size_t(kHelpTopicMax)) t.resize(kHelpTopicMax);
    for (char& c : t) c = char(std::toupper(uint8_t(c)));
    return t;
}

// Skips leading blanks and stops at the first character that is not a digit, so "  120x" gives
// 120. False means there was no digit at all.
bool ParseOffset(const HelpText& f, const Line& l, uint32_t* value) {
    uint32_t i = l.begin;
    while (i < l.end && f.data[i] == ' ') ++i;
    uint64_t v = 0;
    bool any = false;
    for (; i < l.end && std::isdigit(f.data[i]); ++i) {
        // v never exceeds 0xFFFFFFFF before this step, so the product fits in 64 bits however many
        // digits follow.
        v = v * 10 + (f.data[i] - '0');
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;  // far beyond any file: "not readable"
        any = true;
    }
    *value = uint32_t(v);
    return any;
}

}  // namespace

bool HelpLookup(const HelpText& f, const char* topicText, uint32_t* offset, uint32_t* defaultOffset) {
    std::string topic = NormalTopic(topicText);
    bool haveDefault = false, found = false;
    uint32_t def = 0, best = 0;
    size_t bestLen = 0;
    Line l;
    uint32_t pos = 0;
    // Takes the first topic line that begins with the topic, in file order, and meanwhile
    // remembers the longest shorter candidate in case none does.
    while (NextLine(f, pos, &l) && !IsFormFeedLine(f, l)) {
        Line off;
        if (!NextLine(f, l.next, &off) || IsFormFeedLine(f, off)) break;
        // Advances before the offset is parsed, so that skipping a bad pair cannot repeat it
        // forever.
        pos = off.next;
        uint32_t value;
        if (!ParseOffset(f, off, &value)) continue;
        // The default is the first pair with a readable offset, which need not be the first pair
        // of the index.
        if (!haveDefault) {
            haveDefault = true;
            def = value;
        }
        size_t len = l.end - l.begin;
        const char* text = reinterpret_cast<const char*>(f.data + l.begin);
        if (len >= topic.size() && std::memcmp(text, topic.data(), topic.size()) == 0) {
            *offset = value;
            *defaultOffset = def;
            return true;
        }
        // The topic continues a shorter index topic at a blank.
        if (!found || len > bestLen) {
            // The length test keeps topic[len] in range, and the blank keeps "EDIT" from answering
            // for "EDITOR". For "EDIT UNDO 'CUT'", "EDIT UNDO" with 9 characters beats "EDIT" with
            // 4.
            if (len > 0 && len < topic.size() && topic[len] == ' ' && std::memcmp(text, topic.data(), len) == 0) {
                found = true;
                best = value;
                bestLen = len;
            }
        }
    }
    if (!haveDefault) return false;
    *defaultOffset = def;
    *offset = found ? best : def;
    return true;
}

bool HelpFindPage(const HelpText& f, uint32_t offset, int page, uint32_t* start) {
    Line l;
    uint32_t pos = offset;
    // Starts at -1 so that the first form-feed line at or after offset counts as page 0. The count
    // does not stop at the next topic, so paging runs on through the rest of the file.
    int seen = -1;
    while (NextLine(f, pos, &l)) {
        if (IsFormFeedLine(f, l) && ++seen == page) {
            *start = l.begin;
            return true;
        }
        pos = l.next;
    }
    return false;
}

bool HelpReadPage(const HelpText& f, uint32_t start, HelpPage* page) {
    Line l;
    if (!NextLine(f, start, &l) || !IsFormFeedLine(f, l)) return false;
    CopyLine(f, l.begin + 1, l.end, true, page->title);
    page->count = 0;
    page->dropped = 0;
    uint32_t pos = l.next;
    while (NextLine(f, pos, &l) && !IsFormFeedLine(f, l)) {
        if (page->count < kHelpPageLines)
            CopyLine(f, l.begin, l.end, true, page->lines[page->count++]);
        else
            ++page->dropped;
        pos = l.next;
    }
    // Blank lines at the page's end are not content.
    while (page->count > 0 && page->lines[page->count - 1][0] == 0) --page->count;
    return true;
}

bool HelpMove(const HelpText& f, HelpPosition* pos, int key) {
    uint32_t at;
    // The move is tried on a copy, and *pos changes only if the new page exists.
    HelpPosition next = *pos;
    switch (key) {
    case kKeyEsc:
        return false;
    case kKeyHome:
        next.page = 0;
        break;
    case kKeyBackspace:
    case kKeyUp:
    case kKeyPgUp:
        if (next.page > 0) --next.page;
        break;
    case kKeyCtrlHome:
        next.topic = next.defaultTopic;
        next.page = 0;
        break;
    default:
        ++next.page;
        if (!HelpFindPage(f, next.topic, next.page, &at)) {
            next.topic = next.defaultTopic;
            next.page = 0;
        }
        break;
    }
    // Never land on a page that is not there: stay where we were.
    if (HelpFindPage(f, next.topic, next.page, &at)) *pos = next;
    return true;
}

// ---- building ----

namespace {

struct SourcePage {
    std::string title;
    std::vector<std::string> lines;
    int line;  // source line of its title
};

struct SourceTopic {
    std::vector<std::string> names;
    // An index rather than a pointer, because the vector of pages may move as it grows.
    size_t firstPage;  // index into the pages
    int line;          // source line of its first name
};

std::string Fail(int line, const std::string& what) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "line %d: ", line);
    return buf + what;
}

// Visible width: "|" marks take no room.
size_t Shown(const std::string& s) { return s.size() - size_t(std::count(s.begin(), s.end(), '|')); }

}  // namespace

// Parses the source into pages and topics, encodes the pages, then sorts and sizes the index. *out
// is left alone on each failure except the last one, the size limit, which is tested on the
// finished text.
bool HelpBuild(const std::string& source, std::string* out, std::string* error) {
    std::vector<SourcePage> pages;
    std::vector<SourceTopic> topics;
    std::map<std::string, int> names;
    bool topicOpen = false;  // @ lines seen, no page yet
    int lineNo = 0;
    size_t pos = 0;
    while (pos < source.size()) {
        size_t nl = source.find('\n', pos);
        std::string line = source.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? source.size() : nl + 1;
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Printable ASCII, 0x20 to 0x7E, complements to 0x81 to 0xDF, so encoded text can never
        // contain the form feed, line feed or carriage return that the reader relies on.
        for (unsigned char c : line)
            if (c < 0x20 || c > 0x7E) {
                *error = Fail(lineNo, "only printable ASCII characters may be used");
                return false;
            }
        // Skipped inside pages too, so no line of page text can begin with "#".
        if (!line.empty() && line[0] == '#') continue;
        if (!line.empty() && line[0] == '@') {
            std::string name = NormalTopic(line.c_str() + 1);
            size_t first = line.find_first_not_of(' ', 1);
            // Measured on the source line because NormalTopic has already cut the name to 31
            // characters, which would hide one that is too long.
            size_t length = first == std::string::npos ? 0 : line.size() - first;
            if (name.empty() || length > size_t(kHelpTopicMax)) {
                *error = Fail(lineNo, "a topic is 1 to 31 characters");
                return false;
            }
            if (names.count(name)) {
                *error = Fail(lineNo, "topic \"" + name + "\" is already on line " + std::to_string(names[name]));
                return false;
            }
            names[name] = lineNo;
            // A run of "@" lines makes one topic with several names. Its first page gets the index
            // pages.size(), the place the next "=" line will fill.
            if (!topicOpen) topics.push_back({{}, pages.size(), lineNo});
            topics.back().names.push_back(name);
            topicOpen = true;
            continue;
        }
        if (!line.empty() && line[0] == '=') {
            // Only the very first page needs a topic before it; a later "=" without "@" continues
            // the topic before it.
            if (pages.empty() && !topicOpen) {
                *error = Fail(lineNo, "a page before the first topic");
                return false;
            }
            std::string title = line.substr(1);
            if (title.size() > size_t(kHelpLineMax) || title.find('|') != std::string::npos) {
                *error = Fail(lineNo, "a title is at most 75 characters, without \"|\"");
                return false;
            }
            pages.push_back({title, {}, lineNo});
            topicOpen = false;
            continue;
        }
        if (topicOpen || pages.empty()) {
            if (line.empty()) continue;
            *error = Fail(lineNo, "text outside a page (a page begins with \"=\")");
            return false;
        }
        if (Shown(line) > size_t(kHelpLineMax)) {
            *error = Fail(lineNo, "a line shows at most 75 characters");
            return false;
        }
        if (std::count(line.begin(), line.end(), '|') % 2) {
            *error = Fail(lineNo, "every \"|\" highlight must end on its line");
            return false;
        }
        pages.back().lines.push_back(line);
    }
    // Such a topic would have a firstPage beyond the end of pageAt when the index is made.
    if (topicOpen) {
        *error = Fail(topics.back().line, "a topic without a page");
        return false;
    }
    // This also guarantees that the index has an entry, which the sort from begin() + 1 needs.
    if (topics.empty()) {
        *error = "no topic in the help source";
        return false;
    }

    // The pages, encoded, and each page's place within them.
    std::string body;
    std::vector<size_t> pageAt;
    for (SourcePage& p : pages) {
        while (!p.lines.empty() && p.lines.back().empty()) p.lines.pop_back();
        if (p.lines.size() > size_t(kHelpPageLines)) {
            *error = Fail(p.line, "a page holds at most 19 lines below its title");
            return false;
        }
        // Taken before the form feed is added, so the topic's offset lands on the page's form-feed
        // line.
        pageAt.push_back(body.size());
        body += char(kFormFeed);
        for (char c : p.title) body += char(~uint8_t(c));
        body += '\n';
        for (const std::string& l : p.lines) {
            for (char c : l) body += char(~uint8_t(c));
            body += '\n';
        }
    }

    // The index: the default topic first, then the others sorted, so that a
    // topic comes before every longer topic it begins.
    struct Entry {
        std::string name;
        size_t at;
    };
    std::vector<Entry> index;
    for (size_t t = 0; t < topics.size(); ++t)
        for (const std::string& n : topics[t].names) index.push_back({n, pageAt[topics[t].firstPage]});
    // The first name in the source stays in front as the default, whatever its spelling.
    std::sort(index.begin() + 1, index.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // HelpLookup stops at the first line that begins with the topic, so an earlier, longer name
    // would hide this one: with "HELP USING HELP!" as the default, a later "HELP" could never be
    // found.
    for (size_t i = 0; i < index.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (index[j].name.compare(0, index[i].name.size(), index[i].name) == 0) {
                *error = "topic \"" + index[i].name + "\" would be found as \"" + index[j].name + "\"";
                return false;
            }

    // The offsets count the index itself, whose length depends on their digits.
    size_t indexSize = 0;
    // Repeats until the size agrees with itself. One topic "EDIT UNDO" with its page at 0 gives 12
    // bytes, then 13 because the offset now has two digits, then 13 again. A larger size never
    // needs fewer digits, so the size only grows and settles.
    for (;;) {
        size_t n = 0;
        for (const Entry& e : index) n += e.name.size() + 1 + std::to_string(indexSize + e.at).size() + 1;
        if (n == indexSize) break;
        indexSize = n;
    }
    out->clear();
    for (const Entry& e : index) *out += e.name + "\n" + std::to_string(indexSize + e.at) + "\n";
    *out += body;
    if (out->size() > kHelpMaxFile) {
        *error = "the help file would be " + std::to_string(out->size()) + " bytes, more than 65000";
        return false;
    }
    return true;
}

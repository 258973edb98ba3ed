// Dump requests: the named request messages of WRENFOLD.SXT, sent to ask
// an instrument for a dump, and the receive capture that stores the dump.
//
// The table always holds entry 0, "<You start dump on front panel>", which
// sends nothing.  A request is a sysx message (F0 first, F7 last) in which
// four byte values stand for something else when it is sent:
//   FC  the next two items are combined into one byte by OR;
//   FD  the channel or unit number asked from the user (1..32), sent less 1;
//   FE  a patch number asked from the user (0..127);
//   FF  the current number of the entry's range (low..high).
// A range sends the request once for each number from low to high.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct DumpRequest {
    std::string name;
    std::vector<uint8_t> request;
    uint8_t low, high;
};

enum class RequestLine {
    Entry,     // *out holds a new entry
    Ignored,   // a comment or a blank line
    BadName,   // no name in double quotes
    BadRange,  // the "/low high/" part is malformed or high < low
    BadBytes,  // the hexadecimal part is malformed, or not F0 .. F7
};
RequestLine ParseDumpRequestLine(const char* line, DumpRequest* out);
// The messages for a line that is not an entry (text1, text2), with the
// line number in the second.
void DumpRequestMessage(RequestLine r, int lineNumber, std::string* text1, std::string* text2);
// Reads the whole text; false with the bad line's messages.  The entries
// are added after entry 0.
bool ParseDumpRequests(const std::string& text, std::vector<DumpRequest>* table, std::string* text1,
                       std::string* text2);

// Start-up: entry 0, then (unless skip) the entries of WRENFOLD.SXT as the
// program's file search finds it.  A bad line is the fatal "Syntax error".
void LoadDumpRequests(bool skip);
// The table the librarian offers: entry 0, then the text's entries (as
// ParseDumpRequests reads them); the next Receive offers entry 0 first.
// False with the bad line's messages, the entries before it kept.
bool UseDumpRequests(const std::string& text, std::string* text1, std::string* text2);
// The table, entry 0 first.
const std::vector<DumpRequest>& DumpRequests();

// The bytes of one request for range number `number`; ask(kind) answers a
// placeholder (0xFD channel, 0xFE patch), -1 = cancelled (false then).
using RequestAsk = int (*)(int kind);
bool ExpandRequest(const std::vector<uint8_t>& request, int number, RequestAsk ask, std::vector<uint8_t>* out);

// The receive of the librarian: the user picks a request, the kernel's dump
// capture runs into buffer while the requests go out, until a key, a full
// buffer or an input error.  True when a request was chosen and no error
// occurred; *count holds the bytes received.
bool ReceiveDump(uint8_t* buffer, uint32_t* count, uint32_t capacity);

// Test support for the song files: a fresh heap with a new song in it, byte
// builders for hand-made fixtures, and a snapshot of every song field for
// round-trip comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A fresh heap (moving blocks on every allocation when asked) holding a new
// song: Timebase 120, 100 BPM, 4/4, the configured Thru values reset to
// the built-in ones, 1 output port.
void FreshSong(uint32_t paras = 1u << 18, bool debugMove = true);

// Frees everything FreshSong made and leaves no handle behind, so that a
// later test with a heap of its own starts clean.
void DropSong();

class NewSongTest : public ::testing::Test {
protected:
    void SetUp() override { FreshSong(); }
    void TearDown() override { DropSong(); }
};

// Little- and big-endian byte building, for fixtures written from the
// format tables rather than by the writer under test.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes() = default;
    Bytes(std::initializer_list<int> v) { raw(v); }
    Bytes& raw(std::initializer_list<int> v) {
        for (int x : v) b.push_back(uint8_t(x));
        return *this;
    }
    Bytes& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Bytes& add(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    Bytes& u8(unsigned v) { return raw({int(v & 0xFF)}); }
    Bytes& u16(unsigned v) { return raw({int(v & 0xFF), int((v >> 8) & 0xFF)}); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& be16(unsigned v) { return raw({int((v >> 8) & 0xFF), int(v & 0xFF)}); }
    Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
    // An Event as it lies in memory and in work files.
    Bytes& ev(uint32_t time, int status, int d1, int d2, unsigned dur) {
        return u16(time & 0xFFFF).u8(time >> 16).raw({status, d1, d2}).u16(dur);
    }
    Bytes& str(const std::string& s) { return u8(unsigned(s.size())).text(s); }
    // A work-file chunk: kind, u32 length, payload.
    Bytes& chunk(int kind, const Bytes& payload) { return u8(unsigned(kind)).u32(uint32_t(payload.b.size())).add(payload); }
    size_t size() const { return b.size(); }
};

// "WRENFOLD", 0x1A, version 0x0200.
Bytes WorkHeader();

// Every field a song file carries (tracks, maps, settings, banks, regions,
// comments, timebase, frame rate and offset) as text.
std::string SongSnapshot();

// Where two byte strings first differ, for readable failures.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want);

// A temporary folder removed with everything in it at destruction.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::vector<uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);

// Buffered binary input and output for the song file formats (work files,
// MIDI files).
//
// Both sides keep a sticky failure: the first failing operation records one
// of the abort codes below (and the system's error number for input/output
// errors); every later operation does nothing and reads give 0.  A reader
// or writer of a format therefore runs straight on and checks `failed()`
// where it matters (before applying what it read, at the end of a loop),
// and the command that opened the file turns the code into a message.
//
// Input comes from a file descriptor through a 64 KB buffer, or straight
// from memory (the fuzz targets, the tests).  Output goes to a descriptor
// through a buffer, or into a byte vector; lengths written ahead as
// placeholders are patched afterwards by position.  Little-endian getters
// and putters serve the work file, big-endian ones and variable-length
// quantities the MIDI file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SafeFile;

enum FileAbort : int {
    kAbortNone = 0,
    kAbortEof = 1,      // end of file while reading
    kAbortIo = 2,       // read or write error; sysErr has the errno
    kAbortMemory = 3,   // no memory for a stream, map, bank, comments or buffer
    kAbortDamaged = 4,  // the bytes contradict the format (bad lengths, values, order)
};

struct InFile {
    // Reads from an open descriptor (not closed here) or from memory.
    void OpenFd(int fd);
    void OpenMemory(const void* data, size_t size);

    bool failed() const { return abort != kAbortNone; }
    void Fail(int code, int err = 0) {
        if (abort == kAbortNone) {
            abort = code;
            sysErr = err;
        }
        p = end = buf;  // every later read refills and fails at once
    }

    uint8_t U8() { return p < end ? *p++ : Refill(); }
    uint16_t U16le();
    uint32_t U32le();
    uint16_t U16be();
    uint32_t U24be();
    uint32_t U32be();
    // At most four bytes, as the MIDI file allows; one-byte values (most
    // delta times) take the short way.
    uint32_t Vlq() { return p < end && !(*p & 0x80) ? *p++ : VlqLong(); }
    // Copies n bytes; false (and the abort set) when they do not all come.
    bool Read(void* dst, size_t n);
    void Skip(uint64_t n) { Seek(Pos() + n); }
    // Forgets a failure and goes back to the first byte.
    void Restart();
    void Seek(uint64_t pos);
    uint64_t Pos() const { return bufPos + uint64_t(p - buf); }
    // True when no byte is left (reads nothing; an error counts as no byte).
    bool AtEnd();
    // True when the input is at least size bytes long, whatever has been
    // read (a descriptor that is not a regular file: false).
    bool Holds(uint64_t size) const;

    int abort = kAbortNone;
    int sysErr = 0;

private:
    uint8_t Refill();
    uint32_t VlqLong();
    bool Fill(bool failOnEof);
    bool fd_ok() const { return fd_ >= 0; }

    int fd_ = -1;
    const uint8_t* mem_ = nullptr;  // memory input: all of it
    size_t memSize_ = 0;
    const uint8_t* buf = nullptr;   // current window and its file offset
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    uint64_t bufPos = 0;
    std::vector<uint8_t> store_;    // the descriptor's buffer
};

struct OutFile {
    void OpenFd(int fd);                    // the descriptor stays the caller's
    void OpenMemory(std::vector<uint8_t>* sink);

    bool failed() const { return abort != kAbortNone; }
    void Fail(int code, int err = 0) {
        if (abort == kAbortNone) {
            abort = code;
            sysErr = err;
        }
    }

    void U8(uint8_t v) {
        if (n_ < kBuf)
            buf_[n_++] = v;
        else
            Write(&v, 1);
    }
    void U16le(uint16_t v);
    void U32le(uint32_t v);
    void U16be(uint16_t v);
    void U24be(uint32_t v);
    void U32be(uint32_t v);
    void Vlq(uint32_t v);
    void Write(const void* src, size_t n);
    uint64_t Pos() const { return flushed_ + n_; }
    // Overwrites four bytes already written at pos.
    void Patch32le(uint64_t pos, uint32_t v);
    void Patch32be(uint64_t pos, uint32_t v);
    // Sends the buffer to the descriptor (or the vector); false on failure.
    bool Flush();

    int abort = kAbortNone;
    int sysErr = 0;

private:
    void Patch(uint64_t pos, const uint8_t b[4]);
    static constexpr size_t kBuf = 1u << 16;
    int fd_ = -1;
    std::vector<uint8_t>* sink_ = nullptr;
    std::vector<uint8_t> store_;
    uint8_t* buf_ = nullptr;
    size_t n_ = 0;
    uint64_t flushed_ = 0;  // bytes already handed on
};

// An output file written through a temporary file beside path
// (platform/safefile.h).  A target that exists but may not be written is
// refused (EACCES), as writing it in place would be, instead of being
// replaced by the rename.  False with *err set; nothing is left behind.
// While a KeepBackupWhileSaving(true) lives the old file is kept as
// path + ".BAK".
bool BeginSafeOutput(SafeFile* f, const char* path, OutFile* out, int* err);
// Made for the length of one save command, whose choice it carries down to
// BeginSafeOutput: with keep set the files it writes keep their old
// versions as ".BAK"; none do once it is gone.
class KeepBackupWhileSaving {
public:
    explicit KeepBackupWhileSaving(bool keep);
    ~KeepBackupWhileSaving();
    KeepBackupWhileSaving(const KeepBackupWhileSaving&) = delete;
    KeepBackupWhileSaving& operator=(const KeepBackupWhileSaving&) = delete;
};
// Flushes out and puts the new file in place; on any failure (out's own
// included) removes the temporary file, leaves the target alone and
// returns false with *err set.
bool CommitSafeOutput(SafeFile* f, OutFile* out, int* err);

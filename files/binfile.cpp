// Buffered binary input and output (see binfile.h).
#include "files/binfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/safefile.h"

#include <cerrno>
#include <cstring>

namespace {

// Moves bytes between format code and a descriptor or memory through windows of 65536 bytes. On
// input the getters take bytes from p up to end and Fill reads the next window, while Seek and
// Restart keep bufPos in step with the window's place in the file. On output Write gathers bytes
// until Flush hands them on, so Patch has to look for a byte in either place. BeginSafeOutput and
// CommitSafeOutput put this around a SafeFile.
constexpr size_t kInBuf = 1u << 16;

}  // namespace

void InFile::OpenFd(int fd) {
    *this = InFile();
    // Positions count from 0 here whatever the descriptor's own offset is, and Seek uses them as
    // absolute offsets, so the descriptor must stand at the start of its file.
    fd_ = fd;
    store_.resize(kInBuf);
    buf = p = end = store_.data();
}

void InFile::OpenMemory(const void* data, size_t size) {
    *this = InFile();
    // The bytes are borrowed, not copied: they must outlive the reader.
    mem_ = static_cast<const uint8_t*>(data);
    memSize_ = size;
    static const uint8_t kNothing = 0;
    if (!mem_) mem_ = &kNothing;
    buf = p = mem_;
    end = mem_ + size;
}

bool InFile::Fill(bool failOnEof) {
    if (failed()) return false;
    if (!fd_ok()) {
        if (failOnEof) Fail(kAbortEof);
        return false;
    }
    // Callers come here only with the window used up (p == end); bytes still unread would be lost.
    // bufPos must take the old length before the window is emptied.
    bufPos += uint64_t(end - buf);
    p = end = buf;
    for (;;) {
        ssize_t n = ::read(fd_, store_.data(), store_.size());
        if (n > 0) {
            end = buf + n;
            return true;
        }
        if (n == 0) {
            if (failOnEof) Fail(kAbortEof);
            return false;
        }
        if (errno != EINTR) {
            Fail(kAbortIo, errno);
            return false;
        }
    }
}

uint8_t InFile::Refill() { return Fill(true) ? *p++ : 0; }

bool InFile::AtEnd() {
    if (p < end) return false;
    // A successful Fill leaves the next byte unread in the window, and a plain end of input sets
    // no failure, so a loop may simply stop on it.
    return !Fill(false);
}

bool InFile::Holds(uint64_t size) const {
    if (!fd_ok()) return size <= memSize_;
    struct stat st;
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= size;
}

uint16_t InFile::U16le() {
    if (end - p >= 2) {
        uint16_t v = uint16_t(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    // With fewer than two bytes in the window U8 refills in between, so a value may lie across two
    // windows. The first byte is fetched in its own statement because the language does not fix
    // the order in which | evaluates its operands.
    uint16_t a = U8();
    return uint16_t(a | (U8() << 8));
}

uint32_t InFile::U32le() {
    if (end - p >= 4) {
        uint32_t v = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        p += 4;
        return v;
    }
    uint32_t a = U16le();
    return a | (uint32_t(U16le()) << 16);
}

uint16_t InFile::U16be() {
    uint16_t a = U8();
    return uint16_t((a << 8) | U8());
}

uint32_t InFile::U24be() {
    uint32_t a = U8();
    a = (a << 8) | U8();
    return (a << 8) | U8();
}

uint32_t InFile::U32be() {
    uint32_t a = U16be();
    return (a << 16) | U16be();
}

uint32_t InFile::VlqLong() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = U8();
        // Seven bits a byte, highest group first: 0x81 0x48 gives (1 << 7) | 0x48 = 200. A fourth
        // byte with its top bit still set is refused.
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return v;
    }
    Fail(kAbortDamaged);
    return 0;
}

bool InFile::Read(void* dst, size_t n) {
    if (n == 0) return !failed();
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (n > 0) {
        if (failed()) return false;
        size_t have = size_t(end - p);
        if (have == 0) {
            // Large reads from a descriptor go straight into the destination.
            if (fd_ok() && n >= store_.size()) {
                // The used window's length is added here and the bytes read directly are added
                // below; without both, Pos and Seek would be off.
                bufPos += uint64_t(end - buf);
                p = end = buf;
                ssize_t r = ::read(fd_, d, n);
                if (r > 0) {
                    bufPos += uint64_t(r);
                    d += r;
                    n -= size_t(r);
                } else if (r == 0) {
                    Fail(kAbortEof);
                } else if (errno != EINTR) {
                    Fail(kAbortIo, errno);
                }
                // After a failure the test at the top of the loop returns false; after an
                // interrupted read it tries again.
                continue;
            }
            if (!Fill(true)) return false;
            continue;
        }
        size_t k = have < n ? have : n;
        std::memcpy(d, p, k);
        p += k;
        d += k;
        n -= k;
    }
    return !failed();
}

void InFile::Restart() {
    // Cleared before the lseek below, because Fail records a code only when none is set.
    abort = kAbortNone;
    sysErr = 0;
    bufPos = 0;
    if (!fd_ok()) {
        buf = p = mem_;
        end = mem_ + memSize_;
        return;
    }
    p = end = buf;
    if (::lseek(fd_, 0, SEEK_SET) < 0) Fail(kAbortIo, errno);
}

void InFile::Seek(uint64_t pos) {
    if (failed()) return;
    // Inside the window only p moves, backwards too: with bufPos 65536 and a full window, position
    // 70000 is buf + 4464. Memory input is a single window, so each valid position is met here.
    if (pos >= bufPos && pos <= bufPos + uint64_t(end - buf)) {
        p = buf + (pos - bufPos);
        return;
    }
    if (!fd_ok()) {
        // Past the end of memory input: the next read meets the end.
        p = end;
        return;
    }
    // A file may be positioned past its end without an error, so skipping too far shows only at
    // the next read. A pipe cannot seek and fails here.
    if (::lseek(fd_, off_t(pos), SEEK_SET) < 0) {
        Fail(kAbortIo, errno);
        return;
    }
    bufPos = pos;
    p = end = buf;
}

void OutFile::OpenFd(int fd) {
    *this = OutFile();
    fd_ = fd;
    store_.resize(kBuf);
    buf_ = store_.data();
}

void OutFile::OpenMemory(std::vector<uint8_t>* sink) {
    *this = OutFile();
    sink_ = sink;
    // Emptied so that an index in the vector equals the position Pos() gave, which Patch relies
    // on.
    sink_->clear();
    store_.resize(kBuf);
    buf_ = store_.data();
}

void OutFile::U16le(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Write(b, 2);
}

void OutFile::U32le(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(b, 4);
}

void OutFile::U16be(uint16_t v) {
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Write(b, 2);
}

void OutFile::U24be(uint32_t v) {
    uint8_t b[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Write(b, 3);
}

void OutFile::U32be(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Write(b, 4);
}

void OutFile::Vlq(uint32_t v) {
    uint8_t b[5];
    int n = 0;
    // Filled from the back, so that only the last byte lacks the top bit: for 200, b[4] = 0x48 and
    // b[3] = 0x81, and the two bytes from b + 3 are written.
    b[4] = uint8_t(v & 0x7F);
    while ((v >>= 7) != 0 && n < 4) b[3 - n++] = uint8_t(0x80 | (v & 0x7F));
    Write(b + 4 - n, size_t(n) + 1);
}

void OutFile::Write(const void* src, size_t n) {
    if (failed() || n == 0) return;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (n_ + n <= kBuf) {
        std::memcpy(buf_ + n_, s, n);
        n_ += n;
        return;
    }
    // What is already buffered must go out before the new bytes, or their order would change.
    if (!Flush()) return;
    if (n < kBuf) {
        std::memcpy(buf_, s, n);
        n_ = n;
        return;
    }
    // Large blocks go out directly.
    n_ = 0;
    if (sink_) {
        sink_->insert(sink_->end(), s, s + n);
        flushed_ += n;
        return;
    }
    while (n > 0) {
        ssize_t w = ::write(fd_, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            Fail(kAbortIo, errno);
            return;
        }
        s += w;
        n -= size_t(w);
        flushed_ += uint64_t(w);
    }
}

bool OutFile::Flush() {
    if (failed()) return false;
    size_t off = 0;
    if (sink_) {
        sink_->insert(sink_->end(), buf_, buf_ + n_);
        // Makes the descriptor loop below run zero times for a vector.
        off = n_;
    }
    while (off < n_) {
        ssize_t w = ::write(fd_, buf_ + off, n_ - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            Fail(kAbortIo, errno);
            return false;
        }
        off += size_t(w);
    }
    flushed_ += n_;
    n_ = 0;
    return true;
}

void OutFile::Patch(uint64_t pos, const uint8_t b[4]) {
    if (failed()) return;
    for (int i = 0; i < 4; ++i) {
        uint64_t at = pos + uint64_t(i);
        // Decided byte by byte, since the four may lie on both sides of the border: with flushed_
        // 65536 and pos 65534, two bytes are changed in the file and two in buf_[0] and buf_[1].
        // The position must already have been written.
        if (at >= flushed_) {
            buf_[at - flushed_] = b[i];
        } else if (sink_) {
            (*sink_)[size_t(at)] = b[i];
        } else {
            ssize_t w;
            // pwrite leaves the descriptor's offset alone, so later buffered output still goes to
            // the end.
            do w = ::pwrite(fd_, b + i, 1, off_t(at));
            while (w < 0 && errno == EINTR);
            if (w != 1) {
                Fail(kAbortIo, w < 0 ? errno : EIO);
                return;
            }
        }
    }
}

void OutFile::Patch32le(uint64_t pos, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Patch(pos, b);
}

void OutFile::Patch32be(uint64_t pos, uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Patch(pos, b);
}

namespace {
bool gSafeOutputBackup = false;  // set while a KeepBackupWhileSaving lives
}  // namespace

KeepBackupWhileSaving::KeepBackupWhileSaving(bool keep) { gSafeOutputBackup = keep; }
// Sets false rather than the earlier value, so two of these must not overlap.
KeepBackupWhileSaving::~KeepBackupWhileSaving() { gSafeOutputBackup = false; }

bool BeginSafeOutput(SafeFile* f, const char* path, OutFile* out, int* err) {
    if (::access(path, F_OK) == 0 && ::access(path, W_OK) != 0) {
        *err = errno;
        return false;
    }
    if (!SafeWriteBegin(f, path)) {
        *err = f->error;
        return false;
    }
    // Copied into f now; the end of the KeepBackupWhileSaving does not change a file already
    // begun.
    f->keepBackup = gSafeOutputBackup;
    out->OpenFd(f->fd);
    return true;
}

bool CommitSafeOutput(SafeFile* f, OutFile* out, int* err) {
    // The result can be ignored: failed() covers this flush and any earlier failure alike.
    out->Flush();
    if (out->failed()) {
        *err = out->abort == kAbortIo ? out->sysErr : EIO;
        SafeWriteAbort(f);
        return false;
    }
    if (!SafeWriteCommit(f)) {
        *err = f->error;
        return false;
    }
    return true;
}

/*
 * Runs the terminal back end on the slave side of a pseudo-terminal while a background thread
 * drains the master side into a buffer. Construction opens the pair, configures the back end and
 * starts the thread; take() hands out what has gathered, and typeIn() and resize() act on the
 * master as a user's terminal would. The buffer and its change counter are shared under one mutex.
 */
#include "support/pty_terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include "platform/display.h"
#include "platform/terminal.h"

PtyTerminal::PtyTerminal(const char* term, int colours, bool signals, int rows, int cols) {
    winsize ws = {};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    TerminalOptions o;
    o.fdIn = slave_;
    o.fdOut = slave_;
    o.term = term;
    o.colours = colours;
    o.signals = signals;
    TerminalConfigure(o);
    SetDisplayBackend(TerminalDisplay());
    thread_ = std::thread([this] { reader(); });
    ok_ = true;
}

PtyTerminal::~PtyTerminal() {
    stop_ = true;
    // Joined before the descriptors close, because the reader polls master_ until it sees stop_.
    if (thread_.joinable()) thread_.join();
    SetDisplayBackend(nullptr);
    TerminalConfigure(TerminalOptions{});
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtyTerminal::reader() {
    char buf[4096];
    while (!stop_) {
        pollfd p = {master_, POLLIN, 0};
        // The 5 ms timeout lets the loop look at stop_ even when no output comes.
        if (poll(&p, 1, 5) <= 0) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        out_.append(buf, size_t(n));
        ++generation_;
    }
}

std::string PtyTerminal::take() {
    // No generation has this value yet, so at least two looks 10 ms apart must agree; 200 looks
    // cap the wait at about 2 seconds.
    size_t seen = ~size_t(0);
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation_ == seen) break;
        seen = generation_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    s.swap(out_);
    return s;
}

void PtyTerminal::typeIn(const std::string& bytes) const {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
}

void PtyTerminal::resize(int rows, int cols) const {
    winsize ws = {};
    ws.ws_row = uint16_t(rows);
    ws.ws_col = uint16_t(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
}

// Test support: the terminal back end on a pseudo-terminal, with a thread
// that collects everything the program sends to it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class PtyTerminal {
public:
    // colours: as TerminalOptions::colours.  signals: install the
    // restoring handlers.
    PtyTerminal(const char* term = "xterm-256color", int colours = 16, bool signals = false, int rows = 25,
                int cols = 80);
    ~PtyTerminal();
    bool ok() const { return ok_; }

    // Waits until the output stops changing, then returns it and forgets it.
    std::string take();
    void typeIn(const std::string& bytes) const;  // as if typed on the terminal
    void resize(int rows, int cols) const;
    int slave() const { return slave_; }

private:
    void reader();
    bool ok_ = false;
    int master_ = -1, slave_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string out_;
    size_t generation_ = 0;
};

// Test support: a fresh temporary folder, removed with everything in it at
// the end of the test, and a guard that restores environment variables.
#pragma once

#include <string>
#include <vector>

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    std::vector<std::string> names() const;  // sorted, hidden files included

private:
    std::string path_;
};

// Sets (or with null unsets) a variable and puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value);
    ~EnvGuard();

private:
    std::string name_;
    std::string old_;
    bool had_;
};

// Changes the current folder and goes back at the end.
class CwdGuard {
public:
    explicit CwdGuard(const std::string& dir);
    ~CwdGuard();

private:
    std::string old_;
};

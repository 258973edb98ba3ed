/*
 * Gives tests a private folder, and guards that change an environment variable or the current
 * folder and undo it when destroyed. Each guard saves the old state before changing it, so nested
 * guards must end in reverse order, as scopes do by themselves.
 */
#include "support/scratch.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "wrentest.XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable
    // buffer.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    // The real path, so that tests can compare it with resolved answers.
    char real[PATH_MAX];
    path_ = ::realpath(templ.c_str(), real) ? real : templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ScratchDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ScratchDir::names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    // directory_iterator promises no order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Unset and empty are different states, and only had_ tells the destructor which one to
    // restore.
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

EnvGuard::~EnvGuard() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

CwdGuard::CwdGuard(const std::string& dir) {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) old_ = buf;
    if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed");
}

CwdGuard::~CwdGuard() {
    if (!old_.empty()) (void)!::chdir(old_.c_str());
}

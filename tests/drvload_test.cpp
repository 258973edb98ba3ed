// Driver file loading through the real loader: the built driver files, the
// header checks, the file search, the parameter write-back and the kernel
// running on loaded files.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/safefile.h"
#include "realtime/drvload.h"
#include "realtime/kernel.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace {

// WREN_BINARY_DIR is a string literal macro; wrapping it in std::string first is what lets the
// pieces be joined with +.
std::string Built(const char* name) { return std::string(WREN_BINARY_DIR) + "/drivers/" + name; }

// Ties a fresh directory to a scope: the destructor removes it with its contents even when a
// failed ASSERT returns early from the test. Don't copy one, as the first copy destroyed would
// delete the directory under the other.
struct TempDir {
    TempDir() {
        // mkdtemp writes the chosen name over the X's in place, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/wren-drv-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// What one driver file is expected to report. For a timer only file and midi are read, so its
// remaining fields are just fillers.
struct FileCase {
    const char* file;
    bool midi;
    const char* name;
    int outs, ins;
    std::vector<std::string> params;
};

TEST(DrvLoad, EachDriverFileLoadsWithItsHeaderNameAndParameters) {
    const FileCase cases[] = {
        {"midiport_loop.so", true, "Loop (log and FIFO)", 2, 2, {"Output ports", "Input ports"}},
        {"midiport_synth.so", true, "Built-in synth (FluidSynth)", 16, 1, {"Gain (x100)", "Sample rate"}},
        {"midiport_alsa.so", true, "ALSA sequencer", 4, 1, {"Output ports", "Input ports"}},
        {"timer_posix.so", false, nullptr, 0, 0, {}},
        {"timer_step.so", false, nullptr, 0, 0, {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string why;
        ASSERT_TRUE(UseDriverFile(Built(c.file).c_str(), c.midi, &why)) << why;
        // The kind passed to UseDriverFile also decides which of the two loaded slots holds the
        // result.
        const LoadedDriver& d = c.midi ? LoadedMidiDriver() : LoadedTimerDriver();
        if (c.midi) {
            EXPECT_EQ(d.outPorts, c.outs);
            EXPECT_EQ(d.inPorts, c.ins);
            EXPECT_STREQ(DriverInterfaceName(), c.name);
            ASSERT_EQ(DriverParamCount(), static_cast<int>(c.params.size()));
            for (size_t i = 0; i < c.params.size(); i++) EXPECT_EQ(DriverParamLabel(static_cast<int>(i)), c.params[i]);
            EXPECT_GE(d.fileOffset, 0);
            EXPECT_NE(MidiDriverEntries()->send, nullptr);
        } else {
            ASSERT_NE(TimerDriverEntries(), nullptr);
            EXPECT_NE(TimerDriverEntries()->period, nullptr);
        }
        // Each case starts with nothing loaded, so a value left from the previous file cannot
        // satisfy the next one's checks.
        UnloadDrivers();
    }
}

TEST(DrvLoad, RefusesTheWrongKindABadVersionAndOtherFiles) {
    std::string why;
    LoadedDriver d;
    // Both files are good drivers; only the requested kind is crossed, once in each direction, so
    // the refusal comes from the signature alone.
    EXPECT_FALSE(LoadDriverFile(Built("timer_step.so").c_str(), true, d, &why));
    EXPECT_EQ(why, "wrong signature");
    EXPECT_FALSE(LoadDriverFile(Built("midiport_loop.so").c_str(), false, d, &why));
    EXPECT_EQ(why, "wrong signature");
    // A refused file leaves no handle in the caller's struct, so there is nothing to close.
    EXPECT_EQ(d.handle, nullptr);

    TempDir tmp;
    std::string junk = tmp.path + "/junk.drv";
    std::ofstream(junk) << "not a driver";
    EXPECT_FALSE(LoadDriverFile(junk.c_str(), true, d, &why));

    // A shared object that exports no image.
    std::string lib = "/usr/lib/x86_64-linux-gnu/libasound.so.2";
    // This path exists only on some distributions; elsewhere the check is skipped and does not
    // fail.
    if (fs::exists(lib)) {
        EXPECT_FALSE(LoadDriverFile(lib.c_str(), true, d, &why));
        EXPECT_EQ(why, "no driver image");
    }

    // Version 2 in the header.
    ASSERT_TRUE(UseDriverFile(Built("midiport_loop.so").c_str(), true, &why)) << why;
    // The image's position has to be read while the driver is loaded. It holds for the copy below
    // too, which is byte for byte the same.
    long at = LoadedMidiDriver().fileOffset;
    UnloadDrivers();
    std::string copy = tmp.path + "/v2.drv";
    fs::copy_file(Built("midiport_loop.so"), copy);
    int fd = open(copy.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // One byte at offset 3 of the image is all that changes. The signature still matches, so the
    // version check is what must refuse the copy.
    uint8_t v2 = 0x20;
    ASSERT_EQ(pwrite(fd, &v2, 1, at + 3), 1);
    close(fd);
    EXPECT_FALSE(LoadDriverFile(copy.c_str(), true, d, &why));
    EXPECT_EQ(why, "unsupported version");
}

TEST(DrvLoad, MissingDriversAreReported) {
    TempDir tmp;
    fs::path cwd = fs::current_path();
    fs::current_path(tmp.path);
    setenv("WREN_DRIVER_DIR", tmp.path.c_str(), 1);
    fs::copy_file(Built("timer_step.so"), tmp.path + "/TIMER.DRV");   // only the timer
    ReportCapture reports;
    EXPECT_FALSE(LoadDrivers());
    EXPECT_TRUE(reports.saw("ERROR|Cannot find MIDIPORT.DRV and/or TIMER.DRV drivers|"));
    EXPECT_EQ(MidiDriverEntries(), nullptr);
    EXPECT_EQ(TimerDriverEntries(), nullptr);   // nothing stays loaded
    // The working directory belongs to the whole process and must be back before tmp is deleted.
    // The checks above are EXPECTs, so a failed one still gets here.
    fs::current_path(cwd);
    unsetenv("WREN_DRIVER_DIR");
}

// Declared ahead because the next test uses it before its definition.
std::string FileText(const std::string& path);

// Names compare without case; a changed parameter is written back into
// the file and is there at the next load, with the file still loadable.
TEST(DrvLoad, FindsFilesAnyCaseAndWritesParametersBack) {
    TempDir tmp;
    fs::copy_file(Built("midiport_loop.so"), tmp.path + "/midiport.drv");
    fs::copy_file(Built("timer_step.so"), tmp.path + "/Timer.Drv");
    setenv("WREN_DRIVER_DIR", tmp.path.c_str(), 1);
    ASSERT_TRUE(LoadDrivers()) << DriverLoadDetail();
    EXPECT_EQ(LoadedMidiDriver().path, tmp.path + "/midiport.drv");
    EXPECT_EQ(DriverParamGet(0), 2);
    DriverParamSet(0, 7);
    // 0x123 does not fit in one byte: a write-back that stored only the low byte would come back
    // as 0x23.
    DriverParamSet(1, 0x123);
    EXPECT_EQ(DriverParamGet(0), 7);   // the live image too
    ASSERT_TRUE(WriteDriverImage());
    // Unloading first makes the next load take its values from the file and not from the image
    // already in memory.
    UnloadDrivers();
    ASSERT_TRUE(LoadDrivers()) << DriverLoadDetail();
    EXPECT_EQ(DriverParamGet(0), 7);
    EXPECT_EQ(DriverParamGet(1), 0x123);
    EXPECT_STREQ(DriverInterfaceName(), "Loop (log and FIFO)");

    // A driver file the user may not replace stays as it is: the changed
    // file goes to the user's folder instead (root may write anything).
    TempDir home;
    setenv("XDG_CONFIG_HOME", home.path.c_str(), 1);
    chmod(LoadedMidiDriver().path.c_str(), 0444);
    if (geteuid() != 0) {
        const std::string before = FileText(LoadedMidiDriver().path);
        // 9 differs from the 7 already stored, so the read-only file would show it if it were
        // written after all.
        DriverParamSet(0, 9);
        ASSERT_TRUE(WriteDriverImage());
        EXPECT_EQ(DriverWriteTarget(), home.path + "/wrenpro/MIDIPORT.DRV");
        EXPECT_EQ(FileText(LoadedMidiDriver().path), before);
        UnloadDrivers();
        std::string why;
        ASSERT_TRUE(UseDriverFile(DriverWriteTarget().c_str(), true, &why)) << why;
        EXPECT_EQ(DriverParamGet(0), 9);
    }
    UnloadDrivers();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("WREN_DRIVER_DIR");
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A write-back that fails at any step leaves the old file whole and
// loadable; the next try writes it.
TEST(DrvLoad, FailedParameterWriteLeavesTheFileAsItWas) {
    TempDir tmp;
    const std::string drv = tmp.path + "/midiport.drv";
    fs::copy_file(Built("midiport_loop.so"), drv);
    fs::copy_file(Built("timer_step.so"), tmp.path + "/timer.drv");
    setenv("WREN_DRIVER_DIR", tmp.path.c_str(), 1);
    ASSERT_TRUE(LoadDrivers()) << DriverLoadDetail();
    const std::string before = FileText(drv);
    DriverParamSet(0, 5);
    // The parameter stays 5 in the live image through all four failures, so the good write after
    // the loop needs no second DriverParamSet. Each failure must also hand the injected errno on
    // to the caller.
    for (SafeFileStep step : {SafeFileStep::Open, SafeFileStep::Write, SafeFileStep::Sync, SafeFileStep::Rename}) {
        SCOPED_TRACE(int(step));
        SafeFileInjectFault(step, ENOSPC);
        EXPECT_FALSE(WriteDriverImage());
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(FileText(drv), before);
    }
    // Clears the injected fault; the write below has to run without one.
    SafeFileInjectFault(SafeFileStep::None, 0);
    // Nothing but the parameter's bytes differ after a good write.
    ASSERT_TRUE(WriteDriverImage());
    const std::string after = FileText(drv);
    // Equal sizes are required first, since the loop indexes both strings by the length of one.
    ASSERT_EQ(after.size(), before.size());
    size_t differ = 0;
    // Each comparison adds 0 or 1. Going from 2 to 5 changes just the low byte, and the bounds
    // below accept one or two.
    for (size_t i = 0; i < after.size(); ++i) differ += after[i] != before[i];
    EXPECT_GE(differ, 1u);
    EXPECT_LE(differ, 2u);
    UnloadDrivers();
    ASSERT_TRUE(LoadDrivers()) << DriverLoadDetail();
    EXPECT_EQ(DriverParamGet(0), 5);
    UnloadDrivers();
    unsetenv("WREN_DRIVER_DIR");
}

// The kernel on driver files loaded the way start-up loads them: the loop
// driver's parameters decide its port count.
TEST(DrvLoad, KernelRunsOnLoadedFiles) {
    TempDir tmp;
    fs::copy_file(Built("midiport_loop.so"), tmp.path + "/MIDIPORT.DRV");
    fs::copy_file(Built("timer_step.so"), tmp.path + "/TIMER.DRV");
    setenv("WREN_DRIVER_DIR", tmp.path.c_str(), 1);
    std::string log = tmp.path + "/out.log";
    setenv("WREN_LOOP_LOG", log.c_str(), 1);
    // Loop driver settings inherited from the environment are cleared, so the counts checked below
    // come from the parameters.
    unsetenv("WREN_LOOP_OUTPUTS");
    unsetenv("WREN_LOOP_INPUTS");
    unsetenv("WREN_LOOP_FIFO");
    ASSERT_TRUE(LoadDrivers());
    // Set after loading and before InstallKernel, which is when the port count takes effect. It is
    // never written back, so the file keeps its own value.
    DriverParamSet(0, 3);   // three output ports
    // Static because a lambda passed as a plain function pointer cannot capture a local; it is
    // reset by hand in case the test runs again in the same process.
    static int plays;
    plays = 0;
    // The comma operator counts the call and then yields 1, so the callback's answer is 1 every
    // time, not the running count.
    ASSERT_TRUE(InstallKernel([](uint16_t, bool) -> uint16_t { return static_cast<uint16_t>(++plays, 1); },
                              nullptr, nullptr));
    EXPECT_EQ(KernelOutputPorts(), 3);
    EXPECT_EQ(KernelInputPorts(), 2);
    // With sync output off, the log should hold nothing but the note.
    KernelSetSyncOut(false);
    // Port -1 addresses every output port, so this single send must give three log lines, for
    // ports 0, 1 and 2.
    SendShort(-1, 0x90, 60, 100);
    // Looking the functions up through the loaded handles makes the calls act on the same driver
    // copies the kernel is using.
    auto advance = reinterpret_cast<void (*)(unsigned)>(dlsym(LoadedTimerDriver().handle, "StepTimerAdvance"));
    auto flush = reinterpret_cast<void (*)()>(dlsym(LoadedMidiDriver().handle, "LoopDriverFlush"));
    ASSERT_NE(advance, nullptr);
    ASSERT_NE(flush, nullptr);
    advance(3);
    // StartClock was never called: the play callback runs from the timer even while the clock is
    // stopped.
    EXPECT_GT(plays, 0);
    flush();
    std::ifstream in(log);
    std::string line;
    // The text up to the first space of each log line is dropped, so "512 0 90 3C 64" would be
    // kept as "0 90 3C 64". A line without a space is kept whole, because npos + 1 wraps to 0.
    std::vector<std::string> got;
    while (std::getline(in, line)) got.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(got, (std::vector<std::string>{"0 90 3C 64", "1 90 3C 64", "2 90 3C 64"}));
    // The kernel must go first, because it calls into code that UnloadDrivers takes away.
    RemoveKernel();
    UnloadDrivers();
    unsetenv("WREN_DRIVER_DIR");
    unsetenv("WREN_LOOP_LOG");
}

// The build installs the synth as MIDIPORT.DRV where no ALSA sequencer
// exists, and the POSIX timer as TIMER.DRV.
TEST(DrvLoad, DefaultInstall) {
    std::string why;
    std::string dir = WREN_BINARY_DIR;
    ASSERT_TRUE(UseDriverFile((dir + "/MIDIPORT.DRV").c_str(), true, &why)) << why;
    EXPECT_STREQ(DriverInterfaceName(),
                 fs::exists("/dev/snd/seq") ? "ALSA sequencer" : "Built-in synth (FluidSynth)");
    ASSERT_TRUE(UseDriverFile((dir + "/TIMER.DRV").c_str(), false, &why)) << why;
    // The image is held as an untyped pointer; this cast is valid because the file was just
    // accepted as a timer driver.
    auto* timer = static_cast<TimerDriverImage*>(LoadedTimerDriver().image);
    EXPECT_STREQ(timer->text.data(), "POSIX timer");
    UnloadDrivers();
}

}  // namespace

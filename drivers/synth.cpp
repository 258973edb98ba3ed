// The built-in synth: FluidSynth with a General MIDI SoundFont, 16 output
// ports of 16 channels each (port p, channel c is synth channel 16p + c; the
// tenth channel of every port plays drums).  Sound goes to a JACK server
// that is already running (as the client "wrenpro-synth", its two outputs
// connected to the system's playback ports; no server is ever started for
// it), else to a PulseAudio server (or PipeWire's, which speaks its
// protocol) whose socket is there, else to the ALSA output (the device
// WREN_SYNTH_ALSA names, else ALSA's "default"), the first that opens.  A
// sound server is only asked for when its socket exists, so that probing
// for one that is not there leaves no files behind.  When
// WREN_SYNTH_WAV names a file, it is rendered into that WAV file instead
// (16-bit stereo), following the monotonic clock, so that a note played at a
// moment is heard at that moment in the file.  Where no audio output opens
// at all, the synth renders into $TMPDIR/wrenpro-synth-PID.wav (/tmp without
// TMPDIR; PID is this process's id, so two programs never share a file) and
// says so through its name entry: the interface name, a newline, and the
// note for the user.
//
// The render file is written through libsndfile with its header brought up
// to date at every write, so it is a valid WAV file while it grows.  Only
// what sounds is stored: after a second in which no voice sounded the
// renderer stops and sleeps until the next message, and the silence until
// then is left out (at most a second of silence is stored at a time).
//
// The SoundFont is WREN_SOUNDFONT when set, else the first General MIDI
// SoundFont found in Debian's usual places.  Install fails cleanly, printing
// nothing, when there is no SoundFont or no file to render into.
//
// Parameters: "Gain (x100)" (WREN_SYNTH_GAIN), "Sample rate" (WREN_SYNTH_RATE).
// The synth has no MIDI input: its one input port stays silent.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <jack/jack.h>
#include <omp.h>
#include <pulse/pulseaudio.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "drivers/midibytes.h"
#include "drivers/synthdrv.h"

namespace {

// The image, defined at the end of the file.
MidiDriverImage& Image();

constexpr int kPorts = 16;

fluid_settings_t* gSettings = nullptr;
fluid_synth_t* gSynth = nullptr;
fluid_audio_driver_t* gAudio = nullptr;
MidiAssembler gAsm[kPorts];
int gCurrentPort = 0;

// Rendering.  The file's renderer holds gRenderMutex while it renders.  It,
// or the sound server's output thread, sleeps on gWake (under gWakeMutex)
// while nothing sounds, and a message or the remove wakes it.
SNDFILE* gWav = nullptr;
std::mutex gRenderMutex;
std::thread gRenderer;
std::atomic<bool> gStop{false};
std::mutex gWakeMutex;
std::condition_variable gWake;
std::atomic<bool> gPoked{false};    // a message came since the renderer looked
std::atomic<bool> gAsleep{false};   // the renderer waits for a message
uint64_t gFramesDone = 0;
uint64_t gStartNs = 0;              // the moment frame 0 stands for
uint64_t gSilentFrames = 0;         // rendered since a voice last sounded
int gRate = 44100;

int gFontLoads = 0;
std::string gFallbackNote;   // the name entry's text after a fall-back to a file
std::string gFallbackPath;

const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/soundfonts/default.sf2",
    "/usr/share/sounds/sf2/FluidR3_GS.sf2",
};

uint64_t NowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

const char* FindSoundFont() {
    if (const char* env = getenv("WREN_SOUNDFONT")) return access(env, R_OK) == 0 ? env : nullptr;
    for (const char* f : kSoundFonts)
        if (access(f, R_OK) == 0) return f;
    return nullptr;
}

// Opens the render file; the one the synth names itself is in a shared
// folder such as /tmp, and a symbolic link there is not followed.
SNDFILE* OpenWav(const char* path, bool own) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (own ? O_NOFOLLOW : 0), 0644);
    if (fd < 0) return nullptr;
    SF_INFO info = {};
    info.samplerate = gRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!f) {
        close(fd);
        return nullptr;
    }
    sf_command(f, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return f;
}

// Counts the frames rendered since a voice last sounded; true when a
// second of them went by with no message since, and the renderer may sleep.
bool QuietForASecond(bool sounding, int frames) {
    gSilentFrames = sounding ? 0 : gSilentFrames + static_cast<uint64_t>(frames);
    return gSilentFrames >= static_cast<uint64_t>(gRate) && !gPoked.load() && !gStop.load();
}

// Renders up to the current moment, counting the frames in which no voice
// sounded.
bool RenderToNow() {
    std::lock_guard<std::mutex> g(gRenderMutex);
    bool quiet = false;
    if (!gWav) return quiet;
    uint64_t due = (NowNs() - gStartNs) * static_cast<uint64_t>(gRate) / 1000000000u;
    int16_t buf[2 * 512];
    while (gFramesDone < due) {
        int n = static_cast<int>(due - gFramesDone > 512 ? 512 : due - gFramesDone);
        bool sounding = fluid_synth_get_active_voice_count(gSynth) > 0;
        fluid_synth_write_s16(gSynth, n, buf, 0, 2, buf, 1, 2);
        sf_writef_short(gWav, buf, n);
        gFramesDone += static_cast<uint64_t>(n);
        quiet = QuietForASecond(sounding, n);
    }
    return quiet;
}

// Sleeps until a message or the remove comes, then lets the clock skip the
// time slept: the file goes on from where it stopped.
void SleepUntilPoked() {
    {
        std::unique_lock<std::mutex> lock(gWakeMutex);
        gAsleep = true;
        gWake.wait(lock, [] { return gPoked.load() || gStop.load(); });
        gAsleep = false;
    }
    std::lock_guard<std::mutex> g(gRenderMutex);
    gStartNs = NowNs() - gFramesDone * 1000000000u / static_cast<uint64_t>(gRate);
    gSilentFrames = 0;
}

void RenderLoop() {
    while (!gStop.load()) {
        struct timespec ts = {0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        gPoked = false;
        if (RenderToNow()) SleepUntilPoked();
    }
}

// The sound server's output thread renders through this.  Once nothing has
// sounded for a second it sleeps in here until a message comes: the server
// plays silence while the stream runs dry, and nothing is rendered.
int PlayBlock(void*, int len, int nfx, float* fx[], int nout, float* out[]) {
    gPoked = false;
    bool sounding = fluid_synth_get_active_voice_count(gSynth) > 0;
    int result = fluid_synth_process(gSynth, len, nfx, fx, nout, out);
    if (QuietForASecond(sounding, len)) SleepUntilPoked();
    return result;
}

// Wakes a sleeping renderer: called after every channel and exclusive
// message.  Timing clock and the other real-time bytes make no sound and
// leave it asleep (MIDI clock out sends them all the time).
void Poke() {
    gPoked = true;
    if (gAsleep.load()) {
        std::lock_guard<std::mutex> lock(gWakeMutex);
        gWake.notify_one();
    }
}

void Channel(void*, uint8_t status, uint8_t d1, uint8_t d2) {
    int ch = gCurrentPort * 16 + (status & 0x0F);
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(gSynth, ch, d1); break;
    case 0x90:
        if (d2 == 0)
            fluid_synth_noteoff(gSynth, ch, d1);
        else
            fluid_synth_noteon(gSynth, ch, d1, d2);
        break;
    case 0xA0: fluid_synth_key_pressure(gSynth, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(gSynth, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(gSynth, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(gSynth, ch, d1); break;
    case 0xE0: fluid_synth_pitch_bend(gSynth, ch, d1 | d2 << 7); break;
    default: break;
    }
    Poke();
}

void Sysx(void*, const uint8_t* body, int len) {
    fluid_synth_sysex(gSynth, reinterpret_cast<const char*>(body), len, nullptr, nullptr, nullptr, 0);
    Poke();
}

const MidiSink kSink = {Channel, Sysx, nullptr};

void Quiet(int, const char*, void*) {}
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// A JACK server runs already (JACK_DEFAULT_SERVER names it, as for every
// JACK client): its sample rate, else 0.  Asked without starting one: a
// synth that started a server would take the sound card from the sound
// server the user runs.  The client that asked stays open while the synth
// plays through JACK, to hear of the server's end: the synth's header gets
// kInterfaceLost then, as the JACK MIDI driver's does.
jack_client_t* gWatch = nullptr;

void JackGone(jack_status_t, const char*, void*) {
    __atomic_or_fetch(&Image().header.flags, kInterfaceLost, __ATOMIC_RELEASE);
}

int OpenJackWatch() {
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    jack_status_t status;
    gWatch = jack_client_open("wrenpro-synth-watch", JackNoStartServer, &status);
    if (!gWatch) return 0;
    jack_on_info_shutdown(gWatch, JackGone, nullptr);
    return static_cast<int>(jack_get_sample_rate(gWatch));
}

void CloseJackWatch() {
    if (gWatch) jack_client_close(gWatch);
    gWatch = nullptr;
}

const char kJackGoneNote[] = "The JACK server has gone away: play and record are off";
const char kServerGoneNote[] = "The sound server has gone away: play and record are off";

// A PulseAudio server is there (or PipeWire's, which speaks its protocol):
// PULSE_SERVER names one, or its socket is in XDG_RUNTIME_DIR.  Asked
// before the client library is, which otherwise makes its folders in the
// user's home and in TMPDIR even when no server answers.
bool PulseSocketThere() {
    const char* server = getenv("PULSE_SERVER");
    if (server && *server) return true;
    const char* run = getenv("XDG_RUNTIME_DIR");
    if (!run || !*run) return false;
    struct stat st;
    return stat((std::string(run) + "/pulse/native").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// While the synth plays through a sound server, a client of its own hears
// of the server's end (FluidSynth's output only stops): the synth's header
// gets kInterfaceLost then, as under JACK.
pa_threaded_mainloop* gPulseLoop = nullptr;
pa_context* gPulse = nullptr;
std::atomic<bool> gPulseReady{false};
bool gPulseGone = false;   // the note names the sound server, not JACK

void PulseState(pa_context* c, void*) {
    pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) gPulseReady = true;
    if (!PA_CONTEXT_IS_GOOD(state) && gPulseReady.load())
        __atomic_or_fetch(&Image().header.flags, kInterfaceLost, __ATOMIC_RELEASE);
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) pa_threaded_mainloop_signal(gPulseLoop, 0);
}

void ClosePulseWatch() {
    if (gPulseLoop) pa_threaded_mainloop_stop(gPulseLoop);
    if (gPulse) {
        pa_context_disconnect(gPulse);
        pa_context_unref(gPulse);
    }
    if (gPulseLoop) pa_threaded_mainloop_free(gPulseLoop);
    gPulse = nullptr;
    gPulseLoop = nullptr;
    gPulseReady = false;
}

// Connects the watching client; false when no server answers.
bool OpenPulseWatch() {
    if (!PulseSocketThere()) return false;
    gPulseLoop = pa_threaded_mainloop_new();
    if (!gPulseLoop) return false;
    gPulse = pa_context_new(pa_threaded_mainloop_get_api(gPulseLoop), "wrenpro-synth-watch");
    if (!gPulse) {
        ClosePulseWatch();
        return false;
    }
    pa_context_set_state_callback(gPulse, PulseState, nullptr);
    bool ok = pa_context_connect(gPulse, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              pa_threaded_mainloop_start(gPulseLoop) >= 0;
    if (ok) {
        pa_threaded_mainloop_lock(gPulseLoop);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(gPulse)) && !gPulseReady.load())
            pa_threaded_mainloop_wait(gPulseLoop);
        pa_threaded_mainloop_unlock(gPulseLoop);
        ok = gPulseReady.load();
    }
    if (!ok) ClosePulseWatch();
    return ok;
}

void SynthRemove();

// FluidSynth's ALSA output.  Where PulseAudio is installed, ALSA's
// configuration asks its client library whether a server runs, and that
// makes folders in the user's home and TMPDIR; with no server socket there,
// the question goes to the socket that is known not to be there, for the
// length of the open only.
fluid_audio_driver_t* OpenAlsaAudio() {
    fluid_settings_setstr(gSettings, "audio.driver", "alsa");
    const char* device = getenv("WREN_SYNTH_ALSA");
    if (device && *device) fluid_settings_setstr(gSettings, "audio.alsa.device", device);
    bool pin = !PulseSocketThere();
    if (pin) {
        const char* run = getenv("XDG_RUNTIME_DIR");
        std::string none = run && *run ? std::string(run) + "/pulse/native" : "/dev/null";
        setenv("PULSE_SERVER", ("unix:" + none).c_str(), 1);
    }
    fluid_audio_driver_t* a = new_fluid_audio_driver(gSettings, gSynth);
    if (pin) unsetenv("PULSE_SERVER");
    return a;
}

// The first audio output that opens: a running JACK server, a sound
// server, then ALSA.
fluid_audio_driver_t* OpenAudio(bool jack) {
    if (jack) {
        fluid_settings_setstr(gSettings, "audio.driver", "jack");
        fluid_settings_setstr(gSettings, "audio.jack.id", "wrenpro-synth");
        fluid_settings_setint(gSettings, "audio.jack.autoconnect", 1);
        if (const char* server = getenv("JACK_DEFAULT_SERVER"))
            fluid_settings_setstr(gSettings, "audio.jack.server", server);
        if (fluid_audio_driver_t* a = new_fluid_audio_driver(gSettings, gSynth)) return a;
    }
    if (OpenPulseWatch()) {
        fluid_settings_setstr(gSettings, "audio.driver", "pulseaudio");
        gSilentFrames = 0;
        if (fluid_audio_driver_t* a = new_fluid_audio_driver2(gSettings, PlayBlock, nullptr)) {
            gPulseGone = true;
            return a;
        }
        ClosePulseWatch();
    }
    return OpenAlsaAudio();
}

std::string FallbackPath() {
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    return std::string(dir) + "/wrenpro-synth-" + std::to_string(getpid()) + ".wav";
}

int SynthInstall(InputRoutine, void*, uint16_t) {
    SynthRemove();
    for (int level = FLUID_PANIC; level <= FLUID_DBG; level++)
        fluid_set_log_function(level, Quiet, nullptr);
    snd_lib_error_set_handler(QuietAlsa);   // FluidSynth's ALSA output would print
    const char* font = FindSoundFont();
    if (!font) return 0;
    gRate = DriverSetting(Image().text, "Sample rate", "WREN_SYNTH_RATE", 44100);
    int gain = DriverSetting(Image().text, "Gain (x100)", "WREN_SYNTH_GAIN", 100);
    const char* wav = getenv("WREN_SYNTH_WAV");
    // Under JACK the synth renders at the server's rate.
    int jackRate = wav ? 0 : OpenJackWatch();
    if (jackRate > 0) gRate = jackRate;
    gSettings = new_fluid_settings();
    fluid_settings_setint(gSettings, "synth.midi-channels", kPorts * 16);
    fluid_settings_setnum(gSettings, "synth.gain", gain / 100.0);
    fluid_settings_setnum(gSettings, "synth.sample-rate", gRate);
    fluid_settings_setint(gSettings, "synth.cpu-cores", 1);
    gSynth = new_fluid_synth(gSettings);
    if (!gSynth) {
        SynthRemove();
        return 0;
    }
    gStop = false;
    gPoked = false;
    if (!wav) gAudio = OpenAudio(jackRate > 0);
    if (!gAudio || !fluid_settings_str_equal(gSettings, "audio.driver", "jack")) CloseJackWatch();
    bool own = !wav && !gAudio;
    if (own) {
        // No audio output: what plays is kept in a file instead.
        gFallbackPath = FallbackPath();
        wav = gFallbackPath.c_str();
        gFallbackNote = std::string(Image().text.data()) + "\nNo audio output: the synth plays into " + gFallbackPath;
    }
    gFontLoads++;
    // FluidSynth loads the SoundFont's samples in an OpenMP parallel loop,
    // whose pool of threads (one a core) would stay for the life of the
    // process: one thread loads it here.
    omp_set_num_threads(1);
    if (fluid_synth_sfload(gSynth, font, 1) == FLUID_FAILED) {
        SynthRemove();
        return 0;
    }
    for (int p = 0; p < kPorts; p++) {
        int ch = p * 16 + 9;
        fluid_synth_set_channel_type(gSynth, ch, CHANNEL_TYPE_DRUM);
        fluid_synth_bank_select(gSynth, ch, 128);
        fluid_synth_program_change(gSynth, ch, 0);
        gAsm[p] = MidiAssembler{};
    }
    if (wav) {
        gWav = OpenWav(wav, own);
        if (!gWav) {
            SynthRemove();
            return 0;
        }
        gFramesDone = 0;
        gSilentFrames = 0;
        gStartNs = NowNs();
        gRenderer = std::thread(RenderLoop);
    }
    return 1;
}

void SynthRemove() {
    gFallbackNote.clear();
    Image().header.flags = static_cast<uint8_t>(Image().header.flags & ~kInterfaceLost);
    gStop = true;
    Poke();
    if (gRenderer.joinable()) gRenderer.join();
    if (gWav) {
        RenderToNow();
        sf_close(gWav);
        gWav = nullptr;
    }
    if (gAudio) delete_fluid_audio_driver(gAudio);
    gAudio = nullptr;
    CloseJackWatch();
    ClosePulseWatch();
    gPulseGone = false;
    if (gSynth) delete_fluid_synth(gSynth);
    gSynth = nullptr;
    if (gSettings) delete_fluid_settings(gSettings);
    gSettings = nullptr;
}

void SynthSend(int port, int b1, int b2, int b3) {
    if (!gSynth) return;
    int first = port < 0 ? 0 : port % kPorts;
    int last = port < 0 ? kPorts - 1 : first;
    for (int p = first; p <= last; p++) {
        gCurrentPort = p;
        for (int b : {b1, b2, b3}) MidiFeed(gAsm[p], b, kSink);
    }
}

int SynthRead() { return -1; }

void SynthName(const char** text) {
    if (__atomic_load_n(&Image().header.flags, __ATOMIC_ACQUIRE) & kInterfaceLost) {
        gFallbackNote = std::string(Image().text.data()) + "\n" + (gPulseGone ? kServerGoneNote : kJackGoneNote);
    }
    *text = gFallbackNote.empty() ? Image().text.data() : gFallbackNote.c_str();
}

}  // namespace

int SynthSoundFontLoads() { return gFontLoads; }

extern "C" {

WREN_DRIVER_IMAGE(MidiDriverImage, gSynthDriver) = {
    {{'I', 'P', 'D'}, 0x10, 0x0F, kHasNameEntry, {0, 0}},
    {SynthInstall, SynthRemove, nullptr, SynthSend, nullptr, SynthRead, SynthName, nullptr},
    DriverText("Built-in synth (FluidSynth)", {{"Gain (x100)", 100}, {"Sample rate", 44100}}),
};

}  // extern "C"

namespace {
MidiDriverImage& Image() { return gSynthDriver; }
}  // namespace

WREN_EXPORT_DRIVER(MidiDriverImage, gSynthDriver, SynthDriverImage)

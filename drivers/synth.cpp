// The built-in synth: FluidSynth with a General MIDI SoundFont, 16 output
// ports of 16 channels each (port p, channel c is synth channel 16p + c; the
// tenth channel of every port plays drums).  Sound goes to a JACK server
// that is already running (as the client "wrenpro-synth", its two outputs
// connected to the system's playback ports; no server is ever started for
// it), else to a sound server (PulseAudio or PipeWire) or the ALSA output,
// the first that opens; when
// WREN_SYNTH_WAV names a file, it is rendered into that WAV file instead
// (16-bit stereo), following the monotonic clock, so that a note played at a
// moment is heard at that moment in the file.  Where no audio output opens
// at all, the synth renders into $TMPDIR/wrenpro-synth.wav (/tmp without
// TMPDIR) and says so through its name entry: the interface name, a newline,
// and the note for the user.
//
// The SoundFont is WREN_SOUNDFONT when set, else the first General MIDI
// SoundFont found in Debian's usual places.  Install fails cleanly, printing
// nothing, when there is no SoundFont or no file to render into.
//
// Parameters: "Gain (x100)" (WREN_SYNTH_GAIN), "Sample rate" (WREN_SYNTH_RATE).
// The synth has no MIDI input: its one input port stays silent.
#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <jack/jack.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "drivers/midibytes.h"
#include "drivers/synthdrv.h"

namespace {

constexpr int kPorts = 16;

fluid_settings_t* gSettings = nullptr;
fluid_synth_t* gSynth = nullptr;
fluid_audio_driver_t* gAudio = nullptr;
MidiAssembler gAsm[kPorts];
int gCurrentPort = 0;

// WAV rendering.
FILE* gWav = nullptr;
std::mutex gRenderMutex;
std::thread gRenderer;
std::atomic<bool> gStop{false};
uint64_t gFramesDone = 0;
uint64_t gStartNs = 0;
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

void Put16(FILE* f, uint16_t v) {
    fputc(v & 0xFF, f);
    fputc(v >> 8, f);
}

void Put32(FILE* f, uint32_t v) {
    Put16(f, static_cast<uint16_t>(v & 0xFFFF));
    Put16(f, static_cast<uint16_t>(v >> 16));
}

void WriteWavHeader(FILE* f, uint32_t dataBytes) {
    fseek(f, 0, SEEK_SET);
    fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + dataBytes);
    fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);                    // PCM
    Put16(f, 2);                    // stereo
    Put32(f, static_cast<uint32_t>(gRate));
    Put32(f, static_cast<uint32_t>(gRate) * 4);
    Put16(f, 4);
    Put16(f, 16);
    fwrite("data", 1, 4, f);
    Put32(f, dataBytes);
}

// Renders up to the current moment.
void RenderToNow() {
    std::lock_guard<std::mutex> g(gRenderMutex);
    if (!gWav) return;
    uint64_t due = (NowNs() - gStartNs) * static_cast<uint64_t>(gRate) / 1000000000u;
    int16_t buf[2 * 512];
    while (gFramesDone < due) {
        int n = static_cast<int>(due - gFramesDone > 512 ? 512 : due - gFramesDone);
        fluid_synth_write_s16(gSynth, n, buf, 0, 2, buf, 1, 2);
        fwrite(buf, sizeof(int16_t), static_cast<size_t>(2 * n), gWav);
        gFramesDone += static_cast<uint64_t>(n);
    }
}

void RenderLoop() {
    while (!gStop.load()) {
        struct timespec ts = {0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        RenderToNow();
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
}

void Sysx(void*, const uint8_t* body, int len) {
    fluid_synth_sysex(gSynth, reinterpret_cast<const char*>(body), len, nullptr, nullptr, nullptr, 0);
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
    __atomic_or_fetch(&gSynthDriver.header.flags, kInterfaceLost, __ATOMIC_RELEASE);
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

void SynthRemove();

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
    for (const char* name : {"pulseaudio", "pipewire", "alsa"}) {
        if (fluid_settings_setstr(gSettings, "audio.driver", name) != FLUID_OK) continue;
        if (fluid_audio_driver_t* a = new_fluid_audio_driver(gSettings, gSynth)) return a;
    }
    return nullptr;
}

std::string FallbackPath() {
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    return std::string(dir) + "/wrenpro-synth.wav";
}

int SynthInstall(InputRoutine, void*, uint16_t) {
    SynthRemove();
    for (int level = FLUID_PANIC; level <= FLUID_DBG; level++)
        fluid_set_log_function(level, Quiet, nullptr);
    snd_lib_error_set_handler(QuietAlsa);   // FluidSynth's ALSA output would print
    const char* font = FindSoundFont();
    if (!font) return 0;
    gRate = DriverSetting(gSynthDriver.text, "Sample rate", "WREN_SYNTH_RATE", 44100);
    int gain = DriverSetting(gSynthDriver.text, "Gain (x100)", "WREN_SYNTH_GAIN", 100);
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
    if (!wav) gAudio = OpenAudio(jackRate > 0);
    if (!gAudio || !fluid_settings_str_equal(gSettings, "audio.driver", "jack")) CloseJackWatch();
    if (!wav && !gAudio) {
        // No audio output: what plays is kept in a file instead.
        gFallbackPath = FallbackPath();
        wav = gFallbackPath.c_str();
        gFallbackNote = std::string(gSynthDriver.text.data()) + "\nNo audio output: the synth plays into " + gFallbackPath;
    }
    gFontLoads++;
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
        gWav = fopen(wav, "wb");
        if (!gWav) {
            SynthRemove();
            return 0;
        }
        WriteWavHeader(gWav, 0);
        gFramesDone = 0;
        gStartNs = NowNs();
        gStop = false;
        gRenderer = std::thread(RenderLoop);
    }
    return 1;
}

void SynthRemove() {
    gFallbackNote.clear();
    gSynthDriver.header.flags = static_cast<uint8_t>(gSynthDriver.header.flags & ~kInterfaceLost);
    gStop = true;
    if (gRenderer.joinable()) gRenderer.join();
    if (gWav) {
        RenderToNow();
        long end = ftell(gWav);
        WriteWavHeader(gWav, static_cast<uint32_t>(end > 44 ? end - 44 : 0));
        fclose(gWav);
        gWav = nullptr;
    }
    if (gAudio) delete_fluid_audio_driver(gAudio);
    gAudio = nullptr;
    CloseJackWatch();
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
    if (__atomic_load_n(&gSynthDriver.header.flags, __ATOMIC_ACQUIRE) & kInterfaceLost) {
        gFallbackNote = std::string(gSynthDriver.text.data()) + "\n" + kJackGoneNote;
    }
    *text = gFallbackNote.empty() ? gSynthDriver.text.data() : gFallbackNote.c_str();
}

}  // namespace

int SynthSoundFontLoads() { return gFontLoads; }

extern "C" {

MidiDriverImage gSynthDriver = {
    {{'I', 'P', 'D'}, 0x10, 0x0F, kHasNameEntry, {0, 0}},
    {SynthInstall, SynthRemove, nullptr, SynthSend, nullptr, SynthRead, SynthName, nullptr},
    DriverText("Built-in synth (FluidSynth)", {{"Gain (x100)", 100}, {"Sample rate", 44100}}),
};

}  // extern "C"

WREN_EXPORT_DRIVER(MidiDriverImage, gSynthDriver)

// PORTS.INI read into the connection text the MIDI drivers take.
#include "core/peers.h"
#include "drivers/peerlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string TextOf(const char* file) {
    Peers p;
    if (!ReadPeersText(file, std::strlen(file), &p)) return "<unread>";
    char text[2 * kPeerPorts * (kPeerMax + 8)];
    PeersText(p, text, sizeof text);
    return text;
}

TEST(Peers, TheFileGivesTheDriversOneLineAPort) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"", ""},
        {"[PORTS]\nOut2=FLUID Synth:Synth input port (1234:0)\nIn1=USB Keyboard:USB Keyboard MIDI 1\n",
         "out 2=FLUID Synth:Synth input port (1234:0)\nin 1=USB Keyboard:USB Keyboard MIDI 1\n"},
        // outputs first, each direction in port order
        {"[ports]\nIn16=a:b\nOut16=c:d\nOut1=e:f\n", "out 1=e:f\nout 16=c:d\nin 16=a:b\n"},
        // no such ports, another section, an empty value
        {"[PORTS]\nOut17=a:b\nIn0=a:b\nOut3=\n[PRO]\nOut4=a:b\n", ""},
        // a file that is not understood connects nothing
        {"[PORTS\nOut1=a:b\n", "<unread>"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextOf(c.file), c.text) << c.file;
}

TEST(Peers, ALineThatDoesNotFitIsLeftOutWhole) {
    Peers p;
    const char file[] = "[PORTS]\nOut1=abc:def\nOut2=ghi:jkl\n";
    ASSERT_TRUE(ReadPeersText(file, sizeof file - 1, &p));
    char text[20];
    PeersText(p, text, sizeof text);
    EXPECT_STREQ(text, "out 1=abc:def\n");
}

TEST(Peers, TheDriversTakeTheLinesThatNameTheirOwnPorts) {
    // A driver of 2 outputs and 1 input.
    const std::string text =
        "out 1=FLUID Synth:Synth input port\n"
        "in 1=USB Keyboard:USB Keyboard MIDI 1\n"
        "out 3=a:b\n"        // no third output
        "in 0=a:b\n"         // ports count from 1
        "out 2=no colon\n"
        "thru 1=a:b\n"
        "out 2=wren-dump:input";
    std::string got;
    for (const WantedPeer& w : ParseWantedPeers(text, 2, 1))
        got += std::string(w.output ? "out" : "in") + std::to_string(w.index) + " " + w.peer + ";";
    EXPECT_EQ(got, "out0 FLUID Synth:Synth input port;in0 USB Keyboard:USB Keyboard MIDI 1;out1 wren-dump:input;");
}

}  // namespace

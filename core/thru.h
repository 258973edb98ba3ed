// The MIDI Thru settings: how incoming channel messages are echoed to an
// output port.  One type serves the installation's configured values, the
// song's settings and the real-time kernel, so the values pass between them
// whole.  Ports and channels are 0-based (shown 1-based).
#pragma once

#include <cstdint>

enum ThruModeSetting : uint8_t { kThruModeNone = 0, kThruModeManual = 1, kThruModeAuto = 2 };

struct ThruSettings {
    uint8_t mode;         // ThruModeSetting; in Auto the idle pass follows the current track
    int16_t port;         // output port; -1 = all ports (the kernel's own use)
    int8_t channel;       // 0..15, -1 = keep the message's channel
    int8_t keyPlus;       // -127..127
    int8_t velPlus;       // -127..127
    int16_t localOnPort;  // the port whose keyboard sounds itself, -1 = none (local off)

    bool operator==(const ThruSettings&) const = default;
};

// The values with no configuration file.
constexpr ThruSettings kDefaultThru = {kThruModeAuto, 0, -1, 0, 0, -1};

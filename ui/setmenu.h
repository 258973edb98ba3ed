// The commands of the Settings menu (module settings): the Tempo / Offset
// Ratios window and the dialogs Clock, Metronome, Timebase, MIDI In, MIDI
// Out, MIDI Thru, Record filter, Channel table, Key signature, Meter, Time
// format and Auto-Save.
//
// Each edits the song's settings (gSettings, the tempo and meter maps, the
// time format) and hands what the real-time kernel holds to it through the
// real-time link.  A cancelled dialog changes nothing.  Confirming marks
// the song modified; MIDI Out, MIDI Thru, Time format and Auto-Save only
// when a value the work file keeps changed (the MIDI Out clock switch is
// not one of them).
#pragma once

#include <cstdint>

void CmdTempoWindow();
void CmdClock();
void CmdMetronome();
void CmdTimebase();
void CmdMidiIn();
void CmdMidiOut();
void CmdMidiThru();
void CmdRecordFilter();
void CmdChannelTable();
void CmdKeySignature();
void CmdMeter();
void CmdTimeFormat();
void CmdAutoSave();

// The timebase rescale's step for the times held outside the song core:
// the clipboard's streams, the ten region memories and the punch-in
// window (start-up hands it to SetRescaleHook).
void RescaleEditTimes(uint32_t a, uint32_t b);

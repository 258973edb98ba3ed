// The song's tempo map and meter map themselves, writable: for core's own
// modules, and for the tests and benchmarks that build a map by hand.
// Every other folder reads the maps through gTempoMap and gMeterMap
// (core/tempo.h, core/meter.h), which are const views of these objects,
// and changes them through the song-map operations declared beside them;
// tests/layers_test.cpp keeps this header out of them.
//
// Only declared here: the users include core/tempo.h and core/meter.h for
// the types.
#pragma once

struct TempoMap;
struct MeterMap;
extern TempoMap gTempoMapStore;
extern MeterMap gMeterMapStore;

// The headless player: wrenpro --play SONG [--port N] [--from M:B:T] plays
// a song through the configured drivers with no screen and no terminal,
// with the transport, kernel and drivers that F4 uses, so its timing is
// the program's.
//
// What must stay true: every way out (the song's end, SIGINT, SIGTERM,
// SIGHUP, a failure) goes through the exit handlers, which send note-offs
// for whatever sounds before the drivers are unloaded.
#pragma once

// Runs the player on the command line (argv[1] is "--play"); never returns.
// Exit status 0 at the song's end, 1 for a wrong command line or a song or
// driver that cannot be used, 128 + the signal after a signal.
[[noreturn]] void PlayerMain(int argc, char** argv);

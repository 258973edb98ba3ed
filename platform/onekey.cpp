// One keystroke (see onekey.h).
#include "platform/onekey.h"

#include <termios.h>
#include <unistd.h>

// Turns off a terminal's line mode and echo for one fgetc, then restores the saved modes; other
// input goes straight to fgetc.
int ReadOneKey(FILE* in) {
    int fd = fileno(in);
    termios old;
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &old) != 0) return std::fgetc(in);
    termios raw = old;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    int c = std::fgetc(in);
    tcsetattr(fd, TCSANOW, &old);
    return c;
}

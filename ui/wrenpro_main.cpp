// wrenpro: the sequencer program.
#include <cstdio>

int main(int argc, char** argv) {
    std::printf("wrenpro\n");
    return 0;
}

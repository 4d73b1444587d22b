// nimbrel-unit-sim: the simulated sensor unit on a pseudo-terminal.
#include <cstdio>

int main() {
    std::puts("not yet");
    return 1;
}

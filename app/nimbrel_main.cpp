// The program: its windows on the bound ports (or the simulated unit).
#include "shell/desktop_program_ui.h"

int main(int argc, char** argv) {
    return nimbrel::runDesktopProgram(argc, argv);
}

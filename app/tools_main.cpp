// nimbrel-tools: the program's logic without a window.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help") {
        std::puts("usage: nimbrel-tools COMMAND [options]\n");
        return args.empty() ? 2 : 0;
    }
    std::fprintf(stderr, "nimbrel-tools: unknown command %s\n", args[0].c_str());
    return 2;
}

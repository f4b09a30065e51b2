// write_probe <file> <text>: replaces <file> with <text> through the client's atomic writer, so a
// test can watch the system calls it makes from outside (strace). Exit status 0 on success, 1 with
// the reason on standard error otherwise.
#include <iostream>
#include <string>

#include "Console/StateFiles.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: write_probe <file> <text>\n";
        return 2;
    }
    std::string error;
    if (!ROZUdeduz::Console::writeFileAtomically(argv[1], argv[2], error)) {
        std::cerr << error << "\n";
        return 1;
    }
    return 0;
}

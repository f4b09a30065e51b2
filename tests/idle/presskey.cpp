// Presses and releases one key through XTest per line read from stdin ("<keysym name>"), and
// prints the wall-clock nanoseconds right after the X server has taken the press.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    for (std::string name; std::getline(std::cin, name);) {
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XSync(d, False);
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
        std::cout << static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec << std::endl;
    }
}

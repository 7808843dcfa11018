// Temporary entry point until the platform adapters are wired in.
#include <cstdio>
int main() {
    std::fputs("ecmlink: the platform wiring is not built yet\n", stderr);
    return 1;
}

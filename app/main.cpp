#include <cstdio>

int main() {
    std::printf("Quarn %s\n", QUARN_VERSION);
    return 0;
}

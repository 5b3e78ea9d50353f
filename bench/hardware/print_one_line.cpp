// The least a command-line program can cost: start, print one line, exit. The
// limit beside which compare.sh times `lorvane-cli detect_hardware`.
#include <cstdio>

int main() {
    std::puts(R"({"platform":"linux"})");
    return 0;
}

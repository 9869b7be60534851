// The smallest program of the tree: the baseline of the start pair (StartBench.cpp), a
// process that starts, prints one line and exits, built with the tree's compiler and flags.
#include <cstdio>

int main()
{
    std::printf("Hello, world\n");
    return 0;
}

// The program's entry point. On the target it hands control to the application
// framework; here it brings up what the runtime has so far and says what it cannot do.
#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Tarmo runtime\n");
    std::printf("The player is not built yet: there is no movie to play in this build.\n");
    return 0;
}

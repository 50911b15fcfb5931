// Built outside the project against the installed SDK, as a plug-in author would.
#include <slfunc.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    WaveData w;
    if (!w.Make(1000, 16, 2, 22050)) return 3;
    for (std::uint32_t i = 0; i < w.length; ++i) w.DataWrite(i, 1, CheckNumber(std::int32_t(i * 100), w.bits));
    WaveData* list[] = {&w};
    Pitch(list, 1, 2.0, 100, 299);  // 200 frames become 100
    if (!w.Write(argv[1])) return 4;
    WaveData back;
    if (!back.Read(argv[1])) return 5;
    std::printf("%u %u %u\n", back.length, back.DataRead(50, 1), back.DataRead(899, 1));
    return 0;
}

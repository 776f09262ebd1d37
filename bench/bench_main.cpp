// The main of every benchmark binary: Allegro runs without a display for the
// whole run, so benchmarks can build the icon set as memory bitmaps.
#include <allegro5/allegro.h>
#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (!al_install_system(ALLEGRO_VERSION_INT, nullptr)) {
        std::fputs("al_install_system failed\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    int status = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        status = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    al_uninstall_system();
    return status;
}

// The process entry: the command line is ignored; Allegro's main wrapper runs
// the game and its result is the exit status.
#include <allegro5/allegro.h>

#include "desktop/main.hpp"

int main() {
    return al_run_main(0, nullptr, run_game);
}

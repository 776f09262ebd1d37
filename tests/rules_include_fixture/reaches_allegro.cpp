// Reaches an Allegro header only under a definition its compile command gives,
// through an include folder the command alone names.
#ifdef PWR_FIXTURE_REACHES_ALLEGRO
#include <allegro5/fixture.h>
#endif

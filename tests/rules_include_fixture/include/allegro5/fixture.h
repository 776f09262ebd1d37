// Stands for any of Allegro's headers: the include check goes by its folder.
#pragma once

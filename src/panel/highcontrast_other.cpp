// Systems without a high-contrast switch of their own: the palette alone tells.
#include "highcontrast.h"

bool systemHighContrast()
{
    return false;
}

// Systems without a high-contrast switch of their own: the palette alone tells.
#include "lumhighcontrast.h"

bool systemHighContrast()
{
    return false;
}

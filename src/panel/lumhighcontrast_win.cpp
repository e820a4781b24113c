// Windows' own high-contrast setting, which a host's palette may not show (a host with a palette of its own).
#include "lumhighcontrast.h"

#include <windows.h>

bool systemHighContrast()
{
    HIGHCONTRASTW setting = {};
    setting.cbSize = sizeof(setting);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, setting.cbSize, &setting, 0)
        && (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

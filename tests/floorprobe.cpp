// A DLL as small as the fault that the dll_tables floor check looks for: it imports
// GetSystemTimePreciseAsFileTime, which Windows 7 lacks and which MinGW-w64's headers declare for a desktop build
// whatever _WIN32_WINNT says.
#include <windows.h>

extern "C" __declspec(dllexport) unsigned long long lumFloorProbeNow()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

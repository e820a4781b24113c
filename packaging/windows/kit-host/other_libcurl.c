/* Another program's libcurl-4.dll, as hosts ship them: an older libcurl's interface, without curl_multi_poll and
 * curl_multi_wakeup (libcurl 7.68), every call failing. scripts/check-windows-kit.sh builds it and runs the
 * demo with it beside the exe, where the panel must not take it for its own. */
#include <stddef.h>

__declspec(dllexport) void* curl_easy_init(void)
{
    return NULL;
}
__declspec(dllexport) int curl_easy_setopt(void* handle, int option, ...)
{
    (void)handle;
    (void)option;
    return 48;
}
__declspec(dllexport) int curl_easy_perform(void* handle)
{
    (void)handle;
    return 2;
}
__declspec(dllexport) void curl_easy_cleanup(void* handle)
{
    (void)handle;
}
__declspec(dllexport) int curl_global_init(long flags)
{
    (void)flags;
    return 2;
}
__declspec(dllexport) void* curl_multi_init(void)
{
    return NULL;
}
__declspec(dllexport) const char* curl_version(void)
{
    return "libcurl/7.58.0 (another program's)";
}

// Pins the library in the process: the one place where Windows and POSIX differ in how.
#include "lummodulepin.h"

#include <QtCore/QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

void pinLibraryInProcess()
{
    static const bool pinned = [] {
        // Any address inside the library names it.
        const auto* address = reinterpret_cast<const void*>(&pinLibraryInProcess);
#ifdef Q_OS_WIN
        HMODULE module = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                   static_cast<LPCWSTR>(address), &module)
            != 0;
#else
        Dl_info info = {};
        if (!dladdr(address, &info) || !info.dli_fname) {
            return false;
        }
        // A further reference that is never released, to a library that is loaded already; RTLD_NODELETE keeps
        // it mapped even past a dlclose() of that reference.
        return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#endif
    }();
    Q_UNUSED(pinned)
}

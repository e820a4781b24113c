// The status message as a UI Automation notification event, which NVDA and Narrator read without a focus change.
// UiaRaiseNotificationEvent came with Windows 10 1709, above the DLL's floor, so it and its helpers are looked up
// at run time: the DLL imports nothing that an older Windows lacks, and there nothing is raised.
#include "lumuianotification.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <windows.h>

#include <unknwn.h>

namespace {

// UIAutomationCore's values (NotificationKind_Other, NotificationProcessing_MostRecent): a new page's message
// replaces one not yet read.
constexpr int kNotificationKindOther = 4;
constexpr int kNotificationProcessingMostRecent = 3;

using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IUnknown**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IUnknown*, int, int, BSTR, BSTR);
using AllocString = BSTR(WINAPI*)(const OLECHAR*, UINT);
using FreeString = void(WINAPI*)(BSTR);

// Only from the system's own directory, never one beside the host.
HMODULE systemLibrary(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + wcslen(name) >= MAX_PATH) {
        return nullptr;
    }
    path[length] = L'\\';
    wcscpy(path + length + 1, name);
    return LoadLibraryW(path);
}

template<typename Function> Function resolve(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Looked up once per process; the two libraries stay loaded for it, as Qt's own UI Automation bridge keeps them.
struct UiaFunctions
{
    UiaFunctions()
    {
        HMODULE uia = systemLibrary(L"uiautomationcore.dll");
        HMODULE oleaut = systemLibrary(L"oleaut32.dll");
        hostProvider = resolve<HostProviderFromHwnd>(uia, "UiaHostProviderFromHwnd");
        raise = resolve<RaiseNotificationEvent>(uia, "UiaRaiseNotificationEvent");
        allocString = resolve<AllocString>(oleaut, "SysAllocStringLen");
        freeString = resolve<FreeString>(oleaut, "SysFreeString");
    }

    bool complete() const { return hostProvider && raise && allocString && freeString; }

    HostProviderFromHwnd hostProvider = nullptr;
    RaiseNotificationEvent raise = nullptr;
    AllocString allocString = nullptr;
    FreeString freeString = nullptr;
};

// Told of each text, for the tests (lumuianotification_testing.h); none in a host. GUI thread only, as the calls.
LumUiaNotification::Observer g_observer = nullptr;

void tellObserver(const QString& text, bool raised)
{
    if (g_observer) {
        g_observer(text, raised);
    }
}

} // namespace

namespace LumUiaNotification {
void setObserverForTesting(Observer observer)
{
    g_observer = observer;
}
} // namespace LumUiaNotification

void raiseUiaNotification(QWidget* window, const QString& text)
{
    static const UiaFunctions uia;
    if (!window || !uia.complete()) {
        tellObserver(text, false);
        return;
    }
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    IUnknown* provider = nullptr;
    if (FAILED(uia.hostProvider(hwnd, &provider)) || !provider) {
        tellObserver(text, false);
        return;
    }
    BSTR display = uia.allocString(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
    BSTR activity = uia.allocString(L"LumKnowledgeStatus", UINT(wcslen(L"LumKnowledgeStatus")));
    const bool raised = display && activity
        && SUCCEEDED(uia.raise(provider, kNotificationKindOther, kNotificationProcessingMostRecent, display, activity));
    tellObserver(text, raised);
    uia.freeString(display);
    uia.freeString(activity);
    provider->Release();
}

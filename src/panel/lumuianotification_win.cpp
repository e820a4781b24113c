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

// What the tests read (lumuianotification_testing.h). GUI thread only, as the calls.
QStringList g_askedTexts;
QStringList g_raisedTexts;

} // namespace

namespace LumUiaNotification {
QStringList askedTexts()
{
    return g_askedTexts;
}
QStringList raisedTexts()
{
    return g_raisedTexts;
}
} // namespace LumUiaNotification

void raiseUiaNotification(QWidget* window, const QString& text)
{
    g_askedTexts << text;
    static const UiaFunctions uia;
    if (!window || !uia.complete()) {
        return;
    }
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    IUnknown* provider = nullptr;
    if (FAILED(uia.hostProvider(hwnd, &provider)) || !provider) {
        return;
    }
    BSTR display = uia.allocString(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
    BSTR activity = uia.allocString(L"LumKnowledgeStatus", UINT(wcslen(L"LumKnowledgeStatus")));
    if (display && activity
        && SUCCEEDED(
            uia.raise(provider, kNotificationKindOther, kNotificationProcessingMostRecent, display, activity))) {
        g_raisedTexts << text;
    }
    uia.freeString(display);
    uia.freeString(activity);
    provider->Release();
}

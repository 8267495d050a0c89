#include "core/http/system_proxy.h"

#include <windows.h>

#include <winhttp.h>

#include <string>

#include "base/system_error.h"
#include "base/text.h"
#include "core/http/http_errors.h"

namespace http {

namespace {

// A WinHTTP handle (session), closed with WinHttpCloseHandle.
struct WinHttpHandleCloser {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};

// A string WinHTTP allocated for the caller, freed with GlobalFree.
struct GlobalString {
    wchar_t* text = nullptr;
    GlobalString() = default;
    GlobalString(const GlobalString&) = delete;
    GlobalString& operator=(const GlobalString&) = delete;
    ~GlobalString() {
        if (text) GlobalFree(text);
    }
    std::string Ascii() const { return text ? ToAscii(text) : std::string(); }
};

// The limits WinHTTP keeps while it fetches a configuration script (resolve, connect, send, receive), in
// milliseconds: well inside the search's own limit, so that a script server that does not answer ends the
// search with its failure rather than with the search's time running out.
constexpr int kScriptFetchLimit = 5000;

// The user's Internet settings, as WinHttpGetIEProxyConfigForCurrentUser reads them: Windows' own
// programs take the same.
struct UserSettings {
    bool autoDetect = false;
    std::wstring scriptUrl;
    std::string proxyList;
    std::string bypassList;
};

UserSettings ReadUserSettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    UserSettings settings;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings; // none: direct
    GlobalString script, proxy, bypass;
    script.text = config.lpszAutoConfigUrl;
    proxy.text = config.lpszProxy;
    bypass.text = config.lpszProxyBypass;
    settings.autoDetect = config.fAutoDetect != FALSE;
    if (script.text) settings.scriptUrl = script.text;
    settings.proxyList = proxy.Ascii();
    settings.bypassList = bypass.Ascii();
    return settings;
}

// Asks WinHTTP, which fetches and runs the script (never this program), for url's proxy by one way of
// finding the script; false when that way gives none.
bool AskWinHttp(HINTERNET session, const std::wstring& url, WINHTTP_AUTOPROXY_OPTIONS options,
                std::optional<ProxyServer>& proxy, DWORD& error) {
    // The logged-on user's credentials go to a script server that asks for them, as Windows' own
    // programs send them.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
        error = GetLastError();
        return false;
    }
    GlobalString list, bypass;
    list.text = info.lpszProxy;
    bypass.text = info.lpszProxyBypass;
    proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? ProxyFromScriptAnswer(list.Ascii())
                                                                 : std::nullopt;
    return true;
}

class WindowsProxy final : public SystemProxy {
public:
    WindowsProxy() : settings_(ReadUserSettings()) {}

    std::function<std::optional<ProxyServer>()> Search(const HttpUrl& url) override {
        if (!settings_.autoDetect && settings_.scriptUrl.empty()) return {};
        return [session = Session(), script = settings_.scriptUrl, autoDetect = settings_.autoDetect,
                url = Widen(url.ToString())]() -> std::optional<ProxyServer> {
            if (!session) throw EIdException("WinHTTP cannot start");
            std::optional<ProxyServer> proxy;
            DWORD error = ERROR_WINHTTP_AUTODETECTION_FAILED;
            // The script the user named first: auto-detection can only find one, and takes longer.
            if (!script.empty()) {
                WINHTTP_AUTOPROXY_OPTIONS options{};
                options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
                options.lpszAutoConfigUrl = script.c_str();
                if (AskWinHttp(session.get(), url, options, proxy, error)) return proxy;
            }
            if (autoDetect) {
                WINHTTP_AUTOPROXY_OPTIONS options{};
                options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
                options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
                if (AskWinHttp(session.get(), url, options, proxy, error)) return proxy;
            }
            throw EIdException("No proxy configuration script: " + SystemErrorText(static_cast<int>(error)));
        };
    }

    std::optional<ProxyServer> Fixed(const HttpUrl& url) override {
        if (settings_.proxyList.empty() || BypassListNames(settings_.bypassList, url)) return std::nullopt;
        return ProxyForScheme(settings_.proxyList, url.scheme);
    }

private:
    // One WinHTTP session for every search, shared with searches still running; null when WinHTTP cannot
    // start (the search then fails, and the fixed settings decide).
    std::shared_ptr<void> Session() {
        if (!session_) {
            HINTERNET opened = WinHttpOpen(L"Mozilla/5.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
            if (!opened) return nullptr;
            WinHttpSetTimeouts(opened, kScriptFetchLimit, kScriptFetchLimit, kScriptFetchLimit,
                               kScriptFetchLimit);
            session_.reset(opened, WinHttpHandleCloser());
        }
        return session_;
    }

    static std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

    UserSettings settings_;
    std::shared_ptr<void> session_;
};

} // namespace

std::unique_ptr<SystemProxy> NewSystemProxy() {
    return std::make_unique<WindowsProxy>();
}

} // namespace http

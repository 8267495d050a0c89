// The messages the install shows when it fails, just before the program ends.
#include "app/failure_message.h"

#include "core/decimal_separator.h"
#include "core/format_byte_size.h"

#include <windows.h>

#include <cwchar>

// In user32 since Windows XP, but in no public header.
extern "C" int WINAPI MessageBoxTimeoutW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style, WORD language,
                                         DWORD milliseconds);

namespace {

constexpr wchar_t kText[] = L"Falha ao efetuar download, tente novamente em alguns minutos!";
// The folder's own text: trying again in a few minutes would change nothing.
constexpr wchar_t kFolderRefusedText[] =
    L"A pasta escolhida pode ser alterada por outros usuários deste computador. "
    L"Escolha outra pasta e tente novamente!";
constexpr wchar_t kFolderNotMadeText[] =
    L"Não foi possível criar a pasta escolhida. Escolha outra pasta e tente novamente!";
constexpr wchar_t kCertificateDateText[] =
    L"Não foi possível confirmar a identidade do servidor de download. Confira se a data e a hora deste "
    L"computador estão certas e tente novamente!";
// The proxy's own text: the way out of this network needs a password that the installer never asks for.
constexpr wchar_t kProxyRefusedText[] = L"O servidor proxy desta rede pediu usuário e senha. "
                                        L"Fale com o responsável pela rede ou instale por outra conexão.";
constexpr wchar_t kCaption[] = L"Informação";
constexpr UINT kStyle = MB_OK | MB_ICONHAND; // 0x10
constexpr WORD kSystemLanguage = 0;
constexpr DWORD kTimeLimitMs = 4000;
constexpr wchar_t kDialogClass[] = L"#32770";

BOOL CALLBACK CloseFailureBox(HWND window, LPARAM) {
    wchar_t className[16] = {};
    wchar_t caption[32] = {};
    GetClassNameW(window, className, 16);
    GetWindowTextW(window, caption, 32);
    if (std::wcscmp(className, kDialogClass) == 0 && std::wcscmp(caption, kCaption) == 0) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    return TRUE;
}

// Dispatched by the message box's own modal loop on this thread.
void CALLBACK OnTimeLimit(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    EnumThreadWindows(GetCurrentThreadId(), CloseFailureBox, 0);
}

} // namespace

void ShowFailureMessage() {
    const UINT_PTR timer = SetTimer(nullptr, 0, kTimeLimitMs, OnTimeLimit);
    MessageBoxTimeoutW(GetForegroundWindow(), kText, kCaption, kStyle, kSystemLanguage, kTimeLimitMs);
    if (timer != 0) KillTimer(nullptr, timer);
}

void ShowFolderRefusedMessage() {
    MessageBoxW(GetForegroundWindow(), kFolderRefusedText, kCaption, kStyle);
}

void ShowFolderNotMadeMessage() {
    MessageBoxW(GetForegroundWindow(), kFolderNotMadeText, kCaption, kStyle);
}

std::wstring NoRoomText(const std::wstring& drive, std::int64_t needed, std::int64_t available) {
    const wchar_t separator = DecimalSeparator();
    return L"Não há espaço suficiente em " + drive + L" para instalar o jogo: são necessários " +
           FormatByteSize(needed, separator) + L" e há " + FormatByteSize(available, separator) +
           L" livres. Libere espaço ou escolha outra pasta e tente novamente!";
}

void ShowNoRoomMessage(const std::wstring& drive, std::int64_t needed, std::int64_t available) {
    MessageBoxW(GetForegroundWindow(), NoRoomText(drive, needed, available).c_str(), kCaption, kStyle);
}

void ShowCertificateDateMessage() {
    MessageBoxW(GetForegroundWindow(), kCertificateDateText, kCaption, kStyle);
}

std::wstring UsageText(const std::wstring& problem) {
    return problem +
           L"\n\nUso: valdera-installer.exe [/S] [/PACOTE=1|2|3] [/D=pasta]\n\n"
           L"/S\tinstala sem janela e sem mensagens, e não abre o jogo no fim;\n"
           L"/PACOTE=\to pacote: 1 Com Som, 2 Sem Som, 3 Versão Lite (Sem Efeitos);\n"
           L"/D=\ta pasta de instalação, completa (C:\\Jogos\\Valdera QX): vem por último, e tudo até o fim "
           L"da linha é a pasta.";
}

void ShowUsageMessage(const std::wstring& problem) {
    // No window of ours shows before it: it must come to the front by itself to be seen and answered.
    MessageBoxW(GetForegroundWindow(), UsageText(problem).c_str(), kCaption, kStyle | MB_SETFOREGROUND);
}

void ShowProxyRefusedMessage() {
    MessageBoxW(GetForegroundWindow(), kProxyRefusedText, kCaption, kStyle);
}

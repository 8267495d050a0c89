/*
 * Builds the uninstaller's Portuguese texts and shows them in modal message boxes without an owner
 * window. The functions in the messages namespace only return strings, so a text can be had
 * without showing it; AskToUninstall and Tell do the showing, under the same caption.
 */
#include "uninstaller/messages.h"

#include "build_config.h"

#include <windows.h>

namespace messages {

std::wstring Caption() {
    // One operand must be a std::wstring, since + cannot join two wide literals.
    return std::wstring(L"Desinstalar ") + VALDERA_DISPLAY_NAME;
}

std::wstring Confirm() {
    return std::wstring(L"Deseja remover o ") + VALDERA_DISPLAY_NAME +
           L" do seu computador?\n\nSerão apagados os arquivos que a instalação colocou na pasta do jogo e "
           L"os "
           L"atalhos. Jogos salvos, configurações e outros arquivos criados depois serão mantidos.";
}

std::wstring Done() {
    return std::wstring(L"O ") + VALDERA_DISPLAY_NAME + L" foi removido do seu computador.";
}

std::wstring DoneFolderKept(const std::wstring& folder) {
    // Starts with the whole of Done, so a change to that sentence shows here too.
    return Done() + L"\n\nA pasta \"" + folder +
           L"\" foi mantida porque contém arquivos que não foram instalados pelo jogo (por exemplo, jogos "
           L"salvos e configurações). Apague-a você mesmo se não precisar mais deles.";
}

std::wstring AlreadyRemoved() {
    return std::wstring(L"Não há registro do que foi instalado nesta pasta: o ") + VALDERA_DISPLAY_NAME +
           L" já foi removido. Ele foi retirado da lista de programas instalados.";
}

std::wstring RecordDamaged() {
    return std::wstring(
               L"O registro do que foi instalado (Desinstalar.dat) está danificado ou não pôde ser "
               L"lido. Nada foi removido, para não apagar arquivos que não são do jogo.\n\nInstale o ") +
           VALDERA_DISPLAY_NAME + L" de novo nesta pasta e então desinstale-o.";
}

// Fits only a failure met before the first deletion, since the text says nothing was removed.
std::wstring InUse(const std::wstring& name) {
    return std::wstring(L"O ") + VALDERA_DISPLAY_NAME + L" não pode ser removido agora: o arquivo \"" + name +
           L"\" está em uso, provavelmente porque o jogo está aberto.\n\nFeche o jogo e tente de novo. Nada "
           L"foi removido.";
}

std::wstring NothingRemoved(const std::wstring& name) {
    return L"Não foi possível remover o arquivo \"" + name + L"\". Nada foi removido.";
}

std::wstring Left(const std::wstring& what) {
    // The text of `what` goes in unchanged, so line breaks between several names must already be
    // in it.
    return L"Não foi possível remover tudo. Ficaram:\n\n" + what +
           L"\n\nExecute o desinstalador de novo para terminar.";
}

} // namespace messages

bool AskToUninstall() {
    // Only IDYES counts as consent; the 0 MessageBoxW returns on failure reads as no. The
    // temporary strings live until the call returns.
    return MessageBoxW(nullptr, messages::Confirm().c_str(), messages::Caption().c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

void Tell(const std::wstring& text, bool failure) {
    // Blocks until the player closes the box.
    MessageBoxW(nullptr, text.c_str(), messages::Caption().c_str(),
                MB_OK | MB_SETFOREGROUND | (failure ? MB_ICONSTOP : MB_ICONINFORMATION));
}

#pragma once

#include <cstdint>
#include <string>

// Shows "Falha ao efetuar download, tente novamente em alguns minutos!" (caption "Informação",
// stop icon, OK button) owned by the foreground window, and returns when it has closed: by its OK
// button or by itself after 4000 ms. Wine ignores MessageBoxTimeoutW's time limit, so a timer of
// the calling thread closes the box when the time is up as well.
void ShowFailureMessage();

// Shows "A pasta escolhida pode ser alterada por outros usuários deste computador. Escolha outra pasta e
// tente novamente!" (caption "Informação", stop icon, OK button) owned by the foreground window, and
// returns when the player has closed it: it asks them to do something, so it does not close by itself.
void ShowFolderRefusedMessage();

// The messages of the failures that trying again later will not mend, each with what the player can do.
// Caption "Informação", stop icon, OK button, owned by the foreground window; each waits for the player.

// "Não foi possível criar a pasta escolhida. Escolha outra pasta e tente novamente!"
void ShowFolderNotMadeMessage();

// "Não há espaço suficiente em DRIVE para instalar o jogo: são necessários NEEDED e há FREE livres. Libere
// espaço ou escolha outra pasta e tente novamente!", the sizes as the progress texts write them.
void ShowNoRoomMessage(const std::wstring& drive, std::int64_t needed, std::int64_t available);
std::wstring NoRoomText(const std::wstring& drive, std::int64_t needed, std::int64_t available);

// "Não foi possível confirmar a identidade do servidor de download. Confira se a data e a hora deste
// computador estão certas e tente novamente!"
void ShowCertificateDateMessage();

// How the command line is written, after what was wrong with it (`problem`).
void ShowUsageMessage(const std::wstring& problem);
std::wstring UsageText(const std::wstring& problem);

// Shows "O servidor proxy desta rede pediu usuário e senha. Fale com o responsável pela rede ou instale por
// outra conexão." (caption "Informação", stop icon, OK button) owned by the foreground window, and returns
// when the player has closed it: trying again later would meet the same proxy, so it waits to be read.
void ShowProxyRefusedMessage();

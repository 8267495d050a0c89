#pragma once

// Shows "Falha ao efetuar download, tente novamente em alguns minutos!" (caption "Informação",
// stop icon, OK button) owned by the foreground window, and returns when it has closed: by its OK
// button or by itself after 4000 ms. Wine ignores MessageBoxTimeoutW's time limit, so a timer of
// the calling thread closes the box when the time is up as well.
void ShowFailureMessage();

// Shows "A pasta escolhida pode ser alterada por outros usuários deste computador. Escolha outra pasta e
// tente novamente!" (caption "Informação", stop icon, OK button) owned by the foreground window, and
// returns when the player has closed it: it asks them to do something, so it does not close by itself.
void ShowFolderRefusedMessage();

// Shows "O servidor proxy desta rede pediu usuário e senha. Fale com o responsável pela rede ou instale por
// outra conexão." (caption "Informação", stop icon, OK button) owned by the foreground window, and returns
// when the player has closed it: trying again later would meet the same proxy, so it waits to be read.
void ShowProxyRefusedMessage();

#pragma once

// Shows "Falha ao efetuar download, tente novamente em alguns minutos!" (caption "Informação",
// stop icon, OK button) owned by the foreground window, and returns when it has closed: by its OK
// button or by itself after 4000 ms. Wine ignores MessageBoxTimeoutW's time limit, so a timer of
// the calling thread closes the box when the time is up as well.
void ShowFailureMessage();

// Resource identifiers shared by the resource script and the program.
#pragma once

// The program file's icon comes first: the shell shows the first icon group for the file itself.
#define IDI_PROGRAM 1
#define IDI_WINDOW 2

// One PNG picture (RCDATA) per picture component of the window, in component order.
#define IDR_PNG_IMAGE1 101  /* background, 621 x 229 */
#define IDR_PNG_IMAGE2 102  /* close button, normal, 39 x 35 */
#define IDR_PNG_IMAGE3 103  /* close button, hover */
#define IDR_PNG_IMAGE4 104  /* folder button "Alterar", normal, 93 x 34 */
#define IDR_PNG_IMAGE5 105  /* folder button, hover */
#define IDR_PNG_IMAGE6 106  /* install button "INSTALAR", normal, 175 x 68 */
#define IDR_PNG_IMAGE7 107  /* install button, hover */
#define IDR_PNG_IMAGE8 108  /* busy panel "Baixando arquivos" */
#define IDR_PNG_IMAGE9 109  /* first package marker: starts chosen */
#define IDR_PNG_IMAGE10 110 /* second package marker: starts unchosen */
#define IDR_PNG_IMAGE11 111 /* third package marker: starts unchosen */
#define IDR_PNG_IMGOFF 112  /* unchosen-marker template, 20 x 18 */
#define IDR_PNG_IMGON 113   /* chosen-marker template, 20 x 18 */

// The same pictures drawn at twice their size, for screens above 120 DPI: each one's id is its 1x
// picture's plus this, which puts them at 301 to 313, clear of the uninstaller's 201.
#define IDR_PNG_2X_OFFSET 200
#define IDR_PNG_IMAGE1_2X (IDR_PNG_IMAGE1 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE2_2X (IDR_PNG_IMAGE2 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE3_2X (IDR_PNG_IMAGE3 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE4_2X (IDR_PNG_IMAGE4 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE5_2X (IDR_PNG_IMAGE5 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE6_2X (IDR_PNG_IMAGE6 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE7_2X (IDR_PNG_IMAGE7 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE8_2X (IDR_PNG_IMAGE8 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE9_2X (IDR_PNG_IMAGE9 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE10_2X (IDR_PNG_IMAGE10 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMAGE11_2X (IDR_PNG_IMAGE11 + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMGOFF_2X (IDR_PNG_IMGOFF + IDR_PNG_2X_OFFSET)
#define IDR_PNG_IMGON_2X (IDR_PNG_IMGON + IDR_PNG_2X_OFFSET)

// The uninstaller the installer carries and writes into the install folder (RCDATA, the built program).
#define IDR_UNINSTALLER 201
// The uninstaller's own icon, in its own program file.
#define IDI_UNINSTALLER 1

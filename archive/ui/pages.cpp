// The four wizard pages: the child controls each page creates and destroys,
// and the texts and rules painted on the main window's client area.
//
// Control geometry is in dialog units; some painted texts are placed in
// pixels relative to B, the top of the bottom rule's band (126 dialog units).
#include <cstring>

#include "archive/extract/extract.h"
#include "archive/ui/ui.h"

HWND BackButton;
HWND NextButton;
HWND CancelButton;
HWND TextControl;
HWND EditControl;
HWND ProgressFrame;
int32_t ProgressPermille;

#define BUTTON_STYLE (WS_CHILD | WS_VISIBLE | WS_TABSTOP)
#define DESCRIPTION_STYLE (WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY)
// ES_AUTOHSCROLL: the field scrolls, so that a path longer than it is
// typed whole.
#define DESTINATION_STYLE (WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL)
#define FRAME_STYLE (WS_CHILD | WS_VISIBLE | WS_DLGFRAME | SS_BLACKFRAME)
#define STATUS_STYLE (WS_CHILD | WS_VISIBLE | WS_BORDER | SS_LEFTNOWORDWRAP)

// Page buttons: 50 x 14 dialog units on one line at 133.
#define BUTTON_Y 133
#define BUTTON_WIDTH 50
#define BUTTON_HEIGHT 14
#define BACK_X 76
#define NEXT_X 131
#define CANCEL_X 186

int16_t DialogX(int16_t units) { return (int16_t)((int16_t)(units * BaseUnitX) / 4); }
int16_t DialogY(int16_t units) { return (int16_t)((int16_t)(units * BaseUnitY) / 8); }

static int16_t BandTop() { return DialogY(126); }

// Every control shows its text in the page font, sized with the dpi like the
// control itself.
static HWND CreateControl(LPCSTR className, int id, LPCSTR text, DWORD style, int x, int y, int width, int height) {
    HWND control =
        CreateWindow(className, text, style, x, y, width, height, MainWindow, (HMENU)(UINT_PTR)id, AppInstance, 0);
    SendMessage(control, WM_SETFONT, (WPARAM)PageFont, 0);
    return control;
}

static HWND CreateButton(int id, LPCSTR text, int x, DWORD extraStyle) {
    return CreateControl("BUTTON", id, text, BUTTON_STYLE | extraStyle, DialogX(x), DialogY(BUTTON_Y),
                         DialogX(BUTTON_WIDTH), DialogY(BUTTON_HEIGHT));
}

static void DestroyControl(HWND* control) {
    if (*control) {
        DestroyWindow(*control);
        *control = 0;
    }
}

// ---------------------------------------------------------------------------
// Create and destroy
// ---------------------------------------------------------------------------
void CreateWelcomePage() {
    NextButton = CreateButton(IDC_NEXT, "Next >", NEXT_X, BS_DEFPUSHBUTTON);
    CancelButton = CreateButton(IDC_CANCEL, "Cancel", CANCEL_X, BS_PUSHBUTTON);
    int height = BandTop() - 2 * PageTextHeight - TitleTextHeight - 73;
    TextControl = CreateControl("EDIT", IDC_EDIT, Setup.Description, DESCRIPTION_STYLE, DialogX(10),
                                TitleTextHeight + 30, DialogX(220), height);
}

void DestroyWelcomePage() {
    DestroyControl(&NextButton);
    DestroyControl(&CancelButton);
    DestroyControl(&TextControl);
}

void CreateDestinationPage() {
    BackButton = CreateButton(IDC_BACK, "< Back", BACK_X, BS_PUSHBUTTON);
    NextButton = CreateButton(IDC_NEXT, "Next >", NEXT_X, BS_DEFPUSHBUTTON);
    CancelButton = CreateButton(IDC_CANCEL, "Cancel", CANCEL_X, BS_PUSHBUTTON);
    // DestinationPath is a DOS path, in the OEM code page; the edit shows and
    // takes Windows text.
    char shown[PATH_CAPACITY];
    OemToAnsi(DestinationPath, shown);
    EditControl =
        CreateControl("EDIT", IDC_EDIT, shown, DESTINATION_STYLE, DialogX(10), DialogY(46), DialogX(220), DialogY(13));
}

int16_t TakeDestination(char* typed) {
    GetWindowText(EditControl, typed, PATH_CAPACITY + 1);
    typed[PATH_CAPACITY] = '\0';
    // One character more than a path holds tells a longer text from one
    // that fits.
    if (strlen(typed) > PATH_CAPACITY - 1) {
        typed[PATH_CAPACITY - 1] = '\0';
        return 0;
    }
    AnsiToOem(typed, DestinationPath);
    return 1;
}

void DestroyDestinationPage() {
    DestroyControl(&BackButton);
    DestroyControl(&NextButton);
    DestroyControl(&CancelButton);
    // Every way off this page comes through here, so what the user typed is
    // what DestinationPath holds afterwards; a text too long for it is not
    // taken at all (Next has refused it; after Back the page shows the
    // folder it had).
    char typed[PATH_CAPACITY + 1];
    if (EditControl) TakeDestination(typed);
    DestroyControl(&EditControl);
}

void CreateExtractingPage() {
    CancelButton = CreateButton(IDC_CANCEL, "Cancel", CANCEL_X, BS_PUSHBUTTON);
    ProgressFrame =
        CreateControl("STATIC", IDC_PROGRESS, "", FRAME_STYLE, DialogX(20), DialogY(83), DialogX(200), DialogY(12));
    TextControl =
        CreateControl("STATIC", IDC_STATUS, "", STATUS_STYLE, DialogX(20), DialogY(60), DialogX(200), DialogY(10));
    CancelRequested = 0;
    ProgressPermille = 0;
}

void DestroyExtractingPage() {
    DestroyControl(&CancelButton);
    DestroyControl(&ProgressFrame);
    DestroyControl(&TextControl);
}

void CreateCompletePage() { CancelButton = CreateButton(IDC_CANCEL, "Finish", CANCEL_X, BS_DEFPUSHBUTTON); }

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------
static int16_t TextWidth(DWORD extent) { return (int16_t)LOWORD(extent); }
static int16_t TextHeight(DWORD extent) { return (int16_t)HIWORD(extent); }

// Draws text centred across the client width at y; returns its height. A
// text wider than the window starts left of it and is clipped on both sides.
static int16_t DrawCentred(HDC dc, int16_t clientWidth, LPCSTR text, int y) {
    int length = (int)strlen(text);
    DWORD extent = GetTextExtent(dc, text, length);
    int x = (clientWidth - TextWidth(extent)) / 2;
    TextOut(dc, x, y, text, length);
    return TextHeight(extent);
}

static int16_t MeasureHeight(HDC dc, LPCSTR text) { return TextHeight(GetTextExtent(dc, text, (int)strlen(text))); }

// A plain (not centred) page text at the left margin, 8 dialog units (16
// pixels at 96 dpi) that grow with the dpi like the controls beside it.
static void DrawPlainText(HDC dc, int y, LPCSTR text) { TextOut(dc, DialogX(8), y, text, (int)strlen(text)); }

static void DrawRule(HDC dc, int y) {
    MoveTo(dc, DialogX(3), y);
    LineTo(dc, DialogX(237), y);
}

// The steps every page starts with: the bottom rule, then the title in the
// title font. Leaves the page font selected and returns the font that was
// selected before, which EndPage puts back.
static HGDIOBJ BeginPage(HDC dc, LPCSTR title, int16_t* clientWidth) {
    RECT client;
    GetClientRect(MainWindow, &client);
    *clientWidth = (int16_t)(client.right - client.left);

    MoveTo(dc, DialogX(3), DialogY(127));
    SelectObject(dc, RulePen);  // stays selected for any further rule
    LineTo(dc, DialogX(237), DialogY(127));

    HGDIOBJ previous = SelectObject(dc, TitleFont);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    DrawCentred(dc, *clientWidth, title, 10);
    SelectObject(dc, PageFont);
    return previous;
}

static void EndPage(HDC dc, HGDIOBJ previous) { SelectObject(dc, previous); }

void PaintWelcomePage(HDC dc) {
    int16_t width;
    HGDIOBJ previous = BeginPage(dc, Setup.Title, &width);
    int16_t band = BandTop();

    char bytes[BYTE_COUNT_TEXT_SIZE];
    FormatByteCount(Summary.TotalBytes, bytes);
    char summary[110];
    wsprintf(summary, "This archive contains %ld file(s) totaling %s bytes", (LONG)Summary.EntryCount, bytes);
    int16_t h = MeasureHeight(dc, summary);
    DrawCentred(dc, width, summary, band - h - 4);

    DrawRule(dc, band - h - 9);

    static const char SELECT_HINT[] = "Click 'Next' below to select the target directory";
    int16_t hintHeight = MeasureHeight(dc, SELECT_HINT);
    DrawCentred(dc, width, SELECT_HINT, band - h - 23 - hintHeight);

    EndPage(dc, previous);
}

void PaintDestinationPage(HDC dc) {
    int16_t width;
    HGDIOBJ previous = BeginPage(dc, "Destination Directory", &width);

    static const char EXTRACT_HINT[] = "Click 'Next' below to extract the files from the archive";
    int16_t h = MeasureHeight(dc, EXTRACT_HINT);
    DrawCentred(dc, width, EXTRACT_HINT, BandTop() - h - 10);

    DrawPlainText(dc, DialogY(30), "The archive will be extracted to the following directory:");
    DrawPlainText(dc, DialogY(70), "If you wish to extract the archive to a directory other than the one");
    DrawPlainText(dc, DialogY(70) + h, "displayed above, enter the new directory name and its full path.");

    EndPage(dc, previous);
}

void PaintExtractingPage(HDC dc) {
    int16_t width;
    HGDIOBJ previous = BeginPage(dc, "Extracting Files", &width);
    DrawPlainText(dc, DialogY(30), "Please wait while the files are extracted to the target folder.");
    PaintProgressBar();
    EndPage(dc, previous);
}

void PaintCompletePage(HDC dc) {
    int16_t width;
    HGDIOBJ previous = BeginPage(dc, "Extraction Complete", &width);

    // Success is said only when the run extracted every entry.
    char done[100];
    if (EntriesNotExtracted == 0)
        strcpy(done, COMPLETE_TEXT);
    else
        wsprintf(done, COMPLETE_NOT_EXTRACTED_TEXT, (LONG)EntriesNotExtracted);
    static const char FINISH_HINT[] = "Select the 'Finish' button to close the archive and continue.";
    DrawCentred(dc, width, done, DialogY(50) - MeasureHeight(dc, done));
    DrawCentred(dc, width, FINISH_HINT, DialogY(65) - MeasureHeight(dc, FINISH_HINT));

    EndPage(dc, previous);
}

void PaintProgressBar() {
    if (CurrentPage != PAGE_EXTRACTING || !ProgressFrame) return;
    RECT inner;
    GetClientRect(ProgressFrame, &inner);
    inner.left += 1;
    inner.top += 1;
    inner.right -= 1;
    inner.bottom -= 1;
    if (inner.right < inner.left) inner.right = inner.left;

    // A retried entry is counted twice, so the value can pass 1000: the bar
    // then shows full and never leaves its frame.
    int32_t permille = ProgressPermille;
    if (permille < 0) permille = 0;
    if (permille > 1000) permille = 1000;
    int32_t split = inner.left + ((int32_t)(inner.right - inner.left) * permille) / 1000;

    HDC dc = GetDC(ProgressFrame);
    RECT part = inner;
    part.right = split;
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &part, blue);
    DeleteObject(blue);

    part.left = split;
    part.right = inner.right;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &part, white);
    DeleteObject(white);
    ReleaseDC(ProgressFrame, dc);
}

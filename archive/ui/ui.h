// The wizard: program entry and main window, the four pages, their
// navigation and painting, and the two confirmation dialogs.
#pragma once

#include <cstdint>

#include "archive/platform/windows_api.h"
#include "archive/resources/resource_ids.h"

// ---------------------------------------------------------------------------
// Pages and the main window (the resource and control numbers are in
// resource_ids.h, shared with archive.rc)
// ---------------------------------------------------------------------------
// The pages, in the order the wizard shows them.
#define PAGE_WELCOME 0
#define PAGE_DESTINATION 1
#define PAGE_EXTRACTING 2
#define PAGE_COMPLETE 3

// Class name and caption of the main window.
#define MAIN_WINDOW_CLASS "Calvento Self-Extracting Archive"

// ---------------------------------------------------------------------------
// Program-wide state of the wizard (zero at program start)
// ---------------------------------------------------------------------------
extern uint16_t CurrentPage;
extern int32_t ProgressPermille;

// Drawing resources and measurements, made once by WinMain.
extern int16_t BaseUnitX;
extern int16_t BaseUnitY;
extern HBRUSH FaceBrush;
extern HPEN RulePen;
extern HFONT TitleFont;
extern HFONT PageFont;  // the pages' texts and every control of a page
extern uint16_t TitleTextHeight;
extern uint16_t PageTextHeight;

// Controls of the page shown; each is valid only while its page exists. The
// Next, Cancel/Finish and text handles are shared by several pages.
extern HWND BackButton;
extern HWND NextButton;
extern HWND CancelButton;
extern HWND TextControl;  // description (welcome) or status line (extracting)
extern HWND EditControl;  // destination edit
extern HWND ProgressFrame;

// Non-zero from the moment the extracting page is shown until the run has
// returned; WindowGone is set when the main window is destroyed meanwhile.
extern bool RunActive;
extern bool WindowGone;

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------
// Dialog units to pixels, in signed 16-bit arithmetic truncated toward zero.
int16_t DialogX(int16_t units);
int16_t DialogY(int16_t units);

// Pages.
void CreateWelcomePage();
void DestroyWelcomePage();
void PaintWelcomePage(HDC dc);
void CreateDestinationPage();
void DestroyDestinationPage();
// The destination edit's text into DestinationPath, in the OEM code page,
// and as typed into typed (PATH_CAPACITY + 1 bytes); 0, with DestinationPath
// as it was and typed cut to 259 characters, when the text is longer.
int16_t TakeDestination(char* typed);
void PaintDestinationPage(HDC dc);
void CreateExtractingPage();
void DestroyExtractingPage();
void PaintExtractingPage(HDC dc);
void CreateCompletePage();
void PaintCompletePage(HDC dc);
void PaintProgressBar();

// Navigation: destroys the page shown, creates page and has it painted.
void ShowPage(uint16_t page);
// The wizard's share of the main window's messages.
LRESULT WizardCommand(WPARAM wParam, LPARAM lParam);
LRESULT WizardKey(WPARAM key);
LRESULT WizardPaint(HWND window);
LRESULT WizardProgress(WPARAM wParam, LPARAM lParam);
LRESULT WizardDone(WPARAM wParam);
// WM_ENTERIDLE: a question over the wizard waits for the user.
LRESULT WizardIdle();

// Dialogs.
bool AskAbortExtraction();
// Exported by name (with WNDPROC): C linkage keeps the linker name plain.
extern "C" INT_PTR CALLBACK CANCELDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Asks whether the existing file at path (a DOS path) may be replaced.
uint16_t AskOverwrite(const char* path);
INT_PTR CALLBACK OVERWRITEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CenterWindow(HWND window);

// Start-up up to the first page and the initial destination (0 when the
// window class cannot be registered or the archive cannot be read), the
// message loop until the main window is gone, and the release of the drawing
// resources and the executable.
int StartWizard(HINSTANCE instance);
// DestinationPath's first value: the folder of /D=, else DefaultFolder,
// else TEMP, else "C:\"; a set-up or TEMP value that does not fit in 259
// characters passes to the next choice, a /D= folder that does not fit
// leaves it empty.
void ChooseInitialDestination();

// The switches of the command line that deployment tools pass: /S (the
// silent mode: no window, no question, no Finish file), /Y (in it: replace
// existing files where the archive would ask) and /D=FOLDER (the
// destination: the rest of the line, spaces included, so it comes last).
// Each is a word of its own, in capitals. Returns whether /S was given;
// SwitchFolder and SwitchReplace take the others.
int16_t ReadSwitches(char* commandLine);
extern const char* SwitchFolder;
extern int16_t SwitchReplace;
// The silent run and its exit status.
int RunSilently(HINSTANCE instance);
#define SILENT_ALL_EXTRACTED 0
#define SILENT_NOT_ALL_EXTRACTED 1
#define SILENT_NOT_STARTED 2
void RunMessageLoop();
void EndWizard();

// The main window's procedure.
extern "C" LRESULT CALLBACK WNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

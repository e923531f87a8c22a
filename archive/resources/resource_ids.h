// The numbers of the archive program's resources and controls, in one place
// for archive.rc (compiled by windres for Windows and read as text by the
// headless platform), the program (archive/ui/ui.h) and the headless
// platform's scripted user. Only plain `#define NAME number` lines: the
// resource compiler and the headless reader of archive.rc read this file
// too, and it includes nothing.
#pragma once

#define IDI_ARCHIVE 100

// Dialog templates of archive.rc.
#define IDD_ABORT 107
#define IDD_OVERWRITE 108

// Controls of the abort question.
#define IDC_ABORT_CANCEL 108
#define IDC_ABORT_CONTINUE 109

// Controls of the overwrite question.
#define IDC_OVERWRITE_TEXT 112
#define IDC_OVERWRITE_YES 113
#define IDC_OVERWRITE_ALL 114
#define IDC_OVERWRITE_NO 115

// Controls of the wizard pages; the three buttons are also its commands.
#define IDC_BACK 100
#define IDC_NEXT 101
#define IDC_CANCEL 102
#define IDC_EDIT 103
#define IDC_PROGRESS 104
#define IDC_STATUS 106

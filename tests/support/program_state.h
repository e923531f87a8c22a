// The program-wide state of the extract and decoder layers, back at its start
// values for a test or a fuzz input. The wizard's tests put the wizard's own
// variables back on top of this (tests/ui/ui_fixture.cpp).
#pragma once

// Every program-wide variable of the run, the set-up block and the decoder's
// entry input as at program start: zero, and ArchiveHandle -1 (closed first
// when it is open).
void ResetExtractState();

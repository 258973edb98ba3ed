// The questions and the undo preparation that every editing command shares.
//
// The yes/no questions of the editing commands go through EditAsk (the
// message box's AskYesNo in the program; tests answer for the user).
#pragma once

// 1 yes, 0 no.
using EditQuestion = int (*)(const char* question, int defaultAnswer);
// Asks the question the editing commands' way.
int EditAsk(const char* question, int defaultAnswer);
// Who answers EditAsk from now on; null: the message box's AskYesNo again.
void SetEditQuestion(EditQuestion ask);

enum UndoPrepareResult { kPrepareCancel, kPrepareWithUndo, kPrepareWithoutUndo };

// Copies the tracks the command will change (mode of core/undo.h); when
// memory is short asks "Command cannot be "Undone" later -- do it anyway?":
// Yes runs without undo, No cancels.
UndoPrepareResult PrepareUndo(int mode, const char* name);

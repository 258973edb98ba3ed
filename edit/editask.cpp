/*
 * Routes the editing commands' yes/no questions through one replaceable function pointer, which
 * PrepareUndo also uses to let a command go on without undo when its copies cannot be made.
 */
#include "edit/editask.h"

#include "core/undo.h"
#include "edit/clipboard.h"
#include "screen/message.h"

namespace {
EditQuestion gEditAsk = AskYesNo;
}  // namespace

void SetEditQuestion(EditQuestion ask) { gEditAsk = ask ? ask : AskYesNo; }

int EditAsk(const char* question, int defaultAnswer) { return gEditAsk(question, defaultAnswer); }

UndoPrepareResult PrepareUndo(int mode, const char* name) {
    if (PrepareUndoCopies(mode, name, gClipboard)) return kPrepareWithUndo;
    if (EditAsk("Command cannot be \"Undone\" later -- do it anyway?", 0) == 1) return kPrepareWithoutUndo;
    return kPrepareCancel;
}

/*
 * Undo copies are tried first; the question goes through a replaceable pointer, and any answer but
 * 1 cancels the command.
 */
#include "edit/editask.h"

#include "core/undo.h"
#include "edit/clipboard.h"
#include "screen/message.h"

EditQuestion gEditAsk = AskYesNo;

UndoPrepareResult PrepareUndo(int mode, const char* name) {
    if (PrepareUndoCopies(mode, name, gClipboard)) return kPrepareWithUndo;
    if (gEditAsk("Command cannot be \"Undone\" later -- do it anyway?", 0) == 1) return kPrepareWithoutUndo;
    return kPrepareCancel;
}

// The "System Exclusive" command: the librarian window over the 64 banks.
#pragma once

void SysxLibrarianWindow();

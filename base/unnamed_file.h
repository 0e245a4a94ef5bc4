#pragma once

// An unnamed file in the current directory (the run's), which no name ever points to: O_TMPFILE
// where the file system has it, else a file made and unlinked at once. Open for reading and
// writing, closed on exec; -1 with errno set when neither can be made. What a run holds for a
// while beyond memory goes there: the bodies fetched ahead, the blocks of an archive's record.
int MakeUnnamedFile();

#pragma once

#include <string>

#include "engine/context/retrieval_outcome.h"

// The line the window shows after a run in which retrievals failed: how many failed, of which
// classes, and that qr.log holds the reasons, as in
//   "3 downloads failed (2 network, 1 server): the reasons are in qr.log".
// Empty when none failed.
std::string FailureNote(const FailureCounts& failures);

// The same without the classes, for where the whole line does not fit:
//   "3 downloads failed: the reasons are in qr.log".
std::string ShortFailureNote(const FailureCounts& failures);

// The line of a run that stopped because files could no longer be stored, with the system's
// reason: "Files could no longer be stored (No space left on device): the run stopped".
std::string StorageFailureNote(int error);

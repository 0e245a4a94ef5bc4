/*
 * Chooses a run's one exit status by testing in order of rank, the first match winning: a stopped
 * run with network failures gives 130, not 4.
 */
#include "cli/exit_status.h"

int ExitStatusOf(const FailureCounts& failures, bool stopped, bool storageFailed) {
  if (storageFailed) return kStorageExitStatus;
  if (stopped) return kStoppedExitStatus;
  if (failures.network > 0) return kNetworkFailureExitStatus;
  if (failures.tlsVerification > 0) return kTlsVerificationExitStatus;
  if (failures.login > 0) return kAuthFailureExitStatus;
  if (failures.server > 0) return kServerErrorExitStatus;
  if (failures.other > 0) return kFailedExitStatus;
  return kRanExitStatus;
}

#pragma once

// How one retrieval ended, as a front end counts it: the runner's exit status and summary, the
// window's count of failures.
enum class RetrievalOutcome {
  Stored,  // a status-200 body was received to its end (or to the run's body size limit) and kept
  // The network let it down: a host look-up, a refused or timed-out connect, a receive time-out,
  // a reset, a header that never came whole, a body short of its Content-Length, or a TLS
  // failure other than the peer's verification.
  NetworkFailure,
  TlsVerificationFailure,  // the peer's certificate chain or name did not pass the check
  ServerError,             // the server answered with a status other than 200 that is not followed
  // A login was asked for (401, or 407 from a proxy) that the run had none for, could not
  // answer, or that was refused.
  AuthFailure,
  // Anything else: a URL that is not fetched, a file that cannot be opened or written, a header
  // longer than the cap, TLS that cannot be set up.
  OtherFailure,
  Stopped,  // STOP ended it
  Kept,     // in update mode, a 304 kept the earlier copy (and its links were read)
  Refused,  // robots.txt refused it (the offline copy): nothing was asked of the server
};

// The failed retrievals of a run, by class.
struct FailureCounts {
  int network = 0;
  int tlsVerification = 0;
  int server = 0;
  int other = 0;
  int login = 0;

  int total() const { return network + tlsVerification + server + other + login; }

  // Counts the outcome in its class; Stored, Stopped, Kept and Refused are no failure and count
  // nowhere.
  void Count(RetrievalOutcome outcome) {
    switch (outcome) {
      case RetrievalOutcome::NetworkFailure:
        ++network;
        break;
      case RetrievalOutcome::TlsVerificationFailure:
        ++tlsVerification;
        break;
      case RetrievalOutcome::ServerError:
        ++server;
        break;
      case RetrievalOutcome::OtherFailure:
        ++other;
        break;
      case RetrievalOutcome::AuthFailure:
        ++login;
        break;
      case RetrievalOutcome::Stored:
      case RetrievalOutcome::Stopped:
      case RetrievalOutcome::Kept:
      case RetrievalOutcome::Refused:
        break;
    }
  }
};

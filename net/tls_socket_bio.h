#pragma once

#include <openssl/bio.h>

// An OpenSSL BIO over a connected socket that sends with MSG_NOSIGNAL, so that writing to a peer
// that has gone away never raises SIGPIPE. It follows the socket's own mode: on a non-blocking
// socket a call that would wait asks to be retried. It does not close the socket when freed.
// Null when the BIO cannot be made.
BIO* NewSocketBio(int socket);

// The errno of the BIO's last failed receive or send other than a would-wait; 0 when none.
int SocketBioError(BIO* bio);

// Whether the BIO has received bytes since it last sent any.
bool SocketBioReceivedSinceSend(BIO* bio);

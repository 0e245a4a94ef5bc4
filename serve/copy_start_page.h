#pragma once

#include <string>

// The path on the copy's server of the copy's start page ("/127.0.0.1+http+8080/index.html",
// each name percent-encoded as a link writes it): the file that the last "Offline Copy Start
// Page: " line of the folder's qr.log names, when it is a regular file there; "/" (the folder's
// listing, or its index.html) when there is none, the log having been written anew since, say.
std::string CopyStartPath(int folderFd);

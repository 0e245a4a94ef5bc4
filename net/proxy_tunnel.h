#pragma once

#include <string>

#include "net/byte_stream.h"
#include "net/http_header.h"

// An https request through a proxy goes in a tunnel that the proxy opens on a CONNECT request:
// once the proxy has answered 2xx, the connection carries the TLS session with the server.

// The CONNECT request for `authority` ("host:port"): its Host line, then `lines` ("Name: value"
// each, Proxy-Authorization among them), then the blank line.
std::string BuildConnectRequest(const std::string& authority,
                                const std::vector<std::string>& lines);

// Sends the CONNECT request on `stream` and reads the proxy's answer up to its blank line (as
// HTTP/1.1 reads it, within the context's deadline and cap), taking nothing past it: the next
// byte is the server's. Returns the status code (0 when no whole answer came), with its status
// line in `statusLine` and what was found in `facts`; a 2xx opened the tunnel.
int OpenProxyTunnel(ByteStream& stream, const std::string& authority,
                    const std::vector<std::string>& lines, const HeaderReadContext& context,
                    std::string& statusLine, HeaderFacts& facts);

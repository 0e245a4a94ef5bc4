#include "net/proxy_tunnel.h"

std::string BuildConnectRequest(const std::string& authority,
                                const std::vector<std::string>& lines) {
  std::string request = "CONNECT " + RequestTargetOf(authority) +
                        " HTTP/1.1\r\nHost: " + RequestTargetOf(authority) + "\r\n";
  for (const std::string& line : lines) request += line + "\r\n";
  return request + "\r\n";
}

int OpenProxyTunnel(ByteStream& stream, const std::string& authority,
                    const std::vector<std::string>& lines, const HeaderReadContext& context,
                    std::string& statusLine, HeaderFacts& facts) {
  stream.Send(BuildConnectRequest(authority, lines));
  HeaderReadContext asked = context;
  asked.asHttp11 = true;
  std::string contentType, location;
  return ReadHttpHeader(stream, contentType, statusLine, location, asked, &facts);
}

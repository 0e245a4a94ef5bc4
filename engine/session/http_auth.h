#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// HTTP authentication's challenges and answers: Basic (RFC 7617) and Digest (RFC 7616).

// One challenge of a WWW-Authenticate (or Proxy-Authenticate) value.
struct AuthChallenge {
  std::string scheme;                         // lower case: "basic", "digest", ...
  std::map<std::string, std::string> params;  // names in lower case; quotes taken off
};

// Every challenge of the values, in order; a value may hold several, separated by commas.
std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string>& values);

// The strongest challenge that can be answered: Digest (MD5, SHA-256, their -sess forms; qop
// auth or none) before Basic; none when neither is offered in a form known here.
std::optional<AuthChallenge> ChosenChallenge(const std::vector<AuthChallenge>& challenges);

// "Basic " and the base64 of "user:password".
std::string BasicAuthorization(std::string_view user, std::string_view password);

// The Digest answer to `challenge` for a GET of `uri` (the request target as sent), with the
// client nonce given (any string of hexadecimal digits) and the nonce count 1.
std::string DigestAuthorization(const AuthChallenge& challenge, std::string_view user,
                                std::string_view password, std::string_view uri,
                                std::string_view clientNonce);

// The answer of the challenge's scheme, with a fresh client nonce for Digest.
std::string AuthorizationFor(const AuthChallenge& challenge, std::string_view user,
                             std::string_view password, std::string_view uri);

// Hexadecimal digits of a digest of `text` by the algorithm's name ("MD5", "SHA-256"), lower
// case; empty for an algorithm not known here.
std::string HexDigest(std::string_view algorithm, std::string_view text);

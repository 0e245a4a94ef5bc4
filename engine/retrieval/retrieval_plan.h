#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/retrieval/hop.h"

// The decisions of a retrieval that rest on nothing but its URL and the response: what is
// requested, and which Location is followed. A retrieval makes them in its turn; one fetched
// ahead of its turn makes the same ones first.

// Nested 302 redirects followed for one URL; the next one is treated as an error status.
inline constexpr int kMaxRedirects = 20;

// The hop of a URL without its fragment: its scheme kind, host (an international name in its
// ASCII form, AsciiHostName), port and path ("/" for none), a login before the host split off into
// HopTarget::login; false when SplitUrl refuses it. Whether the kind is fetched is the caller's to
// decide.
bool PlanHop(const std::string& target, int redirects, HopTarget& hop);

// The origin a hop's request goes to.
Origin OriginOf(const HopTarget& hop);

// A hop redirected to on the same origin keeps the login of the hop before it, where its own
// URL names none; a redirect that leaves the origin (another scheme, host or port) leaves the
// login behind.
void InheritLogin(const HopTarget& from, HopTarget& next);

// The URL the response to `hop` redirects to (ResolveLocation, engine/links/redirect_location.h): a
// 302 whose Location holds more than 6 bytes,
// within kMaxRedirects, to a URL no longer than kMaxUrlBytes without its fragment.
std::optional<std::string> FollowedLocation(const HopTarget& hop, int status,
                                            const std::string& location);

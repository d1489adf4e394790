#pragma once

// Whether a request comes from the page zelweb served, so that a page of
// another site open in the same browser cannot drive the outputs: a write
// and the push channel carry the Origin of the page that made them, which
// must be this server as the request's Host names it. A rebinding site
// that names itself in both is caught by its Host where no login guards
// the writes: there, the Host must be loopback.

#include <string_view>

namespace web {

// origin is "http://HOST" or "https://HOST" (scheme by tls), HOST the
// request's Host header as it was sent; case-insensitive, as host names are.
bool IsSameOrigin(std::string_view origin, std::string_view host, bool tls);

// A Host header naming this machine's loopback: localhost, 127.x.x.x or
// [::1], with or without a port.
bool IsLoopbackHost(std::string_view host);

} // namespace web

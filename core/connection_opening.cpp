#include "core/connection_opening.hpp"

#include "core/http_request_target.hpp"
#include "core/socks_request.hpp"
#include "core/tls_client_hello.hpp"

namespace vantry::ConnectionOpening {

DestinationName fromStream(std::span<const uint8_t> stream) {
    if (stream.empty()) return DestinationName::needMoreBytes();
    // The first byte tells them apart: 22 for a TLS handshake record, 4 and 5 for
    // SOCKS, an upper-case letter for an HTTP method.
    if (TLSClientHello::mayBeRecords(stream)) return TLSClientHello::fromRecords(stream);
    if (SOCKSRequest::mayBeRequest(stream)) return SOCKSRequest::read(stream);
    if (HTTPRequestTarget::mayBeRequest(stream)) return HTTPRequestTarget::read(stream);
    return DestinationName::none();
}

}  // namespace vantry::ConnectionOpening

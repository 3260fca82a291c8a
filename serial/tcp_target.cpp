// The portable part of the TCP connection attempt: the strict HOST:PORT
// parser, the steps from the text to the back end's socket, and the error
// texts of a failed attempt.

#include "serial/serial_port_tcp.h"
#include "serial/tcp_device_state.h"

namespace {

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Labels of letters, digits and inner hyphens, joined by single points.
bool isHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    // The test is <= so that a trailing point is refused: for "a." start becomes 2, the size, and
    // the label found there has length 0. For "a" start also becomes 2, past the size of 1, and
    // the loop ends.
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string::npos) end = host.size();
        std::size_t length = end - start;
        if (length == 0 || length > 63) return false;
        // The length test above guarantees at least one character, so both indexes lie inside the
        // label.
        if (host[start] == '-' || host[end - 1] == '-') return false;
        for (std::size_t i = start; i < end; ++i) {
            if (!isLetterOrDigit(host[i]) && host[i] != '-') return false;
        }
        start = end + 1;
    }
    return true;
}

bool parsePort(const std::string& text, std::uint16_t& port) {
    // At most five digits keep value at or below 99999, so the sum cannot overflow. Refusing a
    // leading zero rules out "0" as well as "080".
    if (text.empty() || text.size() > 5 || text[0] == '0') return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

bool parseTcpTarget(const std::string& text, TcpTarget& target, std::string& why) {
    // Tested before the colons are counted, or "[::1]:80" would be answered with the message about
    // one colon.
    if (!text.empty() && text[0] == '[') {
        why = "IPv6 addresses in brackets are not supported";
        return false;
    }
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        why = "expected HOST:PORT";
        return false;
    }
    if (text.find(':', colon + 1) != std::string::npos) {
        why = "expected HOST:PORT with one colon";
        return false;
    }
    std::string host = text.substr(0, colon);
    if (!isHostName(host)) {
        why = "bad host name";
        return false;
    }
    std::uint16_t port = 0;
    if (!parsePort(text.substr(colon + 1), port)) {
        why = "port must be a number 1..65535";
        return false;
    }
    // target is written only after both parts have passed; on a failure it keeps its old content
    // and only why is set.
    target.host = host;
    target.port = port;
    return true;
}

// Each detail is used by one kind of error only: why by BadTarget, timeoutMs by TimedOut and
// systemError by Other.
std::string tcpConnectMessage(const std::string& target, TcpConnectError error, int systemError, int timeoutMs,
                              const std::string& why) {
    std::string head = "cannot connect to " + target + ": ";
    switch (error) {
        case TcpConnectError::None:
            return {};
        case TcpConnectError::BadTarget:
            return "bad gateway address \"" + target + "\": " + (why.empty() ? "expected HOST:PORT" : why);
        case TcpConnectError::UnknownHost:
            return head + "unknown host";
        case TcpConnectError::Refused:
            return head + "connection refused";
        case TcpConnectError::TimedOut:
            return head + "no answer within " + std::to_string(timeoutMs) + " ms";
        case TcpConnectError::Other:
            break;
    }
    return head + "error nr. " + std::to_string(systemError);
}

bool noteAddressFailure(TcpConnection& result, int error, TcpConnectErrors errors) {
    bool timedOut = error == errors.timedOut;
    // Returning before anything is stored keeps error and systemError from the same address.
    // Refused followed by an unreachable address stays Refused and goes on to the next one;
    // Refused followed by a time-out becomes TimedOut and stops.
    if (result.error == TcpConnectError::Refused && !timedOut) return true;
    if (timedOut)
        result.error = TcpConnectError::TimedOut;
    else
        result.error = error == errors.refused ? TcpConnectError::Refused : TcpConnectError::Other;
    result.systemError = error;
    return !timedOut;
}

TcpConnection connectTcpGateway(const std::string& target, int timeoutMs) {
    TcpConnection result;
    TcpTarget parsed;
    std::string why;
    // A target that does not parse never reaches the back end. When parsing succeeds why stays
    // empty, which does no harm because only BadTarget reads it.
    if (parseTcpTarget(target, parsed, why))
        result = openTcpSocket(parsed, target, timeoutMs);
    else
        result.error = TcpConnectError::BadTarget;
    // The back end leaves the message empty, so the text for both kinds of failure is made here,
    // once.
    if (result.error != TcpConnectError::None)
        result.message = tcpConnectMessage(target, result.error, result.systemError, timeoutMs, why);
    return result;
}

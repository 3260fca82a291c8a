/*
 * Drives a libmosquitto client by hand from the owner's thread, without the library's own network
 * thread. connect() sets the client up and opens the socket; after that the owner has to call
 * service() again and again, which polls the socket together with a wake pipe and lets the library
 * read, write and keep the connection alive. The library's callbacks fire inside those calls and
 * are passed on to the events object. open_ ties it together: once it is false, publish() and
 * service() refuse until the next connect().
 */
#include "poll/mqtt_session.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The pings for this are sent by mosquitto_loop_misc() in service(), so service() has to run well
// within this time.
constexpr int keepAliveSeconds = 30;

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

// The static is built once, at the first session, even with several threads, and cleaned up when
// the process exits.
void useLibrary() { static LibraryUse use; }

}  // namespace

MqttSession::MqttSession(const MqttSettings& settings, const std::string& password, MqttSessionEvents& events)
    : settings_(settings), password_(password), events_(events) {
    useLibrary();
    int fds[2];
    // Non-blocking at both ends: wake() must not hang on a full pipe, and the draining loop in
    // service() must end on an empty one. Without a pipe both stay -1 and waits simply run their
    // full time.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

MqttSession::~MqttSession() {
    if (client_) mosquitto_destroy(client_);
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void MqttSession::onConnect(mosquitto*, void* self, int rc) {
    auto* session = static_cast<MqttSession*>(self);
    if (rc == 0)
        session->events_.connected();
    else
        session->events_.refused(mosquitto_connack_string(rc));
}

void MqttSession::onDisconnect(mosquitto*, void* self, int rc) {
    auto* session = static_cast<MqttSession*>(self);
    // Cleared before the report, so service() sees it and does not report the same loss a second
    // time.
    session->open_ = false;
    session->events_.lost(rc == 0 ? "disconnected" : mosquitto_strerror(rc));
}

void MqttSession::onPublish(mosquitto*, void* self, int mid) {
    static_cast<MqttSession*>(self)->events_.acknowledged(mid);
}

void MqttSession::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    static_cast<MqttSession*>(self)->events_.message(
        m->topic ? m->topic : "", std::string(static_cast<const char*>(m->payload),
                                              static_cast<std::size_t>(m->payloadlen > 0 ? m->payloadlen : 0)));
}

bool MqttSession::connect(const std::string& willTopic, std::string& why) {
    if (client_) mosquitto_destroy(client_);
    // A clean session: the broker keeps no subscriptions from before, so each connection has to
    // subscribe again. The last argument comes back as `self` in the callbacks.
    client_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!client_) {
        why = "cannot create a client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!settings_.username.empty())
        mosquitto_username_pw_set(client_, settings_.username.c_str(),
                                  settings_.passwordFile.empty() ? nullptr : password_.c_str());
    // The will travels in the CONNECT packet, so it must be set before connecting; 7 is the length
    // of "offline".
    mosquitto_will_set(client_, willTopic.c_str(), 7, "offline", 1, true);
    if (settings_.tls) {
        const char* caFile = settings_.caFile.empty() ? nullptr : settings_.caFile.c_str();
        // Either the CA file or the system's folder is given, the other is null. A failure returns
        // before mosquitto_connect().
        const int tls =
            mosquitto_tls_set(client_, caFile, caFile ? nullptr : systemCertificateFolder, nullptr, nullptr, nullptr);
        if (tls != MOSQ_ERR_SUCCESS) {
            why = std::string("TLS cannot be set up: ") + mosquitto_strerror(tls) + "; no connection is made";
            return false;
        }
    }
    mosquitto_connect_callback_set(client_, onConnect);
    mosquitto_disconnect_callback_set(client_, onDisconnect);
    mosquitto_publish_callback_set(client_, onPublish);
    mosquitto_message_callback_set(client_, onMessage);
    // Success means the socket is up, not that the broker accepted: that answer arrives through
    // onConnect during service().
    const int rc = mosquitto_connect(client_, settings_.host.c_str(), settings_.port, keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
        return false;
    }
    open_ = true;
    return true;
}

int MqttSession::publish(const SpoolMessage& message) {
    if (!client_ || !open_) return -1;
    int mid = 0;
    const int rc = mosquitto_publish(client_, &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                     message.payload.data(), 1, message.retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

void MqttSession::subscribe(const std::string& topic) {
    if (client_ && open_) mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
}

void MqttSession::wake() {
    if (wakeWrite_ < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);  // a full pipe is awake already
}

bool MqttSession::service(std::chrono::milliseconds wait) {
    if (!client_ || !open_) return false;
    const int socket = mosquitto_socket(client_);
    if (socket < 0) {
        open_ = false;
        return false;
    }
    // POLLOUT is asked for only with data waiting; an idle socket is nearly always writable and
    // would end each wait at once.
    pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0},
                     {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(fds, wakeRead_ >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    // Without a pipe the second entry is not polled and its revents keep the initial 0. Emptying
    // the pipe makes many wakes count as one.
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {}
    }
    int rc = MOSQ_ERR_SUCCESS;
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) rc = mosquitto_loop_read(client_, 1);
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(client_)) rc = mosquitto_loop_write(client_, 1);
    // Runs on each pass, also after a timeout, because the keep-alive depends on it.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(client_);
    if (rc != MOSQ_ERR_SUCCESS && open_) {
        open_ = false;
        events_.lost(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    }
    return open_;
}

void MqttSession::disconnect() {
    if (!client_ || !open_) return;
    mosquitto_disconnect(client_);
    // Pushes the DISCONNECT out now, since no service() call follows to do it.
    mosquitto_loop_write(client_, 1);
    open_ = false;
}

/*
 * Carries one request per connection from another process of the same user to the running instance
 * over a Unix stream socket. sendToRunningInstance sends the payload after a 4-byte little-endian
 * length. The server's acceptor thread checks the peer's user, reads the frame with
 * readInstanceFrame and queues the still-open connection under lock_. The main thread empties that
 * queue in onSignalled, calls the handler, then writes a one-byte acknowledgement and closes the
 * connection. close stops the acceptor through an eventfd and joins it before it removes the
 * socket file and closes unanswered connections.
 */
#include "platform/frame/instancechannel.h"

#include "platform/frame/instancelock.h"
#include "platform/text/log.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelp::core {

namespace {

static_assert(kMaxInstancePayload == 65536, "the log message names the cap");

// How long the acceptor waits for the rest of a frame once a peer has connected.
constexpr int kFrameTimeoutMs = 2000;

// Zeroing keeps sun_path NUL-terminated. That is why a path as long as sun_path is refused: the
// terminator needs one byte.
bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Waits until the descriptor is readable (or writable); false on time-out or error.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&entry, 1, timeoutMs);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        // A hang-up or error reported without the requested event counts as failure. A poll
        // interrupted by a signal starts over with the full timeout.
        return rc > 0 && (entry.revents & events) != 0;
    }
}

// Reads exactly size bytes, each wait bounded by timeoutMs.
bool readExactly(int fd, char* data, std::size_t size, int timeoutMs) {
    std::size_t done = 0;
    while (done < size) {
        if (!waitFor(fd, POLLIN, timeoutMs)) {
            return false;
        }
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // recv returning 0 means the peer closed before size bytes came.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL makes writing to a peer that has gone away fail with EPIPE instead of
        // raising SIGPIPE, which would end the process.
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// SO_PEERCRED gives the user of the process at the other end. Both sides check it: the server
// checks the sender, and the sender checks the listener.
bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           length == sizeof credentials && credentials.uid == ::getuid();
}

} // namespace

InstanceFrameResult readInstanceFrame(int fd, std::string& payload, int timeoutMs) {
    payload.clear();
    unsigned char header[4];
    if (!readExactly(fd, reinterpret_cast<char*>(header), sizeof header, timeoutMs)) {
        return InstanceFrameResult::NoLength;
    }
    // header[3] is widened before the 24-bit shift so the top byte cannot reach int's sign bit.
    // Bytes 00 00 01 00 give 65536, exactly the cap, which is accepted; 01 00 01 00 give 65537,
    // which is TooLong.
    const std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) |
                               (static_cast<std::uint32_t>(header[3]) << 24);
    if (size > kMaxInstancePayload) {
        return InstanceFrameResult::TooLong;
    }
    // A length of zero gives Complete with an empty payload, since readExactly of zero bytes
    // succeeds at once.
    payload.resize(size);
    if (!readExactly(fd, payload.data(), size, timeoutMs)) {
        payload.clear();
        return InstanceFrameResult::Short;
    }
    return InstanceFrameResult::Complete;
}

std::string instanceSocketPathFor(const std::string& name) {
    const std::string dir = getRuntimeDirectory();
    if (dir.empty()) {
        return {};
    }
    // The path is checked here against the socket address size, so listen and
    // sendToRunningInstance both see an empty path for a name that would not fit.
    std::string path = dir + "/quaven-" + hashRuntimeName(name) + ".sock";
    sockaddr_un address;
    return fillAddress(path, address) ? path : std::string();
}

InstanceChannelServer::InstanceChannelServer()
    : signal_(std::make_shared<SignalEvent>(SignalEvent::ResetMode::Automatic)) {}

InstanceChannelServer::~InstanceChannelServer() {
    close();
}

bool InstanceChannelServer::listen(const std::string& name, Handler handler) {
    // Closing first lets a second listen replace the earlier socket and acceptor thread.
    close();
    const std::string path = instanceSocketPathFor(name);
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        log(3, "No runtime directory for the instance channel.");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A socket left by an instance that ended without removing it; the caller holds the
    // instance lock, so no live instance listens there.
    struct stat st {};
    // lstat does not follow a symbolic link, and only a socket owned by this user is removed.
    // Anything else at the path makes bind fail, and listen returns false.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) {
        ::unlink(path.c_str());
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        log(3, "Cannot open the instance channel %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    handler_ = std::move(handler);
    // The thread starts last, so acceptLoop finds listenFd_ and stopFd_ already set. It captures
    // this, and close joins it before the object can go away.
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void InstanceChannelServer::close() {
    if (acceptor_.joinable()) {
        const std::uint64_t one = 1;
        // Adding one to the eventfd makes it readable, which wakes the acceptor's poll.
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
        acceptor_.join();
    }
    // The join above comes first so the acceptor never polls a descriptor closed here.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path_.c_str());
        path_.clear();
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
    // Connections still queued are closed without the acknowledgement byte, so their senders read
    // end-of-file and return false.
    std::lock_guard guard(lock_);
    for (Request& request : pending_) {
        ::close(request.fd);
    }
    pending_.clear();
}

void InstanceChannelServer::acceptLoop() {
    for (;;) {
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int rc = ::poll(entries, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The stop descriptor is checked before the listening one, so a waiting connection does
        // not hold up shutdown.
        if (entries[1].revents != 0) {
            return;
        }
        if ((entries[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // serve runs on the acceptor thread, so one slow sender delays the next connection by
            // up to kFrameTimeoutMs per wait.
            serve(fd);
        }
    }
}

void InstanceChannelServer::serve(int fd) {
    if (!peerIsThisUser(fd)) {
        log(3, "Instance channel: a process of another user was refused.");
        ::close(fd);
        return;
    }
    std::string payload;
    const char* problem = nullptr;
    switch (readInstanceFrame(fd, payload, kFrameTimeoutMs)) {
    case InstanceFrameResult::Complete:
        break;
    case InstanceFrameResult::NoLength:
        problem = "a request without a complete length was dropped.";
        break;
    case InstanceFrameResult::TooLong:
        problem = "a request over 65536 bytes was dropped.";
        break;
    case InstanceFrameResult::Short:
        problem = "a request shorter than its length was dropped.";
        break;
    }
    if (problem != nullptr) {
        log(3, "Instance channel: %s", problem);
        ::close(fd);
        return;
    }
    {
        std::lock_guard guard(lock_);
        // The connection stays open in the queue; it is answered only after the handler has run on
        // the main thread.
        pending_.push_back({fd, std::move(payload)});
    }
    // The event resets itself, but onSignalled empties the whole queue, so requests queued before
    // the main thread wakes are all handled in one call.
    signal_->signal();
}

bool InstanceChannelServer::getHandle(SignalHandle& handle) {
    handle = signal_;
    return isListening();
}

bool InstanceChannelServer::onSignalled() {
    for (;;) {
        Request request;
        {
            // The lock is held only while one request is taken, so the handler runs unlocked and
            // the acceptor can queue more meanwhile; this loop picks those up too.
            std::lock_guard guard(lock_);
            if (pending_.empty()) {
                break;
            }
            request = std::move(pending_.front());
            pending_.pop_front();
        }
        if (handler_) {
            handler_(request.payload);
        }
        const char ack = 1;
        // The byte is sent even without a handler; a failed write is ignored, since the connection
        // is closed either way.
        writeAll(request.fd, &ack, 1);
        ::close(request.fd);
    }
    return true;
}

bool sendToRunningInstance(const std::string& name, std::string_view payload, int retryMs,
                           int replyMs) {
    // The cap is checked before connecting, so no frame is sent that the server would drop.
    if (payload.size() > kMaxInstancePayload) {
        return false;
    }
    sockaddr_un address;
    if (!fillAddress(instanceSocketPathFor(name), address)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        const int error = errno;
        ::close(fd);
        fd = -1;
        // The running instance takes its lock before it opens the socket: wait for it a while.
        if ((error != ENOENT && error != ECONNREFUSED && error != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            log(3, "The running instance could not be reached.");
            return false;
        }
        ::usleep(20 * 1000);
    }
    bool acknowledged = false;
    // A listener of another user gets nothing, and the call returns false.
    if (peerIsThisUser(fd)) {
        const auto size = static_cast<std::uint32_t>(payload.size());
        const unsigned char header[4] = {
            static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
            static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        char ack = 0;
        // The steps short-circuit, and only an acknowledgement byte equal to 1 counts; an early
        // close or a timeout after replyMs gives false.
        acknowledged = writeAll(fd, reinterpret_cast<const char*>(header), sizeof header) &&
                       writeAll(fd, payload.data(), payload.size()) &&
                       readExactly(fd, &ack, 1, replyMs) && ack == 1;
    }
    ::close(fd);
    return acknowledged;
}

} // namespace kelp::core

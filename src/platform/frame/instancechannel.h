#pragma once

#include "platform/frame/mainloop.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kelp::core {

// The largest payload a running instance accepts from another one; longer frames are dropped.
inline constexpr std::size_t kMaxInstancePayload = 64 * 1024;

// The command socket of a single-instance name: <runtime directory>/quaven-<hash>.sock; empty
// without a runtime directory or when the path does not fit a socket address.
std::string instanceSocketPathFor(const std::string& name);

// What reading one frame from a connected peer gave.
enum class InstanceFrameResult { Complete, NoLength, TooLong, Short };

// Reads one frame (a 32-bit little-endian length, then that many bytes) from the socket into
// payload; each wait for more bytes is bounded by timeoutMs. A length over kMaxInstancePayload
// is refused before any payload byte is read.
InstanceFrameResult readInstanceFrame(int fd, std::string& payload, int timeoutMs);

// The running instance's end of the channel between instances of one game: a Unix stream socket
// (mode 0600, in the private runtime directory) on which another process of the same user sends
// one frame per connection, a 32-bit little-endian length and that many payload bytes. A small
// acceptor thread reads the frames; peers of another user, frames over kMaxInstancePayload and
// short or late frames are logged (level 3) and dropped. The payloads are handed to the handler
// on the main thread, as a signal wait object of the main loop; after the handler returns, the
// sender receives one acknowledgement byte, so a sender waits until its request was carried out.
class InstanceChannelServer : public MainLoopSignalWaitObject {
public:
    using Handler = std::function<void(std::string_view payload)>;

    InstanceChannelServer();
    ~InstanceChannelServer() override;
    InstanceChannelServer(const InstanceChannelServer&) = delete;
    InstanceChannelServer& operator=(const InstanceChannelServer&) = delete;

    // Creates the socket of the name (replacing a stale one left by an ended process: the caller
    // holds the name's instance lock) and starts accepting. False when the socket cannot be made.
    bool listen(const std::string& name, Handler handler);
    // Stops accepting, closes pending connections unanswered and removes the socket.
    void close();
    bool isListening() const { return listenFd_ >= 0; }
    const std::string& socketPath() const { return path_; }

    bool getHandle(SignalHandle& handle) override;
    bool onSignalled() override;

private:
    struct Request {
        int fd = -1;
        std::string payload;
    };

    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    std::string path_;
    int listenFd_ = -1;
    int stopFd_ = -1; // an eventfd that ends the acceptor thread
    std::thread acceptor_;
    std::mutex lock_;
    std::deque<Request> pending_;
    SignalHandle signal_;
};

// The other instance's end: connects to the name's socket (retrying for up to retryMs while the
// running instance has not opened it yet), checks that the listener belongs to this user, sends
// the payload as one frame and waits up to replyMs for the acknowledgement. True when the
// running instance acknowledged the payload.
bool sendToRunningInstance(const std::string& name, std::string_view payload, int retryMs = 2000,
                           int replyMs = 10000);

} // namespace kelp::core

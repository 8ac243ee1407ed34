#include "platform/frame/instancechannel.h"
#include "platform/frame/instancelock.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using kelp::core::InstanceChannelServer;
using kelp::core::kMaxInstancePayload;
using kelp::core::sendToRunningInstance;
using quaven::test::LogCapture;
using quaven::test::ScratchDir;

constexpr const char* kName = "MarlwickVersion5.GlobalAppId.Quaven.ChannelTest";

// XDG_RUNTIME_DIR points at a private scratch directory while it lives.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        old_ = old ? old : "";
        ::chmod(dir.str().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_) {
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // Hands the server's pending requests to its handler, as the main loop does when the
    // server's handle is signalled, until the future is ready.
    template <typename T>
    T serveUntil(InstanceChannelServer& server, std::future<T>& result) {
        kelp::core::SignalHandle handle;
        EXPECT_TRUE(server.getHandle(handle));
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (handle->consumeSignal()) {
                server.onSignalled();
            }
        }
        return result.get();
    }

    // A raw client: connects and writes the bytes; returns the socket (or -1).
    int rawConnect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = kelp::core::instanceSocketPathFor(kName);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    ScratchDir dir;

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(ChannelTest, APayloadReachesTheHandlerAndTheSenderWaitsForItsAcknowledgement) {
    InstanceChannelServer server;
    std::vector<std::string> received;
    ASSERT_TRUE(server.listen(kName, [&](std::string_view p) { received.emplace_back(p); }));

    // The socket lies in the private runtime directory, open to this user alone.
    struct stat st {};
    ASSERT_EQ(::lstat(server.socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::path(server.socketPath()).parent_path(), dir.path());

    const std::string reload("UserCmdExec\0ReloadQel", 21);
    const std::string big(kMaxInstancePayload, 'x');
    for (const std::string* payload : {&reload, &big}) {
        std::future<bool> sent = std::async(
            std::launch::async, [payload] { return sendToRunningInstance(kName, *payload); });
        EXPECT_TRUE(serveUntil(server, sent));
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], reload);
    EXPECT_EQ(received[1].size(), kMaxInstancePayload);

    server.close();
    EXPECT_FALSE(std::filesystem::exists(
        dir.file("quaven-" + kelp::core::hashRuntimeName(kName) + ".sock")));
}

// Frames the running instance must not act on: each is logged and dropped, the connection is
// closed without an acknowledgement, and the channel still serves the next sender.
TEST_F(ChannelTest, OversizedAndShortFramesAreLoggedAndDropped) {
    LogCapture log;
    InstanceChannelServer server;
    std::vector<std::string> received;
    ASSERT_TRUE(server.listen(kName, [&](std::string_view p) { received.emplace_back(p); }));

    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    const std::uint32_t over = kMaxInstancePayload + 1;
    const Case cases[] = {
        {"over the cap",
         std::string{static_cast<char>(over), static_cast<char>(over >> 8),
                     static_cast<char>(over >> 16), static_cast<char>(over >> 24)},
         "over 65536 bytes was dropped"},
        {"huge length", std::string("\xff\xff\xff\xff", 4), "was dropped"},
        {"shorter than its length",
         std::string("\x0a\x00\x00\x00"
                     "abc",
                     7),
         "shorter"},
        {"length cut short", std::string("\x0a\x00", 2), "without a complete length"},
    };
    for (const Case& c : cases) {
        const int fd = rawConnect();
        ASSERT_GE(fd, 0) << c.what;
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        ::shutdown(fd, SHUT_WR);
        char ack = 0;
        EXPECT_EQ(::recv(fd, &ack, 1, 0), 0) << c.what << ": closed without an answer";
        ::close(fd);
        EXPECT_TRUE(log.debugContains(c.logged)) << c.what;
    }
    kelp::core::SignalHandle handle;
    server.getHandle(handle);
    server.onSignalled();
    EXPECT_TRUE(received.empty());

    std::future<bool> sent = std::async(std::launch::async, [] {
        return sendToRunningInstance(kName, std::string("MainWindow\0Active", 17));
    });
    EXPECT_TRUE(serveUntil(server, sent));
    EXPECT_EQ(received.size(), 1u);
}

// A second instance that starts while the first has its lock but not yet its socket waits for
// the socket a while instead of dropping its request; with nobody there it gives up.
TEST_F(ChannelTest, TheSenderWaitsForALateListenerAndGivesUpWithoutOne) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sendToRunningInstance(kName, "QuickLoad", 200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    std::future<bool> sent = std::async(std::launch::async, [] {
        return sendToRunningInstance(kName, std::string("QuickLoad\0/tmp/a.sdt", 20), 60000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    InstanceChannelServer server;
    std::string received;
    ASSERT_TRUE(server.listen(kName, [&](std::string_view p) { received = p; }));
    EXPECT_TRUE(serveUntil(server, sent));
    EXPECT_EQ(received, std::string("QuickLoad\0/tmp/a.sdt", 20));
}

// A socket left behind by an instance that was killed is replaced by the next first instance;
// a server that goes away with requests still pending leaves their senders unanswered.
TEST_F(ChannelTest, AStaleSocketIsReplacedAndPendingRequestsEndUnansweredOnClose) {
    {
        InstanceChannelServer first;
        ASSERT_TRUE(first.listen(kName, {}));
        // Simulate a kill: the file stays, nobody listens.
        const std::string path = first.socketPath();
        const std::string kept = path + ".kept";
        ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
        first.close();
        ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);
    }
    InstanceChannelServer server;
    ASSERT_TRUE(server.listen(kName, [](std::string_view) {}));

    std::future<bool> sent = std::async(std::launch::async, [] {
        return sendToRunningInstance(kName, std::string("UserCmdExec\0Exit", 16), 2000, 5000);
    });
    kelp::core::SignalHandle handle;
    server.getHandle(handle);
    while (!handle->isSignalled()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server.close();
    EXPECT_FALSE(sent.get());
}

// A process of another user is refused even when the folder and the socket let it connect
// (their modes loosened here, so that only the peer check stands in the way): its request is
// logged and dropped, unanswered. Needs root, to start a process under another user id. The
// other user enters the folder while still root and names the socket from there, so the folders
// above it (the temporary directory may lie inside a private one) do not stand in its way.
TEST_F(ChannelTest, AProcessOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    LogCapture log;
    InstanceChannelServer server;
    std::vector<std::string> received;
    ASSERT_TRUE(server.listen(kName, [&](std::string_view p) { received.emplace_back(p); }));
    ASSERT_EQ(::chmod(dir.str().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(server.socketPath().c_str(), 0666), 0);
    const std::filesystem::path socket(server.socketPath());
    ASSERT_EQ(socket.parent_path(), dir.path());

    // The other user: connects, sends a whole request and waits for the answer. Its exit
    // status: 0 when the connection was closed unanswered, 1 when answered, 2 when it could not
    // connect, 3 when it could not enter the folder or become the other user.
    const std::string frame("\x10\x00\x00\x00"
                            "UserCmdExec\0Exit",
                            20);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.filename().c_str(), sizeof address.sun_path - 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(dir.str().c_str()) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                sizeof address) != 0) {
            ::_exit(2);
        }
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // An answer would come only once the test serves the request: wait a while, not for
        // ever.
        const timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char ack = 0;
        ::_exit(::recv(fd, &ack, 1, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the other user's request should be closed without an answer (1: answered, 2: could "
           "not connect, 3: could not enter the folder or become the other user)";
    kelp::core::SignalHandle handle;
    server.getHandle(handle);
    server.onSignalled();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.debugContains("another user was refused"));
}

} // namespace

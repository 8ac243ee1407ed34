// Opens arbitrary bytes as a movie through the stream source and plays it to its end at the
// highest rate: the first byte chooses the extension (and so the demuxer), the rest is the
// stream. Each input gets at most two seconds of playing before the movie is closed.
#include "media/movie/memoryvideograph.h"
#include "platform/frame/messagepump.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

class MemoryStream : public kelp::movie::InputStream {
public:
    MemoryStream(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}
    bool seek(std::uint64_t position) override {
        if (position > data_.size()) {
            return false;
        }
        position_ = position;
        return true;
    }
    bool read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead) override {
        const std::size_t n = std::min<std::size_t>(length, data_.size() - position_);
        if (n > 0) {
            std::memcpy(buffer, data_.data() + position_, n);
        }
        position_ += n;
        if (bytesRead != nullptr) {
            *bytesRead = static_cast<std::uint32_t>(n);
        }
        return true;
    }
    bool getSize(std::uint64_t* size) override {
        *size = data_.size();
        return true;
    }

private:
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
};

class EndListener : public kelp::movie::MovieListener {
public:
    void movieStateChanged(const kelp::movie::MovieEvent&) override { ended = true; }
    bool ended = false;
};

const char* const kExtensions[] = {"mpg", "dat", "mpa", "m1a", "mpv", "m1v", "avi", "mov", "wav"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    auto stream = std::make_shared<MemoryStream>(data + 1, size - 1);
    EndListener listener;
    {
        kelp::movie::MemoryVideoGraph graph;
        graph.addListener(&listener);
        if (graph.openInputStream(stream, extension)) {
            graph.setRate(1000);
            graph.run();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!listener.ended && std::chrono::steady_clock::now() < deadline) {
                graph.processEvents();
                kelp::core::MessagePump::instance().deliverAll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    kelp::core::MessagePump::instance().deliverAll();
    return 0;
}

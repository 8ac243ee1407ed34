/*
 * Turns a WaveReader into mixer voices in two ways. StaticSoundBuffer decodes the whole sound into
 * one static voice in create and afterwards only forwards play, position, gain, pan and pitch to
 * it. StreamSoundBuffer makes a ring voice of kBlocks blocks, each about 3/8 s of the format, and
 * a pooled refill job waiting on the voice's WakeEvent; each wake retires the blocks the play
 * cursor has left and fills free ones from the reader, following loop start, end and count.
 * blocks_ records, per block, where in the data it began and the loop state then, so getPosition
 * can map the play cursor back to a data position. All StreamSoundBuffer state is guarded by
 * lock_, which the refill job takes too.
 */
#include "media/dsound/soundbuffer.h"

#include "media/dsound/pooledthread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelp::dsound {

// A pitch of 12000 is one octave: 22050 Hz at pitch 12000 gives 44100, at -12000 gives 11025. The
// ceiling is kMaxFrequency, or the file's own rate when that is higher: 44100 Hz at pitch 24000
// would be 176400 and becomes 100000.
std::uint32_t frequencyForPitch(std::uint32_t samplesPerSec, std::int32_t pitch) {
    double f = double(samplesPerSec) * std::pow(2.0, double(pitch) / 12000.0);
    const std::uint32_t highest = std::clamp(samplesPerSec, kMaxFrequency, kMaxSampleRate);
    f = std::clamp(f, double(kMinFrequency), double(highest));
    return static_cast<std::uint32_t>(f);
}

// ---- StaticSoundBuffer

bool StaticSoundBuffer::create(const std::shared_ptr<Mixer>& mixer, WaveReader& reader) {
    // A buffer is created only once; a second create fails.
    if (!mixer || voice_) {
        return false;
    }
    const PcmFormat format = reader.format();
    const std::int64_t length = reader.length();
    // The byte count length times blockAlign must stay within kMaxBytes, checked by division so
    // the product cannot overflow.
    if (length < 0 || format.blockAlign == 0 ||
        std::uint64_t(length) > kMaxBytes / format.blockAlign) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(length) * format.blockAlign;
    auto voice = mixer->createVoice(format, bytes, false);
    if (!voice) {
        return false;
    }
    std::size_t got = 0;
    // A short read leaves the rest of the voice as the silence it was created with.
    if (bytes > 0 && !reader.read(voice->data(), bytes, &got)) {
        return false;
    }
    voice_ = std::move(voice);
    // Only a negative loop count (for ever) makes the voice loop; any other count plays the sound
    // once.
    loops_ = reader.loopCount() < 0;
    sampleRate_ = format.samplesPerSec;
    frameBytes_ = format.blockAlign;
    voice_->setFrequency(frequencyForPitch(sampleRate_, 0));
    return true;
}

bool StaticSoundBuffer::play() {
    if (!voice_) {
        return false;
    }
    voice_->play(loops_);
    return true;
}

bool StaticSoundBuffer::playFromStart() {
    if (!voice_) {
        return false;
    }
    voice_->stop();
    voice_->setCursor(0);
    return play();
}

bool StaticSoundBuffer::stop() {
    if (!voice_) {
        return false;
    }
    voice_->stop();
    return true;
}

bool StaticSoundBuffer::isPlaying() {
    return voice_ && voice_->isPlaying();
}

bool StaticSoundBuffer::setPosition(std::int64_t frames) {
    if (!voice_) {
        return false;
    }
    if (frames < 0) {
        frames = 0;
    }
    // With 4-byte frames, 100 frames is byte 400; a byte equal to the size, the very end, is still
    // accepted.
    const std::uint64_t byte = std::uint64_t(frames) * frameBytes_;
    if (byte > voice_->size()) {
        return false;
    }
    voice_->setCursor(static_cast<std::size_t>(byte));
    return true;
}

std::int32_t StaticSoundBuffer::getPosition() {
    if (!voice_) {
        return -1;
    }
    std::size_t play = 0;
    voice_->cursors(&play, nullptr);
    return static_cast<std::int32_t>(play / frameBytes_);
}

bool StaticSoundBuffer::setVolume(std::int32_t mb) {
    return voice_ && voice_->setGainMb(mb);
}

bool StaticSoundBuffer::getVolume(std::int32_t* mb) {
    if (!voice_) {
        return false;
    }
    *mb = voice_->gainMb();
    return true;
}

bool StaticSoundBuffer::setPan(std::int32_t pan) {
    return voice_ && voice_->setPanMb(pan);
}

bool StaticSoundBuffer::getPan(std::int32_t* pan) {
    if (!voice_) {
        return false;
    }
    *pan = voice_->panMb();
    return true;
}

bool StaticSoundBuffer::setFrequency(std::int32_t pitch) {
    // The pitch is kept even when there is no voice or the frequency is refused, so getFrequency
    // returns the last request.
    pitch_ = pitch;
    return voice_ && voice_->setFrequency(frequencyForPitch(sampleRate_, pitch));
}

bool StaticSoundBuffer::getFrequency(std::int32_t* pitch) {
    *pitch = pitch_;
    return true;
}

// ---- StreamSoundBuffer

StreamSoundBuffer::~StreamSoundBuffer() {
    {
        // The voice is stopped and quit raised under the lock, but the wait below must happen
        // without it, because the refill job takes lock_ while refilling.
        std::lock_guard<std::mutex> guard(lock_);
        if (voice_) {
            voice_->stop();
        }
        if (event_) {
            event_->quit();
        }
    }
    if (threadIndex_ >= 0) {
        if (auto thread = PooledThread::pooled(threadIndex_)) {
            thread->waitIdle();
        }
    }
    // The voice no longer points at the event before the event is destroyed.
    if (voice_) {
        voice_->setBlockNotify(0, nullptr);
    }
    voice_.reset();
    event_.reset();
    reader_.reset();
}

bool StreamSoundBuffer::create(const std::shared_ptr<Mixer>& mixer,
                               std::shared_ptr<WaveReader> reader) {
    if (!mixer || !reader || voice_) {
        return false;
    }
    const PcmFormat format = reader->format();
    if (format.blockAlign == 0 || reader->length() < 0) {
        return false;
    }
    const std::uint64_t block =
        std::uint64_t(format.blockAlign) * ((std::uint64_t(format.samplesPerSec) * 3 + 7) / 8);
    const std::uint64_t ring = kBlocks * block;
    auto voice = mixer->createVoice(format, static_cast<std::size_t>(ring), true);
    if (!voice) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The event counts its notifications in the mixer's pending counter, which renderSettled and
    // waitForRefills wait on.
    event_ = std::make_unique<WakeEvent>(mixer->pendingCounter());
    voice->setBlockNotify(static_cast<std::size_t>(block), event_.get());
    voice->setFrequency(frequencyForPitch(format.samplesPerSec, 0));
    reader_ = std::move(reader);
    format_ = format;
    frameBytes_ = format.blockAlign;
    totalBytes_ = frameBytes_ * static_cast<std::uint64_t>(reader_->length());
    voice_ = std::move(voice);
    blockBytes_ = block;
    ringBytes_ = ring;
    // The job captures this; the destructor waits for it to finish before members go away.
    threadIndex_ = PooledThread::runInPool([this] { refillJob(); });
    if (threadIndex_ < 0) {
        voice_.reset();
        event_.reset();
        return false;
    }
    return true;
}

void StreamSoundBuffer::reloadLoopInformation() {
    // The reader gives loop points in frames; they are kept in bytes, negative ones as 0.
    loopStartBytes_ =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader_->loopStart())) * frameBytes_;
    loopEndBytes_ =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, reader_->loopEnd())) * frameBytes_;
    loopsLeft_ = reader_->loopCount();
}

// Copies up to n bytes of the sound in playing order, jumping back to the loop start when the data
// position reaches the loop end, or the reader its end, while loops remain. With loop 1000..5000,
// one loop left, position 4000 and n 2000: 1000 bytes reach 5000, the reader jumps to 1000 with no
// loops left, then 1000 more bytes end at 2000.
std::uint64_t StreamSoundBuffer::readData(std::uint8_t* destination, std::uint64_t n) {
    std::uint64_t written = 0;
    while (written < n) {
        if (loopsLeft_ != 0 && (dataPosition_ == loopEndBytes_ || reader_->atEnd())) {
            // A loop start not before the loop end spans nothing, so this jump is made but counts
            // as the last one.
            if (loopStartBytes_ >= loopEndBytes_) {
                loopsLeft_ = 0;
            }
            if (!reader_->seek(static_cast<std::int64_t>(loopStartBytes_ / frameBytes_))) {
                // The jump back cannot be made (a loop start past the data): the looping ends
                // here, and with it the sound.
                loopsLeft_ = 0;
                break;
            }
            dataPosition_ = loopStartBytes_;
            // A count of -1 loops for ever.
            if (loopsLeft_ > 0) {
                --loopsLeft_;
            }
        }
        // While loops remain, reading stops at the loop end; after that it runs to the end of the
        // data.
        const std::uint64_t limit = loopsLeft_ != 0 ? loopEndBytes_ : totalBytes_;
        std::uint64_t chunk = limit > dataPosition_ ? limit - dataPosition_ : 0;
        if (loopsLeft_ != 0 && dataPosition_ > loopEndBytes_) {
            // Past the loop end: read on to the end of the data, where the wrap happens.
            chunk = totalBytes_ > dataPosition_ ? totalBytes_ - dataPosition_ : 0;
        }
        chunk = std::min(chunk, n - written);
        if (chunk == 0 || (loopsLeft_ == 0 && reader_->atEnd())) {
            break;
        }
        std::size_t got = 0;
        if (!reader_->read(destination + written, static_cast<std::size_t>(chunk), &got)) {
            break;
        }
        dataPosition_ += got;
        written += got;
        if (got == 0 && loopsLeft_ == 0) {
            break;
        }
        if (got == 0 && !reader_->atEnd()) {
            // A reader that delivers nothing without reaching its end would never advance.
            break;
        }
    }
    return written;
}

StreamSoundBuffer::Block StreamSoundBuffer::fillBlock(std::uint32_t k) {
    // Block k starts k * blockBytes_ into the ring voice's memory.
    std::uint8_t* block = voice_->data() + std::uint64_t(k) * blockBytes_;
    Block record;
    // The state before reading is recorded, so getPosition knows which data the block's first byte
    // came from.
    record.position = static_cast<std::int64_t>(dataPosition_);
    record.loopStart = loopStartBytes_;
    record.loopEnd = loopEndBytes_;
    record.loopsLeft = loopsLeft_;
    const std::uint64_t n = readData(block, blockBytes_);
    // A block only partly filled plays silence for the rest; dataBytes 0 marks a block of silence
    // only.
    if (n < blockBytes_) {
        std::memset(block + n, silenceByte(format_), static_cast<std::size_t>(blockBytes_ - n));
    }
    record.dataBytes = n;
    return record;
}

void StreamSoundBuffer::retirePlayedBlocks(std::uint64_t playCursor) {
    // p is the block holding the play cursor; queued blocks from head_ up to it have played, so
    // with head_ 1 and the cursor in block 3, blocks 1 and 2 are retired.
    const auto p = static_cast<std::uint32_t>((playCursor / blockBytes_) % kBlocks);
    while (queued_ > 0 && head_ != p) {
        if (blocks_[head_].dataBytes > 0) {
            --dataBlocks_;
        }
        blocks_[head_] = Block{};
        head_ = (head_ + 1) % kBlocks;
        --queued_;
    }
}

bool StreamSoundBuffer::refill() {
    std::size_t playCursor = 0;
    std::size_t writeCursor = 0;
    voice_->cursors(&playCursor, &writeCursor);
    std::uint64_t play = playCursor;
    std::uint64_t write = writeCursor;
    const bool playing = voice_->isPlaying();
    if (playing) {
        // gap is the distance from play to write around the ring; when it already covers all but
        // one block there is nothing to fill.
        const std::uint64_t gap = write >= play ? write - play : write + ringBytes_ - play;
        if (gap >= ringBytes_ - blockBytes_) {
            return false;
        }
        // While playing, one further block past the write cursor is kept from being written,
        // wrapping around the ring.
        write += blockBytes_;
        if (write >= ringBytes_) {
            write -= ringBytes_;
        }
    }
    // last rounds up so a partly covered block counts. With 100-byte blocks, play 250 and write
    // 420 give blocks 2..4, three protected; in a 4-block ring, play 350 and write 120 give blocks
    // 3, 0 and 1. Equal cursors protect nothing.
    const std::uint64_t first = play / blockBytes_;
    const std::uint64_t last = (write + blockBytes_ - 1) / blockBytes_;
    std::uint64_t protectedBlocks = 0;
    if (play < write) {
        protectedBlocks = last - first;
    } else if (play > write) {
        protectedBlocks = last + kBlocks - first;
    }
    if (protectedBlocks >= kBlocks) {
        return false;
    }
    retirePlayedBlocks(play);
    // An underrun is counted when a playing voice has no queued block left while data still
    // remains.
    if (playing && queued_ == 0 && (loopsLeft_ != 0 || dataPosition_ < totalBytes_) &&
        !reader_->atEnd()) {
        ++underruns_;
    }
    // Fills slots in ring order after the queued ones, stopping at the first protected block or
    // when every block is queued.
    while (queued_ < kBlocks) {
        const std::uint32_t k = (head_ + queued_) % kBlocks;
        if (protectedBlocks != 0) {
            const bool inside =
                first < last ? (k >= first && k < last) : (k >= first || k < last % kBlocks);
            if (inside) {
                break;
            }
        }
        blocks_[k] = fillBlock(k);
        ++queued_;
        if (blocks_[k].dataBytes > 0) {
            ++dataBlocks_;
        }
    }
    return true;
}

void StreamSoundBuffer::startPlayback() {
    // Loop information is reloaded at each start, so the loop count begins afresh; the blocks are
    // filled before the voice plays.
    reloadLoopInformation();
    refill();
    voice_->play(true);
}

bool StreamSoundBuffer::play() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice_) {
        return false;
    }
    if (voice_->isPlaying()) {
        return true;
    }
    // Playing resumes from dataPosition_; the reader is moved there when its own position differs.
    if (dataPosition_ != static_cast<std::uint64_t>(reader_->tell()) * frameBytes_) {
        reader_->seek(static_cast<std::int64_t>(dataPosition_ / frameBytes_));
    }
    startPlayback();
    return true;
}

bool StreamSoundBuffer::playFromStart() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice_) {
        return false;
    }
    voice_->stop();
    // The queue is cleared only when the seek succeeds; otherwise playback starts from the current
    // state.
    if (reader_->seek(0)) {
        dataPosition_ = static_cast<std::uint64_t>(reader_->tell()) * frameBytes_;
        voice_->setCursor(0);
        head_ = queued_ = dataBlocks_ = 0;
        blocks_.fill(Block{});
    }
    startPlayback();
    return true;
}

bool StreamSoundBuffer::stop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice_) {
        return false;
    }
    voice_->stop();
    return true;
}

bool StreamSoundBuffer::isPlaying() {
    std::lock_guard<std::mutex> guard(lock_);
    return voice_ && voice_->isPlaying();
}

bool StreamSoundBuffer::setPosition(std::int64_t frames) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice_) {
        return false;
    }
    const bool was = voice_->isPlaying();
    if (was) {
        voice_->stop();
    }
    // As an unsigned number, -1 is past the end: the end of the data.
    std::uint64_t target = std::min(static_cast<std::uint64_t>(frames), totalBytes_ / frameBytes_);
    bool ok = reader_->seek(static_cast<std::int64_t>(target));
    if (ok) {
        dataPosition_ = static_cast<std::uint64_t>(reader_->tell()) * frameBytes_;
        voice_->setCursor(0);
        head_ = queued_ = dataBlocks_ = 0;
        blocks_.fill(Block{});
    }
    if (was) {
        // The queue was emptied, so the blocks are filled again before the voice restarts.
        refill();
        voice_->play(true);
    }
    return ok;
}

std::int32_t StreamSoundBuffer::getPosition() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice_) {
        return -1;
    }
    // With nothing queued, the reader's own position is the answer.
    if (queued_ == 0) {
        return static_cast<std::int32_t>(dataPosition_ / frameBytes_);
    }
    std::size_t playCursor = 0;
    voice_->cursors(&playCursor, nullptr);
    const std::uint64_t k = (playCursor / blockBytes_) % kBlocks;
    const std::uint64_t offset = playCursor % blockBytes_;
    const Block& r = blocks_[k];
    if (r.position < 0) {
        return static_cast<std::int32_t>(dataPosition_ / frameBytes_);
    }
    // The block's starting data position plus the cursor's offset inside it, with the loop jumps
    // made inside the block replayed. A block starting at 4800, loop 1000..5000 and offset 300
    // passes 5000 by 100, giving byte 1100.
    std::uint64_t pos = static_cast<std::uint64_t>(r.position);
    std::uint64_t extra = offset;
    std::int64_t loops = r.loopsLeft;
    while (loops != 0) {
        if (pos <= r.loopEnd && r.loopEnd < pos + extra) {
            extra = pos + extra - r.loopEnd;
        } else if (pos <= totalBytes_ && totalBytes_ < pos + extra) {
            extra = pos + extra - totalBytes_;
        } else {
            break;
        }
        pos = r.loopStart;
        if (r.loopStart >= r.loopEnd) {
            break;
        }
        if (loops > 0) {
            --loops;
        }
    }
    // The result is capped at the data end, so the silence after the end does not count as
    // position.
    return static_cast<std::int32_t>(std::min(pos + extra, totalBytes_) / frameBytes_);
}

bool StreamSoundBuffer::setVolume(std::int32_t mb) {
    std::lock_guard<std::mutex> guard(lock_);
    return voice_ && voice_->setGainMb(mb);
}

bool StreamSoundBuffer::getVolume(std::int32_t* mb) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice_) {
        return false;
    }
    *mb = voice_->gainMb();
    return true;
}

bool StreamSoundBuffer::setPan(std::int32_t pan) {
    std::lock_guard<std::mutex> guard(lock_);
    return voice_ && voice_->setPanMb(pan);
}

bool StreamSoundBuffer::getPan(std::int32_t* pan) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!voice_) {
        return false;
    }
    *pan = voice_->panMb();
    return true;
}

bool StreamSoundBuffer::setFrequency(std::int32_t pitch) {
    std::lock_guard<std::mutex> guard(lock_);
    pitch_ = pitch;
    return voice_ && voice_->setFrequency(frequencyForPitch(format_.samplesPerSec, pitch));
}

bool StreamSoundBuffer::getFrequency(std::int32_t* pitch) {
    std::lock_guard<std::mutex> guard(lock_);
    *pitch = pitch_;
    return true;
}

std::uint32_t StreamSoundBuffer::underruns() const {
    std::lock_guard<std::mutex> guard(lock_);
    return underruns_;
}

// Each notification taken is followed by handled, even when quit arrived with it, so the mixer's
// pending count always falls back. When the voice is playing, a notification refills it; quit ends
// the job, which the destructor waits for.
void StreamSoundBuffer::refillJob() {
    for (;;) {
        const std::uint32_t bits = event_->wait();
        if ((bits & WakeEvent::kNotify) != 0) {
            if ((bits & WakeEvent::kQuit) == 0) {
                std::lock_guard<std::mutex> guard(lock_);
                if (voice_->isPlaying()) {
                    refill();
                    if (dataBlocks_ == 0 && loopsLeft_ == 0 &&
                        (dataPosition_ >= totalBytes_ || reader_->atEnd())) {
                        // The data is exhausted and every block holding some has played.
                        voice_->stop();
                    }
                }
            }
            event_->handled();
        }
        if ((bits & WakeEvent::kQuit) != 0) {
            return;
        }
    }
}

} // namespace kelp::dsound

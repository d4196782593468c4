// The fixed-capacity lock-free single-producer single-consumer ring behind every thread crossing.
#pragma once

#include <boost/lockfree/spsc_queue.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillmoth::ring {

// Design: boost's spsc_queue with its capacity given at run time holds exactly `capacity` values (a
// 4096 ring takes 4096 and refuses the 4097th) and keeps its read and write indices on separate cache
// lines. Storage is allocated once, in the constructor; push and pop never allocate, lock or wait.
// The producer thread owns the write index (push, write_available), the consumer thread owns the read
// index (pop, read_available). Exactly one thread may use each end.
template <typename T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>, "ring values are copied between threads as plain bytes");

public:
    explicit SpscRing(std::size_t capacity) : capacity_(capacity), queue_(capacity) {}
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const noexcept { return capacity_; }

    // Producer only. False when the ring is full; the value is then not stored.
    bool push(const T& value) noexcept { return queue_.push(value); }
    // Producer only: how many pushes would succeed now.
    std::size_t write_available() const noexcept { return queue_.write_available(); }

    // Consumer only. Nothing when the ring is empty.
    std::optional<T> pop() noexcept {
        T value;
        if (!queue_.pop(value)) {
            return std::nullopt;
        }
        return value;
    }
    bool pop(T& out) noexcept { return queue_.pop(out); }
    // Consumer only: how many values are waiting.
    std::size_t read_available() const noexcept { return queue_.read_available(); }

private:
    std::size_t capacity_;
    boost::lockfree::spsc_queue<T> queue_;
};

// The producer end of a ring; movable, shares ownership of the ring with its consumer end.
template <typename T>
class RingProducer {
public:
    RingProducer() = default;
    explicit RingProducer(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}

    bool push(const T& value) noexcept { return ring_->push(value); }
    std::size_t write_available() const noexcept { return ring_->write_available(); }
    std::size_t capacity() const noexcept { return ring_->capacity(); }
    explicit operator bool() const noexcept { return static_cast<bool>(ring_); }

private:
    std::shared_ptr<SpscRing<T>> ring_;
};

// The consumer end of a ring.
template <typename T>
class RingConsumer {
public:
    RingConsumer() = default;
    explicit RingConsumer(std::shared_ptr<SpscRing<T>> ring) : ring_(std::move(ring)) {}

    std::optional<T> pop() noexcept { return ring_->pop(); }
    bool pop(T& out) noexcept { return ring_->pop(out); }
    std::size_t read_available() const noexcept { return ring_->read_available(); }
    std::size_t capacity() const noexcept { return ring_->capacity(); }
    explicit operator bool() const noexcept { return static_cast<bool>(ring_); }

private:
    std::shared_ptr<SpscRing<T>> ring_;
};

template <typename T>
struct RingEnds {
    RingProducer<T> producer;
    RingConsumer<T> consumer;
};

// Allocates the ring (the only allocation it ever makes) and returns its two ends.
template <typename T>
RingEnds<T> make_spsc_ring(std::size_t capacity) {
    auto ring = std::make_shared<SpscRing<T>>(capacity);
    return RingEnds<T>{RingProducer<T>(ring), RingConsumer<T>(ring)};
}

}  // namespace quillmoth::ring

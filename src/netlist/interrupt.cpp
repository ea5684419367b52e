/*
 * The poll is shared by every thread through a relaxed atomic, while the sticky interrupted flag
 * is thread-local, so one thread's stop leaves other threads' calls running.
 */
#include "netlist/interrupt.hpp"

#include <atomic>
#include <utility>

namespace zarvo::netlist {

namespace {

std::atomic<InterruptPoll> installed_poll{nullptr};
thread_local bool call_interrupted = false;

}  // namespace

void set_interrupt_poll(InterruptPoll poll) noexcept { installed_poll.store(poll, std::memory_order_relaxed); }

bool interrupted() noexcept {
    if (call_interrupted) return true;
    InterruptPoll poll = installed_poll.load(std::memory_order_relaxed);
    // Once set, the flag sticks, and later checks return true without polling until
    // exchange_interrupted resets it.
    if (poll && poll()) call_interrupted = true;
    return call_interrupted;
}

bool interrupt_seen() noexcept { return call_interrupted; }

bool exchange_interrupted(bool state) noexcept { return std::exchange(call_interrupted, state); }

CoreError interrupted_error() { return {Interrupted{"Interrupted"}}; }

std::optional<CoreError> interruption() {
    if (!interrupted()) return std::nullopt;
    return interrupted_error();
}

CoreError unless_interrupted(CoreError error) { return interrupt_seen() ? interrupted_error() : std::move(error); }

}  // namespace zarvo::netlist

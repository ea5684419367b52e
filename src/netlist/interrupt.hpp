// Stopping a long call when its user asks (Ctrl-C). The front end says how
// to find out whether that happened; the long stages ask now and then (a
// check in their loops), and once the answer is yes it stays yes for the rest
// of the call on that thread: whatever a stage was doing, it stops, and the
// stage above sees the same answer and returns the Interrupted error. The
// core never looks at signals itself.
#pragma once

#include <cstdint>
#include <optional>

#include "netlist/core_error.hpp"

namespace zarvo::netlist {

// Whether the user has asked the running call to stop; called often, so it
// must be cheap when nothing is pending.
using InterruptPoll = bool (*)() noexcept;

// The front end's poll, for every thread; null: calls run to their end.
void set_interrupt_poll(InterruptPoll poll) noexcept;

// Whether the thread's current call is to stop: once the poll said so, until
// the call's state is reset.
bool interrupted() noexcept;

// The same without asking: whether a check of this call has seen the request.
bool interrupt_seen() noexcept;

// Gives the thread's call a fresh state (not interrupted) and returns the one
// it had, which a nested call puts back when it ends.
bool exchange_interrupted(bool state) noexcept;

// The error a stage that stopped returns: "Interrupted".
CoreError interrupted_error();

// The Interrupted error when the call is to stop (interrupted()), else
// nothing: `if (auto stop = interruption()) return std::unexpected(*stop);`.
std::optional<CoreError> interruption();

// `error`, or the Interrupted error when the call was stopped: a stage that
// stopped reports whatever it then failed with.
CoreError unless_interrupted(CoreError error);

// interrupted() for a loop of many cheap steps, which a poll on every step
// would slow: it polls every 4096th time and otherwise only says whether a
// poll has seen the request.
class SparseInterruptCheck {
public:
    bool operator()() noexcept { return (++calls_ & 0xfff) == 0 ? interrupted() : interrupt_seen(); }

private:
    uint32_t calls_ = 0;
};

}  // namespace zarvo::netlist

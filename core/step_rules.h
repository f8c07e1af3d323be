// The rules that turn an interface's samples into steps, shared by wiretally-stats' pass and the log's
// index (which keeps each block's lifetime sums): a counter that went down counts its new value (a reset),
// unless a later sample soon after is back at the value before (a stale sample, skipped); a sample stamped
// earlier than the one before it starts over. Samples from a drop on are held until they can be judged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

// Steps longer than this give no peak rate: the traffic may have come in bursts between the samples.
inline constexpr long long peak_step_seconds_max = 600;

// A drop of a counter is a stale sample, not a reset, when a later sample stamped at most this long after
// the one before the drop is back at that value: a recorder that waited for the lock wrote older counters.
inline constexpr unsigned long long stale_window_seconds = 60;

// a + b, held at the largest value instead of wrapping.
inline uint64_t add_saturating(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Far-apart timestamps differ by more than a long long holds; such a step gives no rate anyway.
inline long long step_seconds(long long from, long long to) {
    uint64_t apart = static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    return apart > peak_step_seconds_max ? peak_step_seconds_max + 1 : static_cast<long long>(apart);
}

// bytes / seconds above peak_bytes / peak_seconds, both durations positive. Peaks are kept as a step's
// bytes and seconds and compared by cross-multiplying; the division is done once, at the end. That gives
// the same peak as taking the largest quotient, since rounding to a double never reverses an order.
inline bool faster(uint64_t bytes, long long seconds, uint64_t peak_bytes, long long peak_seconds) {
    if (seconds == peak_seconds) return bytes > peak_bytes;  // a log's steps are mostly of one length
    __extension__ typedef unsigned __int128 wide;
    return static_cast<wide>(bytes) * static_cast<wide>(peak_seconds) >
           static_cast<wide>(peak_bytes) * static_cast<wide>(seconds);
}

// The step becomes the peak when it is of a rate (at most peak_step_seconds_max long) and faster; the
// first of the fastest is kept.
inline void credit_peak(uint64_t bytes, long long seconds, uint64_t& peak_bytes, long long& peak_seconds) {
    if (seconds > 0 && seconds <= peak_step_seconds_max && faster(bytes, seconds, peak_bytes, peak_seconds)) {
        peak_bytes = bytes;
        peak_seconds = seconds;
    }
}

// What one sample adds: each counter's bytes over its own seconds (0: no rate), and whether it was a reset.
struct Step {
    uint64_t rx = 0;
    uint64_t tx = 0;
    long long rx_seconds = 0;
    long long tx_seconds = 0;
    bool reset = false;
};

// An interface's figures over a stretch of steps: byte sums, samples, resets, and each counter's peak step
// kept as bytes and seconds (compared by cross-multiplying; divided once, at the end).
struct StepSums {
    uint64_t rx_bytes = 0;
    uint64_t tx_bytes = 0;
    uint64_t samples = 0;
    uint64_t resets = 0;
    uint64_t peak_rx_bytes = 0;
    uint64_t peak_tx_bytes = 0;
    long long peak_rx_seconds = 1;
    long long peak_tx_seconds = 1;
    bool operator==(const StepSums&) const = default;
};

inline void credit_step(StepSums& sums, const Step& step) {
    sums.rx_bytes = add_saturating(sums.rx_bytes, step.rx);
    sums.tx_bytes = add_saturating(sums.tx_bytes, step.tx);
    sums.resets += step.reset ? 1 : 0;
    credit_peak(step.rx, step.rx_seconds, sums.peak_rx_bytes, sums.peak_rx_seconds);
    credit_peak(step.tx, step.tx_seconds, sums.peak_tx_bytes, sums.peak_tx_seconds);
}

// Where both counters' next steps start: the last sample, except over stale samples.
struct StepBase {
    uint64_t rx = 0;
    uint64_t tx = 0;
    long long rx_stamp = 0;
    long long tx_stamp = 0;
};

// A sample after a drop, kept until the rules can judge it. Where: what a reader keeps with it until then
// (the history: where its step is credited); nothing for the index.
struct NoPlace {};
template <typename Where = NoPlace>
struct HeldSample {
    long long stamp = 0;
    uint64_t rx = 0;
    uint64_t tx = 0;
    bool starts_over = false;  // stamped earlier than the sample before it
    [[no_unique_address]] Where where{};
};

// A new sample is held when a counter went down against its base, or an earlier drop is still open.
inline bool is_held(bool any_held, bool starts_over, const StepBase& base, uint64_t rx, uint64_t tx) {
    return any_held || (!starts_over && (rx < base.rx || tx < base.tx));
}

// How a counter's value in held[k] stands to its base: a step up, a reset, a stale sample, or not known yet.
enum class Judged { rising, reset, stale, undecided };

template <typename Held>
Judged judge(const std::deque<Held>& held, size_t k, uint64_t Held::*counter, long long base_stamp, uint64_t base,
             bool at_end) {
    if (held[k].*counter >= base) return Judged::rising;
    for (size_t m = k + 1; m < held.size(); ++m) {
        // Stamps do not go back between the base and a sample that starts over, so the difference is >= 0.
        uint64_t apart = static_cast<uint64_t>(held[m].stamp) - static_cast<uint64_t>(base_stamp);
        if (held[m].starts_over || apart > stale_window_seconds) return Judged::reset;
        if (held[m].*counter >= base) return Judged::stale;
    }
    return at_end ? Judged::reset : Judged::undecided;
}

// One counter's part of the step to a held sample, and its base moved unless the sample is stale there.
inline void step_counter(Judged judged, uint64_t value, long long stamp, uint64_t& base, long long& base_stamp,
                         uint64_t& bytes, long long& seconds) {
    if (judged == Judged::stale) return;
    bytes = judged == Judged::rising ? value - base : value;
    seconds = step_seconds(base_stamp, stamp);
    base = value;
    base_stamp = stamp;
}

// Judges the held samples, oldest first, as far as they can be judged, calling credit(sample, step) for
// each that makes a step; at the log's end every drop that is still open is a reset.
template <typename Held, typename Credit>
void settle_held_samples(std::deque<Held>& held, StepBase& base, bool at_end, Credit&& credit) {
    while (!held.empty()) {
        const Held& h = held.front();
        if (h.starts_over) {
            base = StepBase{h.rx, h.tx, h.stamp, h.stamp};
            held.pop_front();
            continue;
        }
        Judged rx = judge(held, 0, &Held::rx, base.rx_stamp, base.rx, at_end);
        Judged tx = judge(held, 0, &Held::tx, base.tx_stamp, base.tx, at_end);
        if (rx == Judged::undecided || tx == Judged::undecided) return;
        Step step;
        step_counter(rx, h.rx, h.stamp, base.rx, base.rx_stamp, step.rx, step.rx_seconds);
        step_counter(tx, h.tx, h.stamp, base.tx, base.tx_stamp, step.tx, step.tx_seconds);
        step.reset = rx == Judged::reset || tx == Judged::reset;
        credit(h, step);
        held.pop_front();
    }
}

// One sample after an interface's first, by the rules: held when a counter went down against its base or
// an earlier drop is still open, and then the held samples settled as far as they can be, credit(held,
// step) for each; otherwise rising() credits the step up from the base (none when the sample starts
// over), and the base moves to the sample. The index's cutting and the history's pass both step so.
// The rare way of take_sample, out of the line of the common one.
template <typename Where, typename Credit>
[[gnu::noinline]] void hold_sample(StepBase& base, std::deque<HeldSample<Where>>& held, const HeldSample<Where>& sample,
                                   Credit& credit) {
    held.push_back(sample);
    settle_held_samples(held, base, false, credit);
}

// Inlined into the readers' inner loops, so that the sample is never built unless it is held.
template <typename Where, typename Rising, typename Credit>
[[gnu::always_inline]] inline void take_sample(StepBase& base, std::deque<HeldSample<Where>>& held,
                                               const HeldSample<Where>& sample, Rising&& rising, Credit&& credit) {
    if (is_held(!held.empty(), sample.starts_over, base, sample.rx, sample.tx)) [[unlikely]] {
        hold_sample(base, held, sample, credit);
        return;
    }
    if (!sample.starts_over) rising();
    base = StepBase{sample.rx, sample.tx, sample.stamp, sample.stamp};
}

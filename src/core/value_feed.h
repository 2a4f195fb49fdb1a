// Where the live values go besides their labels: the trend's series. The
// reads report every value they show, and every read that could not show
// one, through the feed their context gives; the polling worker marks its
// passes.
#pragma once

#include <optional>

namespace ttr {

// Every call may come from any thread and must not block.
class ValueFeed {
public:
    virtual ~ValueFeed() = default;
    // A polling pass begins; `first`: the first pass of its worker (the
    // series breaks its lines there: nothing was polled before it).
    virtual void pass_begun(bool first) = 0;
    virtual void pass_ended() = 0;
    // A read of register `reg` with function `function` (3 holding, 4 input)
    // showed the register value `raw` (0..65535) on its label, or, with no
    // value, could not.
    virtual void value_read(int function, int reg, std::optional<int> raw) = 0;
    // The operator wrote `raw` to holding register `reg` and the device
    // confirmed it: its label shows what was read before.
    virtual void value_written(int /*reg*/, int /*raw*/) {}
};

// One read's report, made when the read's scope ends: the value passed to
// shown(), or that there was none. Without a feed it does nothing.
class ReadReport {
public:
    ReadReport(ValueFeed* feed, int function, int reg) : feed_(feed), function_(function), reg_(reg) {}
    ~ReadReport() {
        try {
            if (feed_) feed_->value_read(function_, reg_, raw_);
        } catch (...) {
            // A trend that cannot take a value must not end the read.
        }
    }
    ReadReport(const ReadReport&) = delete;
    ReadReport& operator=(const ReadReport&) = delete;

    void shown(int raw) { raw_ = raw; }

private:
    ValueFeed* feed_;
    int function_;
    int reg_;
    std::optional<int> raw_;
};

// Marks one polling pass for as long as it lives, also when the pass ends
// by a failure.
class PassReport {
public:
    PassReport(ValueFeed* feed, bool first) : feed_(feed) {
        if (feed_) feed_->pass_begun(first);
    }
    ~PassReport() {
        try {
            if (feed_) feed_->pass_ended();
        } catch (...) {
            // as in ReadReport
        }
    }
    PassReport(const PassReport&) = delete;
    PassReport& operator=(const PassReport&) = delete;

private:
    ValueFeed* feed_;
};

}  // namespace ttr

// The active clock with a look at every sleep the code under test asks for:
// a test does something at a chosen sleep (unplugs a device, sets a level
// from another thread) and so reaches a moment inside an export without
// waiting for it in real time.
#pragma once

#include "platform/platform.h"

#include <functional>
#include <memory>
#include <utility>

namespace qvtest {

class WatchedClock : public qvp::Clock {
public:
    WatchedClock(std::shared_ptr<qvp::Clock> inner, std::function<void(uint32_t)> watch)
        : inner_(std::move(inner)), watch_(std::move(watch)) {}
    void sleepMs(uint32_t ms) override {
        watch_(ms);
        inner_->sleepMs(ms);
    }
    uint32_t tickCount() override { return inner_->tickCount(); }
    TimeOfDay timeOfDay() override { return inner_->timeOfDay(); }

private:
    std::shared_ptr<qvp::Clock> inner_;
    std::function<void(uint32_t)> watch_;
};

// Watches the active clock for the object's life.
class ClockWatch {
public:
    explicit ClockWatch(std::function<void(uint32_t)> watch) : before_(qvp::currentClock()) {
        qvp::setClock(std::make_shared<WatchedClock>(before_, std::move(watch)));
    }
    ~ClockWatch() { qvp::setClock(before_); }
    ClockWatch(const ClockWatch&) = delete;
    ClockWatch& operator=(const ClockWatch&) = delete;

private:
    std::shared_ptr<qvp::Clock> before_;
};

}  // namespace qvtest

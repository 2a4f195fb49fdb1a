// A text that the GUI thread writes and workers read.
#pragma once

#include <QString>
#include <mutex>

namespace ttr {

class SharedText {
public:
    explicit SharedText(QString initial = {}) : text_(std::move(initial)) {}
    QString get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void set(QString text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

private:
    mutable std::mutex mutex_;  //!< Protects text_
    QString text_;
};

}  // namespace ttr

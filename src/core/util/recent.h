#pragma once
// RecentByOwner: the last few values computed from shared objects (an axis, an array),
// found again by the object they were computed from. An entry never keeps its object
// alive and goes once the object is gone. Thread-safe.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace solvanta {

template <class Value>
class RecentByOwner {
public:
    explicit RecentByOwner(std::size_t capacity) : capacity_(capacity) {}

    // The value remembered for `owner` that `fits`, else make() remembered for it.
    template <class Make, class Fits>
    std::shared_ptr<const Value> get(const std::weak_ptr<const void>& owner, Make make, Fits fits) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            drop_gone();
            for (const auto& [key, value] : entries_)
                if (!key.owner_before(owner) && !owner.owner_before(key) && fits(*value)) return value;
        }
        std::shared_ptr<const Value> value = make();
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.insert(entries_.begin(), {owner, value});
        if (entries_.size() > capacity_) entries_.resize(capacity_);
        return value;
    }

private:
    void drop_gone() {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.first.expired(); }),
                       entries_.end());
    }
    std::size_t capacity_;
    std::mutex mutex_;
    std::vector<std::pair<std::weak_ptr<const void>, std::shared_ptr<const Value>>> entries_;
};

}  // namespace solvanta

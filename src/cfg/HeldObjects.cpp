#include "cfg/HeldObjects.h"

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ReadGuard.h"

namespace Vela {

// Blocks of boxes, whole cache lines each, and the boxes not in use. Writers
// take boxes under the manager's lock, and a call gives back the ones it
// retired after releasing it, so the list has a lock of its own.
class RetiredObjects::Boxes {
  public:
    Box* Take() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (free_ == nullptr) {
            Grow();
        }
        Box* box = free_;
        free_ = box->nextRetired;
        box->nextRetired = nullptr;
        return box;
    }
    // `first` to `last`, linked through nextRetired, each holding nothing.
    void Give(Box* first, Box* last) {
        std::lock_guard<std::mutex> hold(mutex_);
        last->nextRetired = free_;
        free_ = first;
    }

  private:
    // A cache line's worth of padding at each end: whatever the allocator
    // puts beside a block shares no line with a box.
    struct Block {
        char before[64];
        Box boxes[128];
        char after[64];
    };

    void Grow() {
        blocks_.push_back(std::make_unique<Block>());
        for (Box& box : blocks_.back()->boxes) {
            box.nextRetired = free_;
            free_ = &box;
        }
    }

    std::mutex mutex_;
    Box* free_ = nullptr;
    std::vector<std::unique_ptr<Block>> blocks_;
};

RetiredObjects::~RetiredObjects() {
    Release();
}

RetiredObjects::RetiredObjects(RetiredObjects&& other) noexcept
    : first_(std::exchange(other.first_, nullptr)), boxes_(other.boxes_) {}

RetiredObjects& RetiredObjects::operator=(RetiredObjects&& other) noexcept {
    if (this != &other) {
        Release();
        first_ = std::exchange(other.first_, nullptr);
        boxes_ = other.boxes_;
    }
    return *this;
}

void RetiredObjects::Adopt(RetiredObjects&& other) noexcept {
    if (other.first_ == nullptr || &other == this) {
        return;
    }
    boxes_ = other.boxes_;  // the same for every list of one map
    Box* last = other.first_;
    while (last->nextRetired != nullptr) {
        last = last->nextRetired;
    }
    last->nextRetired = std::exchange(first_, std::exchange(other.first_, nullptr));
}

void RetiredObjects::Release() noexcept {
    if (first_ == nullptr) {
        return;
    }
    const Box* first = first_;
    WaitForReaders([first](const void* announced) {
        for (const Box* box = first; box != nullptr; box = box->nextRetired) {
            if (box == announced) {
                return true;
            }
        }
        return false;
    });
    Box* last = first_;
    for (Box* box = first_; box != nullptr; box = box->nextRetired) {
        box->object.reset();
        last = box;
    }
    boxes_->Give(std::exchange(first_, nullptr), last);
}

// Open addressing with linear probing, at most half full, so a probe always
// meets an empty entry. An entry is written once: its category, then its
// place, which is what readers test for an empty entry.
struct HeldObjects::Table {
    struct Entry {
        u64 category = 0;
        std::atomic<Place*> place{nullptr};
    };

    explicit Table(int bits)
        : bits(bits), mask((std::size_t{1} << bits) - 1), entries(new Entry[mask + 1]) {}

    // Categories are often small and consecutive; the multiplication
    // spreads any pattern over the whole table.
    std::size_t Home(u64 category) const {
        return static_cast<std::size_t>((category * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    bool HasRoomForOneMore() const { return (used + 1) * 2 <= mask + 1; }
    void Insert(u64 category, Place* place) {
        std::size_t i = Home(category);
        while (entries[i].place.load(std::memory_order_relaxed) != nullptr) {
            i = (i + 1) & mask;
        }
        entries[i].category = category;
        entries[i].place.store(place, std::memory_order_release);
        ++used;
    }

    const int bits;
    const std::size_t mask;
    const std::unique_ptr<Entry[]> entries;
    std::size_t used = 0;
    std::unique_ptr<Table> older;
};

HeldObjects::HeldObjects() : boxes_(std::make_unique<Boxes>()) {}

HeldObjects::~HeldObjects() {
    RemoveAll();
    TakeRetired().Release();
}

boost::shared_ptr<CfgData> HeldObjects::Get(u64 category) const {
    const Place* place = Locate(published_.load(std::memory_order_acquire), category);
    if (place == nullptr) {
        return boost::shared_ptr<CfgData>();
    }
    ReadGuard guard;
    const Box* box = guard.Protect(place->box);
    return box != nullptr ? box->object : boost::shared_ptr<CfgData>();
}

boost::shared_ptr<CfgData> HeldObjects::Find(u64 category) const {
    // Through the table, as a look-up does: a load that then places the
    // category finds its entry there already at hand.
    const Place* place = Locate(table_.get(), category);
    const Box* box = place != nullptr ? place->box.load(std::memory_order_relaxed) : nullptr;
    return box != nullptr ? box->object : boost::shared_ptr<CfgData>();
}

void HeldObjects::Put(u64 category, const boost::shared_ptr<CfgData>& object) {
    Box* box = boxes_->Take();
    Place* place = nullptr;
    try {
        place = &PlaceFor(category);
        // Categories mostly come in ascending order.
        ordered_.emplace_hint(ordered_.end(), category, place);
    } catch (...) {
        boxes_->Give(box, box);
        throw;
    }
    box->object = object;
    Retire(place->box.exchange(box));
}

void HeldObjects::Remove(u64 category) noexcept {
    const auto held = ordered_.find(category);
    if (held != ordered_.end()) {
        Retire(held->second->box.exchange(nullptr));
        ordered_.erase(held);
    }
}

void HeldObjects::RemoveAll() noexcept {
    for (const auto& entry : ordered_) {
        Retire(entry.second->box.exchange(nullptr));
    }
    ordered_.clear();
}

RetiredObjects HeldObjects::TakeRetired() noexcept {
    return RetiredObjects(std::exchange(retired_, nullptr), boxes_.get());
}

HeldObjects::Place* HeldObjects::Locate(const Table* table, u64 category) const {
    if (table == nullptr) {
        return nullptr;
    }
    for (std::size_t i = table->Home(category);; i = (i + 1) & table->mask) {
        Place* place = table->entries[i].place.load(std::memory_order_acquire);
        if (place == nullptr || table->entries[i].category == category) {
            return place;
        }
    }
}

HeldObjects::Place& HeldObjects::PlaceFor(u64 category) {
    if (Place* found = Locate(table_.get(), category)) {
        return *found;
    }
    if (!table_ || !table_->HasRoomForOneMore()) {
        // Readers may still be probing the old table: the new one keeps it.
        auto larger = std::make_unique<Table>(table_ ? table_->bits + 1 : 4);
        if (table_) {
            for (std::size_t i = 0; i <= table_->mask; ++i) {
                if (Place* place = table_->entries[i].place.load(std::memory_order_relaxed)) {
                    larger->Insert(table_->entries[i].category, place);
                }
            }
        }
        larger->older = std::move(table_);
        table_ = std::move(larger);
        published_.store(table_.get());
    }
    Place& made = places_.emplace_back();
    table_->Insert(category, &made);
    return made;
}

void HeldObjects::Retire(Box* box) noexcept {
    if (box != nullptr) {
        box->nextRetired = retired_;
        retired_ = box;
    }
}

}  // namespace Vela

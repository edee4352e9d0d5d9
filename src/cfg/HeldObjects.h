// The manager's held objects: one shared object per category, changed by one
// writer at a time under the manager's lock and looked up by any thread
// without one.

#ifndef VELA_CFG_HELDOBJECTS_H_
#define VELA_CFG_HELDOBJECTS_H_

#include <atomic>
#include <deque>
#include <map>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <vela/cfg/CfgData.h>
#include <vela/platform/Types.h>

namespace Vela {

/// What a writer took out of the map: the manager's references to the objects
/// it replaced or removed. Letting them go waits until no reader is still
/// copying one, and may run the objects' destructors, so the writer lets
/// them go after releasing its locks, before its call returns.
class RetiredObjects {
  public:
    RetiredObjects() = default;
    /// Lets them go.
    ~RetiredObjects();
    RetiredObjects(RetiredObjects&& other) noexcept;
    RetiredObjects& operator=(RetiredObjects&& other) noexcept;

    /// Takes over what `other` holds.
    void Adopt(RetiredObjects&& other) noexcept;
    /// Waits until no reader uses one of them, then drops the references.
    void Release() noexcept;

  private:
    friend class HeldObjects;
    /// The manager's reference to one held object; it never changes while
    /// readers may find it.
    struct Box {
        boost::shared_ptr<CfgData> object;
        Box* nextRetired = nullptr;
    };
    class Boxes;
    RetiredObjects(Box* first, Boxes* boxes) : first_(first), boxes_(boxes) {}
    Box* first_ = nullptr;    // linked through Box::nextRetired
    Boxes* boxes_ = nullptr;  // where they go back to
};

/// Each held object sits in a box of its own, which never changes once it is
/// placed; a category's place points to its current box. A look-up announces
/// the box it copies the reference from (ReadGuard), so a writer that
/// replaces a box frees it only after every reader has left it; readers
/// write no shared memory but the object's reference count. Boxes are carved
/// from blocks of their own, padded at both ends, so that a box shares its
/// cache lines only with other boxes: reading one never waits for a line
/// that another thread writes (an object's reference count, say). A
/// category's place, once made, lasts as long as the map: the places are
/// found through a table that a writer only adds to, and that is replaced by
/// a larger copy when it fills, the old copies kept (together never larger
/// than the current one) for readers still in them.
///
/// Every change is seen by readers as soon as it is made: a look-up that
/// starts after a change has returned finds the new object. The manager's
/// one reference to each object is the one in its box, so retiring a box
/// is letting go of the object.
class HeldObjects {
  public:
    HeldObjects();
    /// No reader may be looking up; every reference still held is dropped.
    ~HeldObjects();
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;

    /// Any thread, no lock. The object held for `category`, or empty.
    boost::shared_ptr<CfgData> Get(u64 category) const;

    // The writer's side: one call at a time, under the caller's lock.

    /// The object held for `category`, or empty.
    boost::shared_ptr<CfgData> Find(u64 category) const;
    /// Calls `visit(category, object)` for every held object, by ascending
    /// category.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const auto& entry : ordered_) {
            visit(entry.first, entry.second->box.load(std::memory_order_relaxed)->object);
        }
    }
    /// Holds `object` (not empty) for `category`; the object held before is
    /// retired. May throw std::bad_alloc, and then changes nothing.
    void Put(u64 category, const boost::shared_ptr<CfgData>& object);
    /// Retires the object held for `category`, if any.
    void Remove(u64 category) noexcept;
    /// Retires every held object.
    void RemoveAll() noexcept;
    /// What was retired since the last call.
    RetiredObjects TakeRetired() noexcept;

  private:
    typedef RetiredObjects::Box Box;
    typedef RetiredObjects::Boxes Boxes;
    // Where readers find a category's box; null while it holds nothing.
    struct Place {
        std::atomic<Box*> box{nullptr};
    };
    struct Table;

    Place* Locate(const Table* table, u64 category) const;
    Place& PlaceFor(u64 category);
    void Retire(Box* box) noexcept;

    // Held categories to their places, for the writer.
    std::map<u64, Place*> ordered_;
    // Every place made; a deque, so that places never move.
    std::deque<Place> places_;
    // The newest table, which owns the older ones; the one readers use.
    std::unique_ptr<Table> table_;
    std::atomic<const Table*> published_{nullptr};
    Box* retired_ = nullptr;
    std::unique_ptr<Boxes> boxes_;
};

}  // namespace Vela

#endif  // VELA_CFG_HELDOBJECTS_H_

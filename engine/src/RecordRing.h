#pragma once
// A fixed-capacity ring of records, oldest first. Pushing into a full ring drops the
// oldest entry. Storage is allocated by reset() only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pax::detail
{
template <typename Record>
class RecordRing
{
public:
    // Empties the ring and gives it room for exactly capacity entries.
    void reset (int capacity)
    {
        slots.assign ((size_t) capacity, Record{});
        head = 0;
        count = 0;
    }

    int size() const { return count; }
    bool empty() const { return count == 0; }
    int capacity() const { return (int) slots.size(); }

    // Entry i counted from the oldest (0).
    const Record& operator[] (int i) const { return slots[(size_t) ((head + i) % capacity())]; }
    const Record& newest() const { return (*this)[count - 1]; }

    // Returns true when the oldest entry had to make room.
    bool push (const Record& r)
    {
        if (slots.empty())
            return false;
        const bool dropped = count == capacity();
        if (dropped)
            dropOldest();
        slots[(size_t) ((head + count) % capacity())] = r;
        ++count;
        return dropped;
    }

    void dropOldest()
    {
        if (count == 0)
            return;
        head = (head + 1) % capacity();
        --count;
    }

private:
    std::vector<Record> slots;
    int head = 0;
    int count = 0;
};
} // namespace pax::detail

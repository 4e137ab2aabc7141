#pragma once
// Opaque handles for objects kept in a table: windows, capture devices, RIFF files. A handle is
// a number handed out once and never again, so a closed or made-up handle finds nothing rather
// than someone else's object; it is never dereferenced.
//
// Every member may be called from any thread. Objects are shared: one found by a thread stays
// alive while that thread holds it, even if another removes its handle meanwhile.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

template <class Handle, class Object>
class HandleTable {
public:
    // Handles count up from `first` by `step`; each kind has its own range, which makes a
    // handle's kind plain in a log.
    explicit HandleTable(std::uintptr_t first, std::uintptr_t step = 1) : m_next(first), m_step(step) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A fresh handle, for an object that needs its handle before it is inserted.
    Handle NewHandle()
    {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = m_next;
        m_next += m_step;
        return reinterpret_cast<Handle>(value);
    }

    void Insert(Handle h, std::shared_ptr<Object> object)
    {
        std::lock_guard lock(m_mutex);
        m_objects[h] = std::move(object);
    }

    Handle Add(std::shared_ptr<Object> object)
    {
        const Handle h = NewHandle();
        Insert(h, std::move(object));
        return h;
    }

    std::shared_ptr<Object> Find(Handle h) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(h);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // Takes the object out of the table; null when the handle finds nothing.
    std::shared_ptr<Object> Remove(Handle h)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(h);
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<Object> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

    // The handles whose objects satisfy `pred`, oldest first. `pred` runs under the table's
    // lock and must not use the table.
    template <class Pred>
    std::vector<Handle> Select(Pred pred) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Handle> found;
        for (const auto& [h, object] : m_objects)
            if (pred(static_cast<const Object&>(*object)))
                found.push_back(h);
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::uintptr_t m_next;
    const std::uintptr_t m_step;
    std::map<Handle, std::shared_ptr<Object>> m_objects;  // by handle value: the order of adding
};

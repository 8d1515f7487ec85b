// A bounded history of a value for undo and redo: each step keeps the value
// as it was before it, so undo hands back that value and keeps the present
// one for redo.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

inline constexpr size_t kUndoSteps = 100;

template <typename T>
class UndoHistory {
public:
    // Keeps at most `limit` steps to undo (at least one); the oldest goes first.
    explicit UndoHistory(size_t limit = kUndoSteps) : m_limit(limit > 0 ? limit : 1) {}

    // A step took the value from `before` to `after`. One that changed
    // nothing is no step; any other forgets what could be redone. True when
    // recorded.
    bool Record(const T& before, const T& after) {
        if (before == after) return false;
        Push(m_undo, before);
        m_redo.clear();
        return true;
    }

    // The value before the last step, or none; `present` is kept for redo.
    std::optional<T> Undo(const T& present) { return Move(m_undo, m_redo, present); }
    // The value the last undo left, or none; `present` is kept for undo.
    std::optional<T> Redo(const T& present) { return Move(m_redo, m_undo, present); }

    size_t UndoCount() const { return m_undo.size(); }
    size_t RedoCount() const { return m_redo.size(); }
    void Clear() {
        m_undo.clear();
        m_redo.clear();
    }

private:
    void Push(std::deque<T>& steps, const T& value) {
        steps.push_back(value);
        if (steps.size() > m_limit) steps.pop_front();
    }
    std::optional<T> Move(std::deque<T>& from, std::deque<T>& to, const T& present) {
        if (from.empty()) return std::nullopt;
        T value = std::move(from.back());
        from.pop_back();
        Push(to, present);
        return value;
    }

    size_t m_limit;
    std::deque<T> m_undo, m_redo;
};

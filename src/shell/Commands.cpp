/*
 * Gives access to the command table and checks remembered settings against its entries. A text is
 * accepted only in the exact form the program writes; a refusal comes back as no value, and
 * applying the entry's fallback is left to the caller.
 */
#include "shell/Commands.h"

#include <algorithm>
#include <charconv>
#include <string>

std::span<const PopupTitle> Popups() { return command_table::kPopups; }

std::span<const Command> Commands() { return command_table::kCommands; }

// Searches in table order and points into the static table, so the result stays valid and is not
// to be freed.
const Command* FindCommand(int id) {
    const std::span<const Command> all = Commands();
    const auto it = std::ranges::find(all, id, &Command::id);
    return it == all.end() ? nullptr : &*it;
}

namespace {
// A whole number written as the program writes it: no sign but a minus, no
// leading zero, no space.
std::optional<int> WholeOf(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Writing the number back catches what from_chars lets through: "007" gives 7 and "-0" gives
    // 0, so both are refused.
    if (error != std::errc{} || end != text.data() + text.size() || std::to_string(n) != text) return std::nullopt;
    return n;
}
}  // namespace

std::optional<int> ReadRemembered(const Remembered& r, std::string_view text) {
    switch (r.form) {
        case Remembered::Form::Flag:
            if (text == "true") return 1;
            if (text == "false") return 0;
            return std::nullopt;
        case Remembered::Form::Whole: {
            const std::optional<int> n = WholeOf(text);
            // Both bounds are included: 0 to 1 refuses "2".
            if (!n || *n < r.lo || *n > r.hi) return std::nullopt;
            return n;
        }
        case Remembered::Form::OneOf: {
            const std::optional<int> n = WholeOf(text);
            // Membership, not range: among 0, 1, 2, 5, 10, 30 a "3" is refused.
            if (!n || std::ranges::find(r.values, *n) == r.values.end()) return std::nullopt;
            return n;
        }
        case Remembered::Form::None: break;
    }
    return std::nullopt;
}

const char* RememberedExpectation(const Remembered& r) {
    switch (r.form) {
        case Remembered::Form::Flag: return "true or false";
        case Remembered::Form::Whole: return "a whole number in range";
        case Remembered::Form::OneOf: return "one of the values the program writes";
        case Remembered::Form::None: break;
    }
    return "nothing";
}

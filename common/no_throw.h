#pragma once
// Runs `action` and swallows any exception: for work reached from a window
// procedure, a timer or the command table, where none may escape. Running
// out of memory there leaves that one refresh or command undone.
template <class Action>
void NoThrow(Action&& action) noexcept {
    try {
        action();
    } catch (...) {
    }
}

#pragma once

// A port opened on the current backplane and closed with its owner, for
// tests whose subject is not the handle itself.

#include "zelsdk.h"

#include <utility>

class ScopedPort {
public:
    ScopedPort() : handle_(uart_Open(L"")) {}
    ScopedPort(const ScopedPort&) = delete;
    ScopedPort& operator=(const ScopedPort&) = delete;
    ~ScopedPort()
    {
        if (handle_ != nullptr)
            uart_Close(handle_);
    }

    PortHandle Get() const { return handle_; }
    // A port keeps the file it was opened on: this one opens the file the
    // path names now.
    void Reopen()
    {
        if (handle_ != nullptr)
            uart_Close(handle_);
        handle_ = uart_Open(L"");
    }

private:
    PortHandle handle_;
};

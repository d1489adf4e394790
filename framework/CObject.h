#pragma once

// Root of the framework's class chains: every framework object is destroyed
// through a CObject pointer safely.

class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    virtual ~CObject() = default;
};

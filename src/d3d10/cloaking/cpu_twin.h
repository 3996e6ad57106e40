// The software pipeline's counterpart of a device-layer object, which a cloaking device attaches and which goes with
// the object. Declaring a member needs only the counterpart's name, not its class.
#pragma once

#include <utility>

namespace D3D10 {

template <typename T>
class CCpuTwin {
public:
    CCpuTwin() = default;
    ~CCpuTwin() { Reset(); }
    CCpuTwin(const CCpuTwin&) = delete;
    CCpuTwin& operator=(const CCpuTwin&) = delete;

    T* Get() const { return m_Twin; }
    explicit operator bool() const { return m_Twin != nullptr; }

    // Takes `twin` (of class T or one derived from it), and deletes the one held before.
    template <typename TTwin>
    void Attach(TTwin* twin)
    {
        Reset();
        m_Twin = twin;
        if (twin) {
            m_Delete = [](T* held) { delete static_cast<TTwin*>(held); };
        }
    }

    void Reset()
    {
        if (m_Twin) {
            std::exchange(m_Delete, nullptr)(std::exchange(m_Twin, nullptr));
        }
    }

private:
    T* m_Twin = nullptr;
    void (*m_Delete)(T*) = nullptr;
};

} // namespace D3D10
